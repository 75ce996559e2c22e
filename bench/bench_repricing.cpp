// Repricing a working bill of 50 lines (CalcuOrderMoney with every kind of
// pricing rule configured) in a venue of 100, 1,000 and 10,000 pending order lines, with
// other cashiers' working bills half that size, beside its floor: the same
// reads and writes as bare prepared SQL in one transaction. Its cost should
// follow the bill's lines, not the venue's size. On SQLite and (when
// CASHIER_TEST_PG names a server) on PostgreSQL.
//
// Each iteration first puts the bill back as it was built (untimed), so that
// every run prices, generates and grants all of it again.
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/UpdateDataBase.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "pricing/Repricing.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <memory>

namespace {

constexpr int kBillLines = 50;
const QString kCashier = QStringLiteral("C01");
const QString kHand = QStringLiteral("A0001");

// Packages: a priced package per room of type 01 that frees a massage, a
// set of 2 drinks and a ticket, and one free drink for every 200 spent.
void addPackRules(db::Database& d)
{
    venue::PriceDef p;
    p.id = "811", p.name = "包房套餐", p.price = Money::fromInt(100);
    venue::addPrice(d, p);
    d.exec("INSERT INTO HouseType_PackSet (Tno, HouseType, PriceID) VALUES (1, '01', '811')");
    d.exec("INSERT INTO HouseType_PackSet (PriceID, SourceID, Free_PriceList, Free_Num) VALUES ('', ?, ',101,', 1)",
           {d.lastInsertId()});
    d.exec("INSERT INTO Prices_PackSet (Tno, PriceID) VALUES (1, '811')");
    const qint64 set = d.lastInsertId();
    d.exec("INSERT INTO Prices_PackSet (SourceID, Free_PriceList, Free_Num) VALUES (?, ',301,', 2)", {set});
    d.exec("INSERT INTO Prices_PackSet (SourceID, Free_PriceList, Free_Num) VALUES (?, ',001,', 1)", {set});
    d.exec("INSERT INTO Prices_FreePackSet (Tno, FreePriceList, FreeNum, Rule_MultipleMoney) VALUES (1, ',301,', 1, 200)");
}

// The venue's pricing rules: each rule pass adds its rows here, one function
// per pass called from this one, so that the benchmark reprices with every
// rule that exists.
// Minimum consumption (the room type per tag, the tag), a rest fee (never due
// here: the bill has no technician's service, so it shows no message) and a
// service charge per tag with a child row, and one per bill.
void addMinimumRestAndServiceRules(db::Database& d)
{
    venue::PriceDef p;
    p.id = "801", p.name = "最低消费", p.price = Money::fromInt(100000);
    venue::addPrice(d, p);
    p.id = "802", p.name = "休息费", p.price = Money::fromInt(30);
    venue::addPrice(d, p);
    p.id = "803", p.name = "服务费", p.price = Money::fromInt(0);
    venue::addPrice(d, p);
    d.exec("INSERT INTO HouseType_LeastMoney (Tno, HouseType, HandMoneyType, HouseMoneyType, PriceID) "
           "VALUES (1, '01', 1, 0, '801')");
    d.exec("INSERT INTO Prices_LeastMoney (Tno, PriceID, Include_PriceList) VALUES (1, '801', ',301,')");
    const QString day = "1900-01-01 00:00:00";
    d.exec("INSERT INTO Prices_XiuXiFei (Tno, PriceID, TimeOut, StartRecvTimeType, StartRecvTime, EndRecvTimeType, "
           "EndRecvTime, StartOrderTimeType, StartOrderTime, EndOrderTimeType, EndOrderTime, StartMoneyTimeType, "
           "StartMoneyTime, EndMoneyTimeType, EndMoneyTime, StartMoney, EndMoney) "
           "VALUES (1, '802', 30, 0, ?, 2, ?, 0, ?, 2, ?, 0, ?, 2, ?, 0, 99999)",
           {day, day, day, day, day, day});
    d.exec("INSERT INTO Prices_ServiceSet (Tno, PriceID, Rate, Calcu_Mode) VALUES (1, '803', 0.1, 2)");
    const qint64 perTag = d.lastInsertId();
    d.exec("INSERT INTO Prices_ServiceSet (SourceID, PriceID, Rate) VALUES (?, '001', 5)", {perTag});
    d.exec("INSERT INTO Prices_ServiceSet (Tno, PriceID, Rate, RecvType, MoneyRule_MinMoney, MoneyRule_MaxMoney) "
           "VALUES (2, '803', 20, 1, 100, 100000)");
}

void addRules(db::Database& d)
{
    addPackRules(d);
    addMinimumRestAndServiceRules(d);
}

struct BenchVenue {
    bool pg;
    int pending;
    ScratchDatabase scratch;

    BenchVenue(bool pg_, int pending_) : pg(pg_), pending(pending_), scratch(pg_)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        venue::createBaseSchema(d);
        upgrade::run(d);
        db::Transaction tx(d);
        auto price = [&](const char* id, const char* name, int amount, int minutes) {
            venue::PriceDef p;
            p.id = id, p.name = name, p.price = Money::fromInt(amount), p.hourNum = minutes;
            venue::addPrice(d, p);
        };
        price("001", "浴资", 68, 0);
        price("301", "可乐", 10, 0);
        price("101", "中式足疗", 98, 60);
        price("901", "房费", 30, 0);
        d.exec("INSERT INTO HouseTypes (HouseType, TypeName) VALUES ('01', '包房')");
        d.exec("INSERT INTO Houses (HouseCode, HouseType, BedNum) VALUES ('101', '01', 2)");

