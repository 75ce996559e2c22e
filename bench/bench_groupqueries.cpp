// The two order queries of a 200-tag group booking (its order-station lines
// with tree, totals and price-group breakdown; its settled lines likewise)
// and the booking browser's order summary, each beside its floor: the very
// statements one run makes, recorded once with their values and replayed as
// bare prepared SQL. On SQLite and (when CASHIER_TEST_PG names a server) on
// PostgreSQL. The argument is the venue's order history: that many settled
// lines of earlier bookings on the same tag numbers. The booking's tags have
// three lines each: one settled under the booking, two open (written an hour
// ago); half of its tags are settled. The statement count of each run is the
// counter "statements": the same for every history and every booking size.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "core/SystemSetup.h"
#include "groups/GroupBrowse.h"
#include "groups/GroupOrderSummary.h"
#include "groups/GroupQuery.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

const QString kNow = QStringLiteral("2026-12-12 12:00:00");
const QString kBooking = QStringLiteral("GB");
const int kTags = 200;

// The indexes these reads stand on beyond the start-up upgrade's own.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS IX_Orders_BookingNo ON Orders (BookingNo)",
    "CREATE INDEX IF NOT EXISTS IX_Center_Orders_ModiTime ON Center_Orders (ModiTime)",
    "CREATE INDEX IF NOT EXISTS IX_Center_Orders_HandCode_Unbilled ON Center_Orders (HandCode, COALESCE(BillID, 0))",
    "CREATE INDEX IF NOT EXISTS IX_Group_Booking_HandCode_BookingNo ON Group_Booking_HandCode (BookingNo, HandCode)",
    "CREATE INDEX IF NOT EXISTS IX_Group_Booking_BookingDate ON Group_Booking (BookingDate)",
};

struct BenchVenue {
    bool pg;
    int history;
    ScratchDatabase scratch;

