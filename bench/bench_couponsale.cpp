// Selling a range of coupons: adding the range to the list (its checks, the
// numbers' states read a few hundred at a time, and the duplicate look-up)
// and confirming the sale (the check again, the sale row, each coupon marked
// sold with its validity dates while it is still free, the payment line),
// beside its floor: the very statements recorded once with their values and
// replayed as bare prepared SQL in one transaction. On SQLite and (when CASHIER_TEST_PG names a
// server) on PostgreSQL. Arguments: the size of the range (250, 1,000,
// 4,000: linear in it) and the coupons on file (10,000 and 200,000: flat
// between them). Each iteration first puts the coupons back unsold (untimed).
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "coupons/CouponSale.h"
#include "platform/db/DbError.h"
#include "venue/BaseSchema.h"

#include <memory>

namespace {

const QString kCashier = QStringLiteral("C01");
const QString kComputer = QStringLiteral("SY-01");
const QString kTime = QStringLiteral("2026-03-15 10:00:00");
// Coupons are numbered from here, 8 digits.
constexpr qint64 kFirst = 10000000;

struct BenchVenue {
    bool pg;
    int range;
    int onFile;
    ScratchDatabase scratch;
    qint64 saleMark = 0, otherMark = 0;
    QString start, end;

    BenchVenue(bool pg_, int range_, int onFile_) : pg(pg_), range(range_), onFile(onFile_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        db::Transaction tx(d);
        d.exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, ExchangeRate) VALUES ('01', '现金', 0, 1)");
        d.exec("INSERT INTO CouponTypes (TypeID, TypeCode, TypeName, SellPrice, ValueMoney, ValidMonth, ValidType) "
               "VALUES (1, '01', '代金券', 45, 50, 3, 1), (2, '02', '洗浴券', 30, 0, NULL, 0)");
        d.exec("INSERT INTO Coupon_SellTemplate (Tno, TemplateName, CouponTypeList, SellCount, SellMoney) "
               "VALUES (1, '十张套票', '1', 10, 400), (2, '两张', '2,12', 2, 55)");
        // Every other five thousand of the file is of the second type, so the
        // type check has rows of both to tell apart.
        d.exec(QStringLiteral("INSERT INTO Coupons (CouponNo, CouponType) "
                              "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "SELECT CAST(%2 + i AS VARCHAR(30)), CASE WHEN (i / 5000) % 2 = 1 THEN 2 ELSE 1 END FROM n")
                   .arg(onFile - 1)
                   .arg(kFirst));
        // Some of the file sold already.
        d.exec("UPDATE Coupons SET SellTime = '2026-03-01 10:00:00', SellUser = 'C01' WHERE CouponType = 2");
        tx.commit();
        if (pg) d.exec("ANALYZE");
        saleMark = d.scalar("SELECT COALESCE(MAX(ID), 0) FROM Coupon_Sell").toLongLong();
        otherMark = d.scalar("SELECT COALESCE(MAX(ID), 0) FROM Other_RecvList").toLongLong();
        // The range lies in the middle of the file, in coupons of type 1.
        const qint64 from = kFirst + (onFile / 2 / 10000) * 10000;
        start = QString::number(from);
        end = QString::number(from + range - 1);
        CurUserCode = kCashier;
    }
    ~BenchVenue() { db::closeAdoConn(); }

    void restore() const
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("UPDATE Coupons SET SellID = NULL, SellUser = NULL, SellTime = NULL, StartDate = NULL, EndDate = NULL "
               "WHERE CouponNo BETWEEN ? AND ?", {start, end});
        d.exec("DELETE FROM Coupon_Sell WHERE ID > ?", {saleMark});
        d.exec("DELETE FROM Other_RecvList WHERE ID > ?", {otherMark});
        tx.commit();
    }

    // The cashier adds the range and confirms, paid in cash.
    void sell() const
    {
        db::Database& d = db::AdoConn();
        coupons::CouponSaleList list;
        const auto added = list.addRange(d, start, end);
        if (!added.added) throw db::DbError(added.message);
        const auto summary = coupons::ShowSellMoney(d, list.numbers(), nullptr);
        coupons::SaleRequest r;
        r.numbers = list.numbers();
        r.amount = summary.amount.value_or(Money());
        r.payMentCode = QStringLiteral("01");
        r.cashier = kCashier;
        r.computer = kComputer;
        r.saleTime = kTime;
        const coupons::SaleResult res = coupons::SellCoupons(d, r);
        if (!res.done) throw db::DbError(res.message);
    }
};

std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int range, int onFile)
{
    if (!current || current->pg != pg || current->range != range || current->onFile != onFile) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, range, onFile);
    }
    return *current;
}

void BM_CouponSale(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)), int(state.range(1)));
        for (auto _ : state) {
            state.PauseTiming();
            v.restore();
            state.ResumeTiming();
            v.sell();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_CouponSale_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    QVector<RecordedStatement> statements;
    try {
        BenchVenue& v = venueFor(pg, int(state.range(0)), int(state.range(1)));
        v.restore();
        statements = recordStatements(db::AdoConn(), [&] { v.sell(); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    replayStatements(state, db::AdoConn(), statements, [] { current->restore(); });
}

const bool registered = [] {
    for (bool pg : {false, true}) {
        const std::string engine = pg ? "/postgres" : "/sqlite";
        for (auto [range, onFile] : {std::pair{250, 10000}, {1000, 10000}, {4000, 10000}, {1000, 200000}}) {
            benchmark::RegisterBenchmark(("BM_CouponSale" + engine).c_str(), BM_CouponSale, pg)
                ->Args({range, onFile})
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_CouponSale_Floor" + engine).c_str(), BM_CouponSale_Floor, pg)
                ->Args({range, onFile})
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
