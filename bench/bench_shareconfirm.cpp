// Confirming a top-up of another venue's card (the stamp of the service's
// row, five payment lines — three split methods and two mobile kinds — two
// mobile links and two AuthUser marks, in one transaction), and loading the
// cancel list among many rows of other cashiers, workstations and days;
// each beside its floor, the very statements recorded once and replayed as
// bare prepared SQL. The look-ups stand on the indexes proposed for the
// start-up upgrade (created here). On SQLite and (when CASHIER_TEST_PG names a server) on
// PostgreSQL. The argument is the number of other operation rows.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/UpdateDataBase.h"
#include "cardshare/ShareOperation.h"
#include "core/LoginState.h"
#include "platform/db/DbError.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

// Builds a scratch venue database, then times two member functions of BenchVenue against it: one
// confirms a prepared operation, the other loads the cancel list. Both are reached through a Work
// member pointer, so run() and floor() serve either of them. run() times the application's call,
// while floor() records the statements of one such call and passes them to replayStatements. All
// of them share the single venue in current and the global connection behind db::AdoConn(), and
// restore() has to come before each confirmation.
const QString kCashier = QStringLiteral("C01");
const QString kComputer = QStringLiteral("SY-01");
const QString kGuid = QStringLiteral("{BENCH000-0000-0000-0000-000000000001}");

// The seeded database and what is needed to rewind it. The constructor sets the global connection
// and CurUserCode, so only one instance may live at a time.
struct BenchVenue {
    bool pg;
    int rows;
    ScratchDatabase scratch;
    // lineMark is the highest Other_RecvList ID after seeding, so greater IDs belong to a
    // confirmation. rowId is the operation being confirmed.
    qint64 lineMark = 0, rowId = 0;
    QList<qint64> orders;

    BenchVenue(bool pg_, int rows_) : pg(pg_), rows(rows_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        // The upgrade steps proposed with the shared-card operations.
        d.exec("CREATE INDEX IF NOT EXISTS IX_CardShare_Client_OptList_OptGUID ON CardShare_Client_OptList (OptGUID)");
        d.exec("CREATE INDEX IF NOT EXISTS IX_CardShare_Client_OptList_UserCode ON CardShare_Client_OptList "
               "(UserCode, OptType)");
        db::Transaction tx(d);
        for (const char* m : {"01", "02", "03", "05", "06"})
            d.exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, ExchangeRate) VALUES (?, ?, 0, 1)",
                   {QString::fromLatin1(m), QStringLiteral("方式") + QString::fromLatin1(m)});
        // Three split rows of 100 for this cashier and workstation add up to the 300 that
        // confirm() passes as collected.
        for (const char* m : {"01", "02", "03"})
            d.exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, "
                   "UserCode, Computer_Name) VALUES (?, 1, 100, 100, 0, ?, ?)",
                   {QString::fromLatin1(m), kCashier, kComputer});
        // Yields i = 1 to rows. For example, i = 10 gives an operation of type 1 by C01, dated 10
        // hours back, and i = 7 gives type 81 by U0, 7 hours back.
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                              .arg(rows);
        // Other cashiers', workstations' and days' confirmed operations.
        d.exec("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, SourceWKID, TagWKID, CardNo, IDCardNo, "
               "ACSellPrice, UserCode, SourceRunTime) " + n +
               "SELECT CASE WHEN i % 2 = 0 THEN 1 ELSE 81 END, 'G' || i, 1 + i % 3, 2, 'C' || i, 'R' || i, 100, "
               "CASE WHEN i % 5 = 0 THEN 'C01' ELSE 'U' || (i % 7) END, DATEADD('hour', -(i % 500), GETDATE()) FROM n");
        // Gives every operation present so far one payment line. It runs before the row to be
        // confirmed is inserted, so that row starts without any.
        d.exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
               "RecvTime) SELECT ID, '远程贵宾卡充值', '01', 1, 100, 100, UserCode, SourceRunTime "
               "FROM CardShare_Client_OptList");
        // SourceRunTime is left unset here, the same state restore() brings the row back to.
        d.exec("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, SourceWKID, TagWKID, CardNo, IDCardNo, ACSellPrice, "
               "ACTemplateID) VALUES (1, ?, 1, 2, '2001', 'R2001', 500, 7)",
               {kGuid});
        // Must be read before the next insert, which would replace the last ID.
        rowId = d.lastInsertId();
        for (int i = 0; i < 2; ++i) {
            d.exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (?, 100, 1, 0)", {i * 10});
            orders << d.lastInsertId();
        }
        tx.commit();
        // Runs after the commit, so that PostgreSQL plans with statistics on the seeded rows.
        if (pg) d.exec("ANALYZE");
        lineMark = d.scalar("SELECT MAX(ID) FROM Other_RecvList").toLongLong();
        CurUserCode = kCashier;
    }
    // The body runs before the members are destroyed, so the connection is closed while scratch
    // still exists.
    ~BenchVenue() { db::closeAdoConn(); }

    // Takes the stamp, the added payment lines and the mobile links back in one transaction, so
    // the same row can be confirmed again.
    void restore() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("UPDATE CardShare_Client_OptList SET SourceRunTime = NULL WHERE ID = ?", {rowId});
        d.exec("DELETE FROM Other_RecvList WHERE ID > ?", {lineMark});
        d.exec("UPDATE MobilePay_List SET Recv_Type = NULL, Recv_SourceID = NULL, Recv_Remark = NULL, Recv_User = NULL, "
               "Recv_Time = NULL");
        tx.commit();
    }

    // The amounts must agree with the seeded rows: 300 collected in split lines plus 200 mobile
    // (100 + 100) make the price of 500.
    void confirm() const
    {
        cardshare::ConfirmRequest r;
        r.optType = cardshare::OptTopUp;
        r.guid = kGuid;
        r.cardNo = QStringLiteral("2001");
        r.sellPrice = Money::fromInt(500);
        r.templateId = 7;
        r.columns = {{QStringLiteral("CardType"), QStringLiteral("JK")},
                     {QStringLiteral("GainMoney"), Money::fromInt(500).toDb()}};
        r.saleUser = QStringLiteral("");
        r.curUser = kCashier;
        r.serverTime = QStringLiteral("2026-03-15 10:00:00");
        r.money.collected = Money::fromInt(300);
        r.money.split = true;
        r.money.computer = kComputer;
        r.money.mobileMoney = Money::fromInt(200);
        r.money.wxMoney = r.money.aliMoney = Money::fromInt(100);
        r.money.wxCode = QStringLiteral("05");
        r.money.aliCode = QStringLiteral("06");
        r.money.mobileOrders = orders;
        r.money.auths = {{QStringLiteral("02"), QStringLiteral("S01")}, {QStringLiteral("03"), QStringLiteral("S01")}};
        const cardshare::ConfirmResult res = cardshare::ConfirmOperation(db::AdoConn(), r);
        // Throwing turns a refused confirmation into a skipped benchmark instead of a timing of
        // the refusal path.
        if (res.outcome != cardshare::ConfirmResult::Done) throw db::DbError(QStringLiteral("confirm: ") + res.message);
    }

    void list() const
    {
        const db::RecordSet rs = cardshare::LoadCancelList(db::AdoConn(), false, 24, 1, kCashier);
        // Using the size keeps the compiler from dropping the load as unused.
        benchmark::DoNotOptimize(rs.size());
    }
};