    BenchVenue(bool pg_, int history_) : pg(pg_), history(history_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        const SetupTime setup(d);
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        for (const char* ix : kIndexes) d.exec(QString::fromLatin1(ix));
        db::Transaction tx(d);
        d.exec("INSERT INTO Prices (PriceID, PriceName, Price, TcEnable) VALUES ('P1', '按摩', 100, 1), ('P2', '足浴', 80, 1), "
               "('P3', '饮料', 10, 0)");
        d.exec("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, Booking_GuestNum) VALUES "
               "(?, '旅行团', '张导', ?, 200)",
               {kBooking, kNow});
        d.exec("INSERT INTO Group_Booking_Price (BookingNo, PriceID, PriceGroup, Guest_Price, Guide_Price) VALUES "
               "(?, 'P1', '套餐', 90, 80), (?, 'P2', '套餐', 70, 60), (?, 'P3', NULL, 8, 8)",
               {kBooking, kBooking, kBooking});
        d.exec("INSERT INTO Center_Bills (id, BillCode, BookingNo) VALUES (1, 'B1', ?)", {kBooking});
        // The history: settled lines of 5,000 earlier bookings over the same
        // tag numbers, a year old.
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
        d.exec("INSERT INTO Center_Bills (id, BillCode, BookingNo) " + n.arg(1000) + "SELECT 100 + i, 'H' || i, NULL FROM n");
        d.exec("INSERT INTO Orders (OrderID, BillID, BillCode, BookingNo, HandCode, PriceId, ItemNum, RecvMoney, Group_PayMode, "
               "RecvUser, RecvTime, OrderTime) " + n.arg(history) +
               "SELECT i, i, 'H' || i, 'H' || (i % 5000), 'T' || (1000 + i % 200), 'P1', 1, 90, 2, '101', "
               "'2025-12-01 10:00:00', '2025-12-01 09:00:00' FROM n");
        d.exec("INSERT INTO Center_Orders (SourceId, HandCode, EmpCode, PriceId, ItemNum, OrderID, BillID, Status, DZOK, "
               "ModiTime) " + n.arg(history) +
               "SELECT 100 + i % 1000, 'T' || (1000 + i % 200), 'E' || (i % 50), 'P1', 1, i, i, 1, 1, '2025-12-01 09:00:00' "
               "FROM n");
        // The booking: 200 tags, half settled; per tag one line settled under
        // the booking and two open ones.
        const qint64 base = history + 1;
        d.exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode, RecvTime) " + n.arg(kTags) +
               "SELECT ?, 'T' || (999 + i), '2026-12-12 11:30:00' FROM n WHERE i % 2 = 0",
               {kBooking});
        d.exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode, RecvTime) " + n.arg(kTags) +
               "SELECT ?, 'T' || (999 + i), NULL FROM n WHERE i % 2 = 1",
               {kBooking});
        d.exec("INSERT INTO Orders (OrderID, BillID, BillCode, BookingNo, HandCode, PriceId, ItemNum, RecvMoney, Group_PayMode, "
               "RecvUser, RecvTime, OrderTime) " + n.arg(kTags) +
               "SELECT ? + i, ? + i, 'S' || i, ?, 'T' || (999 + i), 'P2', 1, 70, 2, '101', '2026-12-12 11:30:00', "
               "'2026-12-12 11:00:00' FROM n",
               {base, base, kBooking});
        const QString line = QStringLiteral("INSERT INTO Center_Orders (SourceId, HandCode, EmpCode, PriceId, ItemNum, OrderID, "
                                            "BillID, Status, DZOK, ModiTime) ") + n.arg(kTags);
        d.exec(line + "SELECT 1, 'T' || (999 + i), 'E' || (i % 50), 'P2', 1, ? + i, ? + i, 1, 1, '2026-12-12 11:00:00' FROM n",
               {base, base});
        d.exec(line + "SELECT 1, 'T' || (999 + i), 'E' || (i % 50), 'P1', 1, 0, 0, 0, 0, '2026-12-12 11:00:00' FROM n");
        d.exec(line + "SELECT 1, 'T' || (999 + i), '', 'P3', 2, 0, 0, 0, 0, '2026-12-12 11:00:00' FROM n");
        tx.commit();
        if (pg) d.exec("ANALYZE");
    }
    ~BenchVenue() { db::closeAdoConn(); }

    // A run of the query window without its widgets: the lines, the price
    // groups, the tree, the whole booking's totals and the breakdown.
    static int query(groups::GroupLines kind)
    {
        db::Database& d = db::AdoConn();
        const db::RecordSet lines = groups::ReadGroupLines(d, kind, kBooking, kNow);
        const auto text = groups::PriceGroupText(groups::PriceGroupBreakdown(lines, groups::ReadPriceGroups(d, kBooking)));
        const auto nodes = groups::GroupLinesTree(kind, 1, lines);
        const QString totals = groups::GroupTotalsText(kind, lines);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(totals);
        if (nodes.size() != kTags + 1) throw std::runtime_error("not every tag in the tree");
        return lines.size();
    }

    // The browser's choice of the booking: its tags, then the order summary.
    static int summary()
    {
        db::Database& d = db::AdoConn();
        QVector<groups::SummaryTag> tags;
        for (const db::Row& r : groups::ReadBookingTags(d, kBooking))
            tags.append({r.text(QStringLiteral("HandCode")), !r.isNull(QStringLiteral("RecvTime"))});
        const groups::OrderSummary s = groups::ShowOrderSummary(d, kBooking, tags);
        if (s.tags.size() != kTags || s.census.isEmpty()) throw std::runtime_error("no summary");
        return s.tags.size();
    }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int history)
{
    if (!current || current->pg != pg || current->history != history) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, history);
    }
    return *current;
}

template <int Which>
int runOnce()
{
    if constexpr (Which == 0) return BenchVenue::query(groups::GroupLines::Orders);
    else if constexpr (Which == 1) return BenchVenue::query(groups::GroupLines::Settled);
    else return BenchVenue::summary();
}

template <int Which>
void BM_Run(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        venueFor(pg, int(state.range(0)));
        const auto statements = recordStatements(db::AdoConn(), [] { runOnce<Which>(); });
        int rows = 0;
        for (auto _ : state) rows = runOnce<Which>();
        state.counters["rows"] = rows;
        state.counters["statements"] = statements.size();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

template <int Which>
void BM_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        venueFor(pg, int(state.range(0)));
        statements = recordStatements(db::AdoConn(), [] { runOnce<Which>(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] {});
}

// Engine and history outermost, so that each venue is built once.
const bool registered = (registerEnginePairs({{"BM_GroupOrderQuery", BM_Run<0>, BM_Floor<0>},
                                              {"BM_GroupPayQuery", BM_Run<1>, BM_Floor<1>},
                                              {"BM_GroupOrderSummary", BM_Run<2>, BM_Floor<2>}},
                                             {10000, 100000, 1000000}),
                         true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
