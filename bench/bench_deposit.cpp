// Taking a deposit split over three methods into a tag's newest of three
// open deposits, and refunding one split over three methods spread over all
// three deposits: each operation's checks (questions answered Yes) and its
// transaction, beside its floor, the very statements recorded once with their values
// and replayed as bare prepared SQL in one transaction. On SQLite and (when
// CASHIER_TEST_PG names a server) on PostgreSQL. The argument is the number
// of other tags in the venue, each with two closed deposits and their lines,
// so that the deposit tables grow with it. The deposit look-ups stand on the
// indexes proposed for the start-up upgrade (created here). Each iteration
// first puts the tag's deposits back as they were (untimed). The two are
// timed apart, as the cashier runs them: each is one transaction.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "handtags/DepositRefund.h"
#include "handtags/DepositTaking.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <memory>

namespace {

const QString kCashier = QStringLiteral("C01");
// The taking's split and the refund's are entered on two workstations'
// grids beforehand, so that only the operations are timed.
const QString kComputer = QStringLiteral("SY-01");
const QString kRefundComputer = QStringLiteral("SY-02");
const QString kTag = QStringLiteral("T0");
const QString kTime = QStringLiteral("2026-03-15 10:00:00");

// Every question answered Yes, every message acknowledged.
struct YesPresenter : box::Presenter {
    box::Reply present(const box::Request&) override { return {box::vbYes, QString()}; }
};

struct BenchVenue {
    bool pg;
    int tags;
    ScratchDatabase scratch;
    qint64 lineMark = 0, otherMark = 0;
    YesPresenter yes;
    box::Presenter* previous = nullptr;

