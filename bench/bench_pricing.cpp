// Pricing building blocks: the time-period split of a line of 24 units over
// three periods (the arithmetic alone, and on the tables), and GetItemMoney
// at its standard price and by the split. Database cases run on SQLite and
// (when CASHIER_TEST_PG names a server) on PostgreSQL.
#include "ScratchDatabase.h"
#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/MultiTimePrices.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "venue/BaseSchema.h"


namespace {

const MultiTimeTiers kTiers{{Money::fromInt(1), Money::fromInt(100)},
                            {Money::fromInt(2), Money::fromInt(180)},
                            {Money::fromInt(4), Money::fromInt(320)}};
const QString kStart = QStringLiteral("2024-03-01 10:00:00");
const QString kEnd = QStringLiteral("2024-03-02 10:00:00");

void splitArithmetic(benchmark::State& state)
{
    QVector<MultiTimePeriod> periods(3);
    const char* bounds[3][2] = {{"10:00:00", "18:00:00"}, {"18:00:00", "02:00:00"}, {"02:00:00", "10:00:00"}};
    for (int i = 0; i < 3; ++i) {
        periods[i].id = i + 1;
        periods[i].startTime = QString::fromLatin1(bounds[i][0]);
        periods[i].endTime = QString::fromLatin1(bounds[i][1]);
        periods[i].tiers = kTiers;
    }
    const UnitLengthFn hour = [](const QString&, const QString&) { return Money::fromInt(60); };
    const StandardChargeFn standard = [](Money q) { return q * Money::fromInt(120); };
    for (auto _ : state) {
        QVector<MultiTimeLine> lines(1);
        lines[0].priceId = QStringLiteral("S");
        lines[0].startTime = kStart;
        lines[0].endTime = kEnd;
        lines[0].itemNum = Money::fromInt(24);
        benchmark::DoNotOptimize(SplitMultiTimeLines(lines, periods, hour, standard, 0));
        benchmark::DoNotOptimize(lines[0].itemMoney);
    }
}

// A venue with one timed service "S" (three periods of tiers) and a plain
// item "H", as the program's shared connection.
struct Venue {
    ScratchDatabase scratch;

    explicit Venue(bool pg) : scratch(pg)
    {
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        const db::Dialect& x = d.dialect();
        using T = db::ColumnType;
        db::Transaction tx(d);
        venue::createBaseSchema(d);
        auto add = [&](const QString& table, const QString& column, const QString& type) {
            if (!d.columnExists(table, column)) d.exec(x.addColumnSql(table, column, type));
        };
        add("Multi_Times", "WeekDay", x.columnType(T::VarChar, 20));
        add("Multi_Times", "Tno", x.columnType(T::Int));
        add("Multi_Times", "StartDate", x.columnType(T::DateTime));
        add("Multi_Times", "EndDate", x.columnType(T::DateTime));
        if (!d.tableExists("OrderTemp_MT")) {
            QStringList cols{"ID " + x.columnType(T::Identity), "OrderID " + x.columnType(T::Int),
                             "PriceID " + x.columnType(T::VarChar, 30, true), "StartTime " + x.columnType(T::DateTime),
                             "EndTime " + x.columnType(T::DateTime), "ItemNum " + x.columnType(T::Money),
                             "ItemNumMT " + x.columnType(T::Money), "ItemMoney " + x.columnType(T::Money),
                             "UserCode " + x.columnType(T::VarChar, 20, true),
                             "ComputerName " + x.columnType(T::VarChar, 50, true)};
            for (int s = 1; s <= 3; ++s)
                cols << QString("MTID_%1 %2").arg(s).arg(x.columnType(T::Int))
                     << QString("MTNum_%1 %2").arg(s).arg(x.columnType(T::Money))
                     << QString("MTMoney_%1 %2").arg(s).arg(x.columnType(T::Money));
            d.exec("CREATE TABLE OrderTemp_MT (" + cols.join(", ") + ")");
        }
        d.exec("INSERT INTO Prices (PriceID, Price, HalfItem_Price, HourNum) VALUES ('S', 120, 70, 60), ('H', 100, 30, 0)");
        const char* bounds[3][2] = {{"10:00:00", "18:00:00"}, {"18:00:00", "02:00:00"}, {"02:00:00", "10:00:00"}};
        for (int i = 0; i < 3; ++i) {
            d.exec("INSERT INTO Multi_Times (StartTime, EndTime, Tno) VALUES (?, ?, ?)",
                   {QString::fromLatin1(bounds[i][0]), QString::fromLatin1(bounds[i][1]), i + 1});
            const qint64 id = d.lastInsertId();
            for (const MultiTimeTier& t : kTiers)
                d.exec("INSERT INTO MultiTime_Prices (Multi_Time_ID, PriceID, ItemNum, ItemPrice, TimeLen)"
                       " VALUES (?, 'S', ?, ?, ?)",
                       {id, t.itemNum.toDb(), t.itemPrice.toDb(), t.itemNum == Money::fromInt(1) ? QVariant(60) : QVariant()});
        }
        tx.commit();
        SaveSystemSetup("cz", "czOrder", "2");
        CurUserCode = "C01";
        PCName = "PC1";
    }
    ~Venue() { db::closeAdoConn(); }
};

void splitOnTables(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Venue v(pg);
    db::Database& d = db::AdoConn();
    for (auto _ : state) {
        d.exec("DELETE FROM OrderTemp_MT");
        d.exec("INSERT INTO OrderTemp_MT (OrderID, PriceID, StartTime, EndTime, ItemNum, ItemNumMT, ItemMoney,"
               " UserCode, ComputerName) VALUES (1, 'S', ?, ?, 24, 0, 0, 'C01', 'PC1')",
               {kStart, kEnd});
        SplitMultiTimeMoney("S", "PC1");
    }
}

void itemMoneyStandard(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Venue v(pg);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetItemMoney("H", {}, {}, Money::parse("2.5"), 0));
}

void itemMoneySplit(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Venue v(pg);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetItemMoney("S", kStart, kEnd, Money::fromInt(24), 1));
}

} // namespace

BENCHMARK(splitArithmetic)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(splitOnTables, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(splitOnTables, postgres, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(itemMoneyStandard, sqlite, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(itemMoneyStandard, postgres, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(itemMoneySplit, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(itemMoneySplit, postgres, true)->Unit(benchmark::kMillisecond);

CASHIER_BENCHMARK_MAIN()