        // The venue: pending lines over many tags, and other cashiers' bills.
        for (int i = 0; i < pending; ++i)
            d.exec("INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, ItemMoney, "
                   "WorkSele, ModiTime, OrderID, BillID, Status) VALUES (?, ?, '', '', '301', 1, 10, 1, GETDATE(), 0, 0, 0)",
                   {i / 10, QString("B%1").arg(i / 10, 5, 10, QChar('0'))});
        for (int i = 0; i < pending / 2; ++i)
            addLine(d, QString("U%1").arg(i % 20), QString("C%1").arg(i, 5, 10, QChar('0')), i % 3 == 0);

        // The bill: goods and tickets, massages with a room price, a few fixed lines.
        for (int i = 0; i < kBillLines; ++i) addLine(d, kCashier, kHand, i % 5 == 0 ? 1 : i % 5 == 1 ? 2 : 0);
        addRules(d);
        tx.commit();
        SaveSystemSetup("cz", "czOrder", "2");
        GetSystemSetup("收银", "分时段优惠标准时间", "1");
        CurUserCode = kCashier;
        PCName = "PC1";
        // The bill as the merge leaves it, for every iteration to start from.
        d.exec("CREATE TABLE Bench_OrderTemp AS SELECT * FROM OrderTemp WHERE 1 = 0");
        d.exec("INSERT INTO Bench_OrderTemp SELECT * FROM OrderTemp WHERE UserCode = ?", {kCashier});
        // Statistics as a running venue has them, not those of empty tables.
        if (pg) d.exec("ANALYZE");
    }
    ~BenchVenue() { db::closeAdoConn(); }

    // kind 0: goods, 1: a massage with a room price over its work times, 2: a fixed ticket.
    static void addLine(db::Database& d, const QString& user, const QString& hand, int kind)
    {
        static const char* const items[] = {"301", "101", "001"};
        d.exec("INSERT INTO OrderTemp (UserCode, HandCode, HouseCode, EmpCode, PriceId, ItemNum, PriceMoney, "
               "Money_Locked, HousePriceID, HousePrice_Num, WorkSele, WorkStartTime, WorkEndTime, OrderTime, BG) "
               "VALUES (?, ?, ?, '', ?, 2, ?, ?, ?, ?, 1, '2024-03-15 14:00:00', '2024-03-15 16:00:00', GETDATE(), '')",
               {user, hand, kind == 1 ? QVariant("101") : QVariant(""), QString::fromLatin1(items[kind]),
                kind == 2 ? QVariant("68") : QVariant(0), kind == 2 ? 1 : 0, kind == 1 ? QVariant("901") : QVariant(),
                kind == 1 ? QVariant(1) : QVariant()});
    }

    // Puts the bill back as it was built (same lines, same identities, no
    // generated lines or grants), so that every iteration does the same work.
    void resetBill()
    {
        db::Database& d = db::AdoConn();
        db::Transaction tx(d);
        d.exec("DELETE FROM OrderTemp WHERE UserCode = ?", {kCashier});
        d.exec("DELETE FROM OrderTemp_Calculate WHERE UserCode = ?", {kCashier});
        d.exec("INSERT INTO OrderTemp SELECT * FROM Bench_OrderTemp");
        tx.commit();
        // PostgreSQL keeps the row versions each run leaves behind until a
        // vacuum, and every read of the bill by its cashier passes them. A
        // venue's autovacuum clears them between one cashier's repricings;
        // hundreds of runs a second would pile them up and time the pile.
        if (pg) d.exec("VACUUM (INDEX_CLEANUP ON) OrderTemp, OrderTemp_Calculate");
    }
};

// One venue at a time, kept while the benchmarks of its size run.
std::unique_ptr<BenchVenue> current;

BenchVenue& venueFor(bool pg, int pending)
{
    if (!current || current->pg != pg || current->pending != pending) {
        current.reset();
        current = std::make_unique<BenchVenue>(pg, pending);
    }
    return *current;
}

void BM_Repricing(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    BenchVenue& v = venueFor(pg, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        v.resetBill();
        state.ResumeTiming();
        const pricing::RepriceResult r = pricing::CalcuOrderMoney(db::AdoConn(), kHand);
        if (!r.ok) state.SkipWithError(qPrintable(r.reason));
    }
    state.SetItemsProcessed(state.iterations() * kBillLines);
}

// The floor: the very statements one repricing runs, replayed bare.
QVector<RecordedStatement> recordRepricing(BenchVenue& v)
{
    db::Database& conn = db::AdoConn();
    v.resetBill();
    return recordStatements(conn, [&] {
        const pricing::RepriceResult r = pricing::CalcuOrderMoney(conn, kHand);
        if (!r.ok) throw db::DbError(r.reason);
    });
}

void BM_Repricing_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    BenchVenue& v = venueFor(pg, int(state.range(0)));
    if (replayStatements(state, db::AdoConn(), recordRepricing(v), [&] { v.resetBill(); }))
        state.SetItemsProcessed(state.iterations() * kBillLines);
}

// Each size's pair runs back to back, so that its venue is built once.
const bool registered = (registerEnginePairs("BM_Repricing", BM_Repricing, BM_Repricing_Floor, {100, 1000, 10000}), true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
