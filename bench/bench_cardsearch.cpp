// The card search by part of a holder's name over the venue's issued cards,
// beside its floor: the very statement the search runs, recorded once with
// its values and replayed as a bare prepared statement. On SQLite and (when
// CASHIER_TEST_PG names a server) on PostgreSQL. The argument is the number
// of issued cards; a tenth as many prepared cards, not issued yet, lie
// among them.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/UpdateDataBase.h"
#include "cardservice/CardSearch.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

struct SearchVenue {
    bool pg;
    int cards;
    ScratchDatabase scratch;

    SearchVenue(bool pg_, int cards_) : pg(pg_), cards(cards_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        db::Transaction tx(d);
        d.exec("INSERT INTO CardTypes (CardType, CardName, BrokeRate) VALUES ('01', '金卡', 1)");
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                              .arg(cards + cards / 10);
        // Holders "张H<i>"; every eleventh card is prepared, not issued.
        d.exec("INSERT INTO Cards (CardNo, IDCardNo, CardType, StartDay, EndDay, ReplDay, RemainNum, GiftMoney, JiFen, "
               "LockMoney, UseMoney, UseTimes, ClientName, Tele, Birthday) " + n +
               "SELECT 'C' || i, 'CHIP' || i, '01', '2024-01-01 00:00:00', '2099-12-31 00:00:00', "
               "CASE WHEN i % 11 = 0 THEN NULL ELSE '2024-01-01' END, 800, 100, 50, 0, 0, 0, '张H' || i, "
               "'139' || i, '1990-03-05 00:00:00' FROM n");
        tx.commit();
        if (pg) d.exec("ANALYZE");
    }
};

std::unique_ptr<SearchVenue> current;

SearchVenue& venueFor(bool pg, int cards)
{
    if (!current || current->pg != pg || current->cards != cards) {
        // The connection goes before its database is dropped.
        db::closeAdoConn();
        current.reset();
        current = std::make_unique<SearchVenue>(pg, cards);
    }
    return *current;
}

// A part of a name that a handful of holders share ("H1234" is in H1234 and
// H12340 … H12349).
cardservice::CardSearchCriteria byName()
{
    cardservice::CardSearchCriteria c;
    c.name = QStringLiteral("H1234");
    return c;
}

void BM_CardSearchByName(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        venueFor(pg, int(state.range(0)));
        for (auto _ : state) {
            const db::RecordSet rows = cardservice::SearchCards(db::AdoConn(), byName());
            if (rows.isEmpty()) throw db::DbError(QStringLiteral("the search found nothing"));
            benchmark::DoNotOptimize(rows.size());
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_CardSearchByName_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        venueFor(pg, int(state.range(0)));
        statements = recordStatements(db::AdoConn(), [] { cardservice::SearchCards(db::AdoConn(), byName()); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] {});
}

const bool registered =
    (registerEnginePairs("BM_CardSearchByName", BM_CardSearchByName, BM_CardSearchByName_Floor, {10000, 100000}),
     true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        db::closeAdoConn();
        current.reset();
    });
}