std::unique_ptr<BenchVenue> current;

// Reuses the venue while engine and row count stay the same, which saves seeding it again.
BenchVenue& venueFor(bool pg, int rows)
{
    if (!current || current->pg != pg || current->rows != rows) {
        // The old venue must go first. Assigning directly would build the new one and then run the
        // old destructor, whose closeAdoConn() acts on the shared global connection.
        current.reset();
        current = std::make_unique<BenchVenue>(pg, rows);
    }
    return *current;
}

using Work = void (BenchVenue::*)() const;

void run(benchmark::State& state, bool pg, Work work)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        for (auto _ : state) {
            // Rewinding is kept out of the measured time.
            state.PauseTiming();
            v.restore();
            state.ResumeTiming();
            (v.*work)();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void floor(benchmark::State& state, bool pg, Work work)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        // Recording performs the work for real, so it too needs the rewound state.
        v.restore();
        statements = recordStatements(db::AdoConn(), [&] { (v.*work)(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // The callback goes through current, which venueFor() has just set to this venue.
    replayStatements(state, db::AdoConn(), statements, [] { current->restore(); });
}

void BM_ShareConfirm(benchmark::State& state, bool pg) { run(state, pg, &BenchVenue::confirm); }
void BM_ShareConfirm_Floor(benchmark::State& state, bool pg) { floor(state, pg, &BenchVenue::confirm); }
void BM_ShareCancelList(benchmark::State& state, bool pg) { run(state, pg, &BenchVenue::list); }
void BM_ShareCancelList_Floor(benchmark::State& state, bool pg) { floor(state, pg, &BenchVenue::list); }

// The initializer runs before main(), so the pairs are registered by the time runBenchmarks
// starts.
const bool registered = [] {
    registerEnginePairs("BM_ShareConfirm", BM_ShareConfirm, BM_ShareConfirm_Floor, {1000, 200000});
    registerEnginePairs("BM_ShareCancelList", BM_ShareCancelList, BM_ShareCancelList_Floor, {1000, 200000});
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    // The callback lets the last venue be dropped without waiting for static destruction.
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