    BenchVenue(bool pg_, int tags_) : pg(pg_), tags(tags_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        // The upgrade step proposed with the deposits.
        d.exec("CREATE INDEX IF NOT EXISTS IX_Hand_Deposit_HandCode ON Hand_Deposit (HandCode)");
        d.exec("CREATE INDEX IF NOT EXISTS IX_Hand_Deposit_RecvList_SourceID ON Hand_Deposit_RecvList (SourceID)");
        db::Transaction tx(d);
        venue::addRole(d, 1, QStringLiteral("收银员"), true, false);
        venue::addUser(d, kCashier, QStringLiteral("1"), QStringLiteral("收银"), 1);
        for (const char* m : {"01", "02", "03"})
            d.exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, ExchangeRate) VALUES (?, ?, 0, 1)",
                   {QString::fromLatin1(m), QStringLiteral("方式") + QString::fromLatin1(m)});
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                              .arg(tags);
        d.exec("INSERT INTO HandKeys (HandCode, HandType, PauseBL, GroupBl) " + n + "SELECT 'T' || i, '01', 0, 0 FROM n");
        d.exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime, BackTime) " + n +
               "SELECT 'T' || i, '2026-03-01 10:00:00', '2026-03-01 12:00:00' FROM n WHERE i > 0");
        d.exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime) VALUES (?, '2026-03-15 09:00:00')", {kTag});
        for (int k = 0; k < 2; ++k)
            d.exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney, UserCode, ModiTime, BG) " + n +
                   "SELECT 'T' || i, 100, 100, 'C01', '2026-03-01 11:00:00', '' FROM n WHERE i > 0");
        d.exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money, "
               "UserCode, ModiTime, BG) SELECT ID, HandCode, '01', 1, 100, 100, 'C01', ModiTime, '' FROM Hand_Deposit");
        d.exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
               "RecvTime) SELECT ID, '押金', '01', 1, 100, 100, 'C01', ModiTime FROM Hand_Deposit");
        // The tag's three open deposits of 100.
        for (const char* at : {"2026-03-15 09:10:00", "2026-03-15 09:20:00", "2026-03-15 09:30:00"}) {
            d.exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney, UserCode, ModiTime, BG) "
                   "VALUES (?, 100, 0, 'C01', ?, '')",
                   {kTag, QString::fromLatin1(at)});
            d.exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money, "
                   "UserCode, ModiTime, BG) VALUES (?, ?, '01', 1, 100, 100, 'C01', ?, '')",
                   {d.lastInsertId(), kTag, QString::fromLatin1(at)});
        }
        tx.commit();
        if (pg) d.exec("ANALYZE");
        lineMark = d.scalar("SELECT MAX(ID) FROM Hand_Deposit_RecvList").toLongLong();
        otherMark = d.scalar("SELECT MAX(ID) FROM Other_RecvList").toLongLong();
        GetSystemSetup(d, QStringLiteral("收银"), QStringLiteral("未发放的手牌是否允许登记押金"), QStringLiteral("否"));
        CurUserCode = kCashier;
        previous = box::setPresenter(&yes);
        split(kComputer, {"20", "20", "20"});
        // 120 from the newest and 20 from the next, 80 and 10, then 90.
        split(kRefundComputer, {"-120", "-90", "-90"});
    }
    ~BenchVenue()
    {
        box::setPresenter(previous);
        db::closeAdoConn();
    }

    static void split(const QString& computer, const QStringList& amounts)
    {
        db::Database& d = db::AdoConn();
        d.exec("DELETE FROM Recv_Temp_MultiPC WHERE UserCode = ? AND Computer_Name = ?", {kCashier, computer});
        const QStringList methods{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")};
        for (int i = 0; i < 3; ++i)
            d.exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode, "
                   "Computer_Name) VALUES (?, 1, ?, ?, 0, ?, ?)",
                   {methods[i], amounts[i], amounts[i], kCashier, computer});
    }

    // The tag's deposits as before any taking or refund.
    void restore() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("UPDATE Hand_Deposit SET RecvMoney = 100, ReturnMoney = 0 WHERE HandCode = ?", {kTag});
        d.exec("UPDATE Hand_Deposit SET ModiTime = '2026-03-15 09:30:00' WHERE HandCode = ? AND ModiTime = ?", {kTag, kTime});
        d.exec("DELETE FROM Hand_Deposit_RecvList WHERE ID > ?", {lineMark});
        d.exec("DELETE FROM Other_RecvList WHERE ID > ?", {otherMark});
        tx.commit();
    }

    // A taking of 60, 20 in each method.
    void take() const
    {
        db::Database& d = db::AdoConn();
        handtags::TakingForm t;
        t.typedTag = kTag;
        t.amountText = QStringLiteral("60");
        t.split = true;
        t.cashier = kCashier;
        t.computerName = kComputer;
        const handtags::TakingCheck taken = handtags::CheckDepositTaking(d, t, {[] { return true; }, {}});
        if (!taken.plan) throw db::DbError(QStringLiteral("taking refused"));
        const handtags::DepositWriteResult a = handtags::WriteDepositTaking(d, *taken.plan, kTime);
        if (!a.ok) throw db::DbError(a.reason);
    }

    // A refund of the whole 300.
    void refund() const
    {
        db::Database& d = db::AdoConn();
        handtags::RefundForm r;
        r.typedTag = kTag;
        r.amountText = QStringLiteral("-300");
        r.split = true;
        r.cashier = kCashier;
        r.computerName = kRefundComputer;
        const handtags::RefundCheck refused = handtags::CheckDepositRefund(d, r, [] { return true; });
        if (!refused.plan) throw db::DbError(QStringLiteral("refund refused"));
        const handtags::DepositWriteResult b = handtags::WriteDepositRefund(d, *refused.plan, kTime);
        if (!b.ok || b.touched.size() != 3) throw db::DbError(QStringLiteral("refund: ") + b.reason);
    }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int tags)
{
    if (!current || current->pg != pg || current->tags != tags) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, tags);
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
        v.restore();
        statements = recordStatements(db::AdoConn(), [&] { (v.*work)(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] { current->restore(); });
}

void BM_DepositTake(benchmark::State& state, bool pg) { run(state, pg, &BenchVenue::take); }
void BM_DepositTake_Floor(benchmark::State& state, bool pg) { floor(state, pg, &BenchVenue::take); }
void BM_DepositRefund(benchmark::State& state, bool pg) { run(state, pg, &BenchVenue::refund); }
void BM_DepositRefund_Floor(benchmark::State& state, bool pg) { floor(state, pg, &BenchVenue::refund); }

const bool registered = [] {
    registerEnginePairs("BM_DepositTake", BM_DepositTake, BM_DepositTake_Floor, {1000, 10000, 100000});
    registerEnginePairs("BM_DepositRefund", BM_DepositRefund, BM_DepositRefund_Floor, {1000, 10000, 100000});
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
