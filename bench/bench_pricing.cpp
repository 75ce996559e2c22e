// Pricing building blocks: the time-period split of a line of 24 units over
// three periods (the arithmetic alone, and on the tables), and GetItemMoney
// at its standard price and by the split. Database cases run on SQLite and
// (when CASHIER_TEST_PG names a server) on PostgreSQL. Each has its floor:
// the arithmetic on pre-parsed data, the routines' reads and writes as bare
// prepared SQL.
#include "ScratchDatabase.h"
#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/MultiTimePrices.h"
#include "core/Rounding.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "venue/BaseSchema.h"


namespace {

// Each tier pairs a number of units with the price for that number, in ascending order. Both
// arithmetic cases use this list, and Venue writes it to MultiTime_Prices, so a change here
// reaches the floors as well as the routines.
const MultiTimeTiers kTiers{{Money::fromInt(1), Money::fromInt(100)},
                            {Money::fromInt(2), Money::fromInt(180)},
                            {Money::fromInt(4), Money::fromInt(320)}};
// The line spans exactly 24 hours, which at 60 minutes a unit holds its 24 units whole. With
// another span or quantity, the floors' fixed 24 units would no longer describe it.
const QString kStart = QStringLiteral("2024-03-01 10:00:00");
const QString kEnd = QStringLiteral("2024-03-02 10:00:00");

// The three windows touch and together cover the day, so no unit is left over for the standard
// charge. The second one runs past midnight. kParsed holds the same bounds in minutes and has to
// change along with these.
const char* const kBounds[3][2] = {{"10:00:00", "18:00:00"}, {"18:00:00", "02:00:00"}, {"02:00:00", "10:00:00"}};

QVector<MultiTimePeriod> splitPeriods()
{
    QVector<MultiTimePeriod> periods(3);
    for (int i = 0; i < 3; ++i) {
        periods[i].id = i + 1;
        periods[i].startTime = QString::fromLatin1(kBounds[i][0]);
        periods[i].endTime = QString::fromLatin1(kBounds[i][1]);
        periods[i].tiers = kTiers;
    }
    return periods;
}

// The split as SplitMultiTimeMoney runs it: unit lengths asked by moment,
// the periods as that routine hands them over once it has read their table
// (reading it is BM_SplitOnTables' part); their time texts are parsed in the
// split, each once per call. The overload taking texts also gives every unit
// its start and end text, for callers that look at them: work the pricing
// never asks for, and that no floor on numbers does.
Money splitByRoutine(const QVector<MultiTimePeriod>& periods)
{
    // Both callbacks are static so that they are built once and not in every timed call. Their 60
    // minutes and 120 a unit are the values Venue stores for item S.
    static const UnitLengthAtFn hour = [](const QString&, MultiTimeMoment) { return Money::fromInt(60); };
    static const StandardChargeFn standard = [](Money q) { return q * Money::fromInt(120); };
    // The line is built anew on each call because the split writes its result into it; the price
    // is then read from itemMoney, not from the return value.
    QVector<MultiTimeLine> lines(1);
    lines[0].priceId = QStringLiteral("S");
    lines[0].startTime = kStart;
    lines[0].endTime = kEnd;
    lines[0].itemNum = Money::fromInt(24);
    benchmark::DoNotOptimize(SplitMultiTimeLines(lines, periods, hour, standard, 0));
    return lines[0].itemMoney;
}

// The same split on numbers: minutes of the day for the periods' windows and
// the units' starts, parsed beforehand.
struct ParsedPeriod {
    // Minutes of the day. A from greater than to means that the window runs past midnight, as 1080
    // to 120 does for 18:00 to 02:00.
    int from;
    int to;
};
const ParsedPeriod kParsed[3] = {{600, 1080}, {1080, 120}, {120, 600}};
constexpr int kLineStart = 600;

// Counts the units that start in each window, then prices each window's count by the tiers. The
// starts at 10:00 to 18:00 give the first window 9 units, 19:00 to 02:00 give the second 8, and
// 03:00 to 09:00 give the third 7. Neither a standard charge nor a rounding step is needed for
// these inputs.
Money splitParsed()
{
    Money count[3];
    for (int u = 0; u < 24; ++u) {
        // The modulo brings starts on the second day back to minutes of the day: unit 16 starts at
        // 600 + 960 = 1560, which is 120, or 02:00.
        const int at = (kLineStart + 60 * u) % 1440;
        for (int p = 0; p < 3; ++p) {
            const ParsedPeriod& w = kParsed[p];
            // Both ends belong to the window; one whose start is not before
            // its end runs past midnight.
            const bool in = w.from < w.to ? (w.from <= at && at <= w.to) : (at >= w.from || at <= w.to);
            if (in) {
                count[p] += Money::fromInt(1);
                // The first matching window takes the unit, so the order of kParsed decides the
                // shared bounds: 18:00 goes to the first window and not to the second. Without the
                // break such a unit would be counted twice.
                break;
            }
        }
    }
    Money money;
    for (const Money& c : count) {
        if (c <= Money()) continue;
        // With a single count passed in, the shares hold one entry, which is this window's money.
        money += ShareMultiTimeMoney(kTiers, MultiTimeTierMoney(kTiers, c), {c}).first();
    }
    return money;
}

void BM_SplitArithmetic(benchmark::State& state)
{
    // Built outside the loop, so that filling the period list is not part of the measured time.
    const QVector<MultiTimePeriod> periods = splitPeriods();
    for (auto _ : state) benchmark::DoNotOptimize(splitByRoutine(periods));
}

void BM_SplitArithmetic_Floor(benchmark::State& state)
{
    // Compares both prices once, before any timing, so that a floor computing something else
    // reports an error instead of a misleading figure.
    if (splitParsed() != splitByRoutine(splitPeriods())) {
        state.SkipWithError("the floor does not split as the routine does");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(splitParsed());
}

// A venue with one timed service "S" (three periods of tiers) and a plain
// item "H", as the program's shared connection.
struct Venue {
    ScratchDatabase scratch;

    explicit Venue(bool pg) : scratch(pg)
    {
        // This becomes the connection that db::AdoConn() returns to the benchmarks, so only one
        // Venue may be alive at a time.
        db::Database& d = db::setAdoConn(db::Database::open(scratch.info));
        const db::Dialect& x = d.dialect();
        using T = db::ColumnType;
        db::Transaction tx(d);
        venue::createBaseSchema(d);
        // Adds a column only where the base schema lacks it, so the set-up holds whether or not
        // createBaseSchema already made it.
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
            // One group of three columns per period: its ID, the units it took and their money.
            // SplitStatements reads and writes the same nine columns by name.
            for (int s = 1; s <= 3; ++s)
                cols << QString("MTID_%1 %2").arg(s).arg(x.columnType(T::Int))
                     << QString("MTNum_%1 %2").arg(s).arg(x.columnType(T::Money))
                     << QString("MTMoney_%1 %2").arg(s).arg(x.columnType(T::Money));
            d.exec("CREATE TABLE OrderTemp_MT (" + cols.join(", ") + ")");
        }
        d.exec("INSERT INTO Prices (PriceID, Price, HalfItem_Price, HourNum) VALUES ('S', 120, 70, 60), ('H', 100, 30, 0)");
        for (int i = 0; i < 3; ++i) {
            d.exec("INSERT INTO Multi_Times (StartTime, EndTime, Tno) VALUES (?, ?, ?)",
                   {QString::fromLatin1(kBounds[i][0]), QString::fromLatin1(kBounds[i][1]), i + 1});
            // Read before the tiers are inserted, since those inserts create rows of their own.
            // The tiers need this ID to point at their period.
            const qint64 id = d.lastInsertId();
            // Only the tier of one unit carries a TimeLen. The unit length query in
            // SplitStatements filters on ItemNum = 1 and a positive TimeLen, so it finds one row
            // per period, three in all.
            for (const MultiTimeTier& t : kTiers)
                d.exec("INSERT INTO MultiTime_Prices (Multi_Time_ID, PriceID, ItemNum, ItemPrice, TimeLen)"
                       " VALUES (?, 'S', ?, ?, ?)",
                       {id, t.itemNum.toDb(), t.itemPrice.toDb(), t.itemNum == Money::fromInt(1) ? QVariant(60) : QVariant()});
        }
        tx.commit();
        SaveSystemSetup("cz", "czOrder", "2");
        // These globals have to match the C01 and PC1 written in kAddLine and bound by the floors;
        // otherwise the routine and the statements would look for different lines.
        CurUserCode = "C01";
        PCName = "PC1";
    }
    // The body runs before the members are destroyed, so the connection is closed while the
    // scratch database still exists.
    ~Venue() { db::closeAdoConn(); }
};

const QString kClearLines = QStringLiteral("DELETE FROM OrderTemp_MT");
const QString kAddLine = QStringLiteral(
    "INSERT INTO OrderTemp_MT (OrderID, PriceID, StartTime, EndTime, ItemNum, ItemNumMT, ItemMoney,"
    " UserCode, ComputerName) VALUES (1, 'S', ?, ?, 24, 0, 0, 'C01', 'PC1')");

void BM_SplitOnTables(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Venue v(pg);
    db::Database& d = db::AdoConn();
    for (auto _ : state) {
        // Pricing changes the line, setting its ItemNum to 0 among other things, so each iteration
        // needs a fresh one. The delete and insert are timed here, and the floor repeats both.
        d.exec(kClearLines);
        d.exec(kAddLine, {kStart, kEnd});
        SplitMultiTimeMoney("S", "PC1");
    }
}

// What SplitMultiTimeMoney reads and writes for the one line of C01 at PC1,
// as bare prepared statements: the line, the periods, their tiers, the
// rounding setting, the unit lengths, then the priced line in a transaction.
// The priced values are those the routine wrote in a run beforehand.
class SplitStatements {
public:
    // Needs a line already priced in OrderTemp_MT, and throws if the table is empty. It takes the
    // first row without a filter, so the table should hold that line alone.
    explicit SplitStatements(db::Database& d)
        : d_(d),
          lines_(d, "SELECT * FROM OrderTemp_MT WHERE UserCode = ? AND ComputerName = ? ORDER BY StartTime, ID"),
          periods_(d, "SELECT * FROM Multi_Times WHERE StartTime IS NOT NULL AND EndTime IS NOT NULL"
                      " ORDER BY CASE WHEN Multi_Times.Tno IS NULL THEN 0 ELSE 1 END, Multi_Times.Tno, Multi_Times.ID"),
          tiers_(d, "SELECT Multi_Time_ID, ItemNum, ItemPrice FROM MultiTime_Prices"
                    " WHERE PriceID = ? AND ItemNum > 0 AND ItemPrice IS NOT NULL ORDER BY Multi_Time_ID, ItemNum, ID"),
          setting_(d, "SELECT Item_Value FROM System_Setup WHERE Main_Item = ? AND Sub_Item = ? LIMIT 1"),
          hourNum_(d, "SELECT HourNum FROM Prices WHERE PriceID = ?"),
          // The catalogue query of the engine's Dialect::columnExists.
          hasTimeLen_(d, d.engine() == db::Engine::Sqlite
                             ? "SELECT type FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"
                             : "SELECT character_maximum_length AS w FROM information_schema.columns"
                               " WHERE table_schema = current_schema() AND table_name = lower(?) AND column_name = lower(?)"),
          lengths_(d, "SELECT Multi_Times.*, MultiTime_Prices.TimeLen FROM Multi_Times INNER JOIN MultiTime_Prices"
                      " ON Multi_Times.ID = MultiTime_Prices.Multi_Time_ID"
                      " WHERE MultiTime_Prices.PriceID = ? AND MultiTime_Prices.ItemNum = 1"
                      " AND COALESCE(MultiTime_Prices.TimeLen, 0) > 0"
                      " ORDER BY CASE WHEN Multi_Times.Tno IS NULL THEN 0 ELSE 1 END, Multi_Times.Tno, Multi_Times.ID,"
                      " MultiTime_Prices.ID"),
          update_(d, "UPDATE OrderTemp_MT SET ItemNum = 0, ItemNumMT = 0, ItemMoney = ?, MTID_1 = ?, MTNum_1 = ?,"
                     " MTMoney_1 = ?, MTID_2 = ?, MTNum_2 = ?, MTMoney_2 = ?, MTID_3 = ?, MTNum_3 = ?, MTMoney_3 = ?"
                     " WHERE ID = ?")
    {
        const db::RecordSet rs = d.query("SELECT ItemMoney, MTID_1, MTNum_1, MTMoney_1, MTID_2, MTNum_2, MTMoney_2,"
                                         " MTID_3, MTNum_3, MTMoney_3 FROM OrderTemp_MT");
        if (rs.isEmpty()) throw std::runtime_error("no priced line to copy");
        // The columns are copied in the order of the UPDATE's placeholders: ItemMoney, then ID,
        // number and money for each period. Reordering one list without the other would write
        // values into the wrong columns.
        for (int i = 0; i < rs.first().size(); ++i) priced_ << rs.first().value(i);
    }
    void run()
    {
        // The value handed back serves as the row's ID in the UPDATE. It is read on every run
        // because the line is inserted again each time; ID is the first column of the table as
        // Venue creates it.
        const QVariant id = lines_.run({"C01", "PC1"});
        periods_.run();
        tiers_.run({"S"});
        setting_.run({"cz", "czOrder"});
        hourNum_.run({"S"});
        hasTimeLen_.run({"MultiTime_Prices", "TimeLen"});
        lengths_.run({"S"});
        // Only the write stands inside the transaction; the seven reads come before it.
        bareExec(d_, bareBegin(d_));
        // The ID is appended to a copy as the eleventh value. Appending to priced_ itself would
        // make the list grow with each run.
        update_.run(QVariantList(priced_) << id);
        bareExec(d_, "COMMIT");
    }

private:
    db::Database& d_;
    BareStatement lines_, periods_, tiers_, setting_, hourNum_, hasTimeLen_, lengths_, update_;
    QVariantList priced_;
};

void BM_SplitOnTables_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Venue v(pg);
    db::Database& d = db::AdoConn();
    d.exec(kClearLines);
    d.exec(kAddLine, {kStart, kEnd});
    // An untimed run of the real routine, which leaves the priced line that SplitStatements copies
    // next. The statements are declared after the Venue and so are destroyed before it closes
    // their connection.
    SplitMultiTimeMoney("S", "PC1");
    SplitStatements split(d);
    BareStatement clear(d, kClearLines);
    BareStatement add(d, kAddLine);
    for (auto _ : state) {
        clear.run();
        add.run({kStart, kEnd});
        split.run();
    }
}

