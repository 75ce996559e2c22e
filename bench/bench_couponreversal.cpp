// Reversing a sale of 1,000 coupons paid by two payment methods: the
// reversal's checks (question answered Yes, a coupon of the sale as proof,
// no confirmation asked) and its transaction, beside its floor, the very
// statements recorded once with their values and replayed as bare prepared
// SQL in one transaction. On SQLite and (when CASHIER_TEST_PG names a
// server) on PostgreSQL. The argument is the number of coupons on file,
// most of them sold by earlier sales with their sale rows and payment
// lines. The reversal finds a sale's coupons by SellID: it stands on the
// index proposed for the start-up upgrade (created here). Each iteration
// first sells the 1,000 coupons again as the sale left them (untimed).
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "coupons/CouponReversal.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <memory>

namespace {

const QString kCashier = QStringLiteral("C01");
const QString kSold = QStringLiteral("2026-03-15 10:00:00");
const QString kLater = QStringLiteral("2026-03-15 10:05:00");
constexpr int kSaleSize = 1000;

// Every question answered Yes, the proof a coupon of the sale.
struct YesPresenter : box::Presenter {
    QString proof;
    box::Reply present(const box::Request& r) override
    {
        return {box::vbYes, r.kind == box::Request::Input ? proof : QString()};
    }
};

struct BenchVenue {
    bool pg;
    int onFile;
    ScratchDatabase scratch;
    qint64 sale = 0;
    qint64 saleMark = 0;     // the last Coupon_Sell ID before the bench's own
    QString first, last;     // the sale's first and last numbers
    YesPresenter yes;
    box::Presenter* previous = nullptr;

    BenchVenue(bool pg_, int onFile_) : pg(pg_), onFile(onFile_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        MergeCurrency(d);
        LoadSystemSet();
        // The upgrade step proposed with the reversal.
        d.exec("CREATE INDEX IF NOT EXISTS IX_Coupons_SellID ON Coupons (SellID)");
        db::Transaction tx(d);
        venue::addRole(d, 1, QStringLiteral("收银员"), true, false);
        venue::addUser(d, kCashier, QStringLiteral("1"), QStringLiteral("收银"), 1);
        d.exec("INSERT INTO CouponTypes (TypeID, TypeCode, TypeName, SellPrice, ValueMoney, ValidMonth, ValidType) "
               "VALUES (1, '01', '代金券', 18, 20, 0, 0)");
        const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
        // The coupons on file; the earlier sales sold them ten at a time,
        // all but the last 1,000, which this sale sold.
        const int earlier = (onFile - kSaleSize) / 10;
        d.exec("INSERT INTO Coupon_Sell (OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, SellTime, Remark) " +
               n.arg(earlier) + "SELECT '出售', '', 1, 10, 180, 'C01', '2026-03-01 10:00:00', '' FROM n");
        d.exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
               "RecvTime) SELECT ID, '出售优惠券', '01', 1, 180, 180, 'C01', SellTime FROM Coupon_Sell");
        d.exec("INSERT INTO Coupons (CouponNo, CouponType) " + n.arg(onFile) +
               "SELECT CAST(10000000 + i AS VARCHAR(30)), 1 FROM n");
        d.exec("UPDATE Coupons SET SellID = (ID + 9) / 10, SellUser = 'C01', SellTime = '2026-03-01 10:00:00' "
               "WHERE ID <= ?",
               {earlier * 10});
        saleMark = d.scalar("SELECT COALESCE(MAX(ID), 0) FROM Coupon_Sell").toLongLong();
        d.exec("INSERT INTO Coupon_Sell (OptType, TemplateName, CouponType, SellCount, RecvMoney, SellUser, SellTime, Remark) "
               "VALUES ('出售', '', 1, ?, 18000, ?, ?, '')",
               {kSaleSize, kCashier, kSold});
        sale = d.lastInsertId();
        first = QString::number(10000000 + onFile - kSaleSize + 1);
        last = QString::number(10000000 + onFile);
        tx.commit();
        if (pg) d.exec("ANALYZE");
        SaveSystemSetup(d, QStringLiteral("收银"), coupons::SaleReversalConfirmSetting, QStringLiteral("否"));
        CurUserCode = kCashier;
        yes.proof = last;
        previous = box::setPresenter(&yes);
        restoreSold();
    }
    ~BenchVenue()
    {
        box::setPresenter(previous);
        db::closeAdoConn();
    }

    // The sale standing as it was written: its coupons sold, its money booked.
    void restoreSold() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("DELETE FROM Coupon_Sell WHERE ID > ?", {sale});
        d.exec("UPDATE Coupon_Sell SET CancelUser = NULL, CancelTime = NULL, CancelAffirmUser = NULL WHERE ID = ?", {sale});
        d.exec("UPDATE Coupons SET SellID = ?, SellUser = ?, SellTime = ? WHERE CouponNo BETWEEN ? AND ?",
               {sale, kCashier, kSold, first, last});
        d.exec("DELETE FROM Other_RecvList WHERE SourceID = ? AND RecvType = '出售优惠券'", {sale});
        d.exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
               "RecvTime) VALUES (?, '出售优惠券', '01', 1, 10000, 10000, ?, ?), (?, '出售优惠券', '02', 1, 8000, 8000, ?, ?)",
               {sale, kCashier, kSold, sale, kCashier, kSold});
        tx.commit();
    }

    void reverse() const
    {
        coupons::ListedSale listed;
        listed.id = sale;
        listed.sellUser = kCashier;
        listed.sellTime = kSold;
        const coupons::ReversalOutcome o = coupons::ReverseCouponSale(db::AdoConn(), listed, kCashier, kLater, {});
        if (o != coupons::ReversalOutcome::Reversed) throw db::DbError(QStringLiteral("reversal failed"));
    }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int onFile)
{
    if (!current || current->pg != pg || current->onFile != onFile) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, onFile);
    }
    return *current;
}

void BM_CouponReversal(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        for (auto _ : state) {
            state.PauseTiming();
            v.restoreSold();
            state.ResumeTiming();
            v.reverse();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_CouponReversal_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)));
        v.restoreSold();
        statements = recordStatements(db::AdoConn(), [&] { v.reverse(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] { current->restoreSold(); });
}

const bool registered = [] {
    registerEnginePairs("BM_CouponReversal", BM_CouponReversal, BM_CouponReversal_Floor, {10000, 200000});
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