// Two and a half units of H, whose row has a Price of 100 and a HalfItem_Price of 30. The
// benchmark and its floor share this quantity.
const Money kHalves = Money::parse("2.5");

void BM_ItemMoneyStandard(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Venue v(pg);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetItemMoney("H", {}, {}, kHalves, 0));
}

// The item's row and the rounding setting, then the standard charge.
class StandardStatements {
public:
    explicit StandardStatements(db::Database& d)
        : item_(d, "SELECT * FROM Prices WHERE PriceID = ?"),
          setting_(d, "SELECT Item_Value FROM System_Setup WHERE Main_Item = ? AND Sub_Item = ? LIMIT 1")
    {
    }
    // Reads the item's row and the rounding setting, then leaves the sum to StandardItemMoney, so
    // only the database access is replaced by bare statements. Throws if the item has no row.
    Money run(const QString& priceId, Money quantity)
    {
        QSqlQuery& q = item_.query();
        q.bindValue(0, priceId);
        if (!q.exec() || !q.next()) throw std::runtime_error("no item");
        // A negative index means that the columns have not been looked up yet. The first call
        // finds them by name, and later calls go by position.
        if (price_ < 0) {
            price_ = q.record().indexOf("Price");
            half_ = q.record().indexOf("HalfItem_Price");
        }
        const int columns = q.record().count();
        Money price, half;
        for (int c = 0; c < columns; ++c) {
            const QVariant value = q.value(c);
            if (c == price_) price = Money::fromDb(value);
            else if (c == half_) half = Money::fromDb(value);
            else benchmark::DoNotOptimize(value);
        }
        // Reads the result to its end, so that the query is finished before the next statement
        // runs on the connection.
        while (q.next()) {}
        const int mode = RoundModeOf(setting_.run({"cz", "czOrder"}).toString());
        return StandardItemMoney(price, half, quantity, mode);
    }

private:
    BareStatement item_, setting_;
    int price_ = -1;
    int half_ = -1;
};

void BM_ItemMoneyStandard_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Venue v(pg);
    StandardStatements standard(db::AdoConn());
    // Besides comparing the prices, this first call looks up the column indexes, which keeps that
    // work out of the timed loop.
    if (standard.run("H", kHalves) != GetItemMoney("H", {}, {}, kHalves, 0)) {
        state.SkipWithError("the floor does not price as the routine does");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(standard.run("H", kHalves));
}

void BM_ItemMoneySplit(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Venue v(pg);
    // No line is inserted here, unlike in BM_SplitOnTables: the routine is given the times and the
    // quantity, and the floor counts the clearing and adding of a work line as part of its cost.
    for (auto _ : state)
        benchmark::DoNotOptimize(GetItemMoney("S", kStart, kEnd, Money::fromInt(24), 1));
}

void BM_ItemMoneySplit_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    Venue v(pg);
    db::Database& d = db::AdoConn();
    // Run once, untimed, for the priced line it leaves in OrderTemp_MT, which the SplitStatements
    // constructor needs.
    GetItemMoney("S", kStart, kEnd, Money::fromInt(24), 1);
    SplitStatements split(d);
    BareStatement item(d, "SELECT * FROM Prices WHERE PriceID = ?");
    BareStatement setting(d, "SELECT Item_Value FROM System_Setup WHERE Main_Item = ? AND Sub_Item = ? LIMIT 1");
    BareStatement hasPeriods(d, "SELECT Multi_Times.ID FROM Multi_Times INNER JOIN MultiTime_Prices"
                                " ON Multi_Times.ID = MultiTime_Prices.Multi_Time_ID"
                                " WHERE MultiTime_Prices.PriceID = ? LIMIT 1");
    BareStatement clear(d, "DELETE FROM OrderTemp_MT WHERE UserCode = ? AND ComputerName = ?");
    BareStatement add(d, "INSERT INTO OrderTemp_MT (OrderID, PriceID, StartTime, EndTime, ItemNum,"
                         " ItemNumMT, ItemMoney, UserCode, ComputerName) VALUES (0, ?, ?, ?, ?, 0, 0, ?, ?)");
    BareStatement sum(d, "SELECT SUM(ItemMoney) FROM OrderTemp_MT WHERE UserCode = ? AND ComputerName = ?");
    // The order matters: the split's first query reads the line that add has just written, and the
    // sum reads the money its UPDATE stored.
    for (auto _ : state) {
        item.run({"S"});
        setting.run({"cz", "czOrder"});
        hasPeriods.run({"S"});
        clear.run({"C01", "PC1"});
        add.run({"S", kStart, kEnd, "24.0000", "C01", "PC1"});
        split.run();
        benchmark::DoNotOptimize(Money::fromDb(sum.run({"C01", "PC1"})));
    }
}

} // namespace

// Each case is registered next to its floor and in the same unit, so that the two figures stand
// together and compare directly.
BENCHMARK(BM_SplitArithmetic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitArithmetic_Floor)->Unit(benchmark::kMicrosecond);
// The captured name becomes part of the benchmark's name, and the flag is passed on as pg. The
// postgres cases skip themselves when no server is available.
BENCHMARK_CAPTURE(BM_SplitOnTables, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SplitOnTables_Floor, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SplitOnTables, postgres, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SplitOnTables_Floor, postgres, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ItemMoneyStandard, sqlite, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ItemMoneyStandard_Floor, sqlite, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ItemMoneyStandard, postgres, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ItemMoneyStandard_Floor, postgres, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ItemMoneySplit, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ItemMoneySplit_Floor, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ItemMoneySplit, postgres, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ItemMoneySplit_Floor, postgres, true)->Unit(benchmark::kMillisecond);

CASHIER_BENCHMARK_MAIN()
