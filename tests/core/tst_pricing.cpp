// Item prices, the time-period split, room-fee caps and the setting-driven
// rounding, on the venue's tables.
#include "TestDb.h"
#include "core/ItemPrices.h"
#include "core/LoginState.h"
#include "core/MultiTimePrices.h"
#include "core/RoomFees.h"
#include "core/Rounding.h"
#include "core/SystemSetup.h"
#include "platform/db/Dialect.h"
#include "venue/BaseSchema.h"

#include <QTest>

namespace {

Money m(const QString& text) { return Money::parse(text); }
// A null pointer becomes a database null, so the tests can tell "no price entered" from a price of
// "0".
QVariant money(const char* text) { return text ? Money::parse(QString::fromLatin1(text)).toDb() : QVariant(); }

// The base schema, the columns the start-up upgrade adds that these
// routines read, and a cashier at a workstation.
class Venue {
public:
    explicit Venue(const QString& engine) : t_(engine)
    {
        // The pricing routines are called without a database handle, so this one is shared before
        // anything else happens.
        t_.share();
        // One transaction: the schema is made in a fraction of the time.
        db::Transaction tx(db());
        venue::createBaseSchema(db());
        using T = db::ColumnType;
        addColumn("Multi_Times", "WeekDay", T::VarChar, 20);
        addColumn("Multi_Times", "BG", T::VarChar, 40);
        addColumn("Multi_Times", "Tno", T::Int);
        addColumn("Multi_Times", "StartDate", T::DateTime);
        addColumn("Multi_Times", "EndDate", T::DateTime);
        addColumn("OrderTemp", "HousePriceID", T::VarChar, 8, true);
        addColumn("OrderTemp", "HousePrice_Num", T::Money);
        // Holds the lines to be split. Beside the quantity and total, a line has three slots, each
        // with a period's id, its units and their money, so the split can be read back per period.
        if (!db().tableExists("OrderTemp_MT")) {
            const db::Dialect& x = db().dialect();
            QStringList cols{"ID " + x.columnType(T::Identity), "OrderID " + x.columnType(T::Int),
                             "PriceID " + x.columnType(T::VarChar, 30, true),
                             "StartTime " + x.columnType(T::DateTime), "EndTime " + x.columnType(T::DateTime),
                             "ItemNum " + x.columnType(T::Money), "ItemNumMT " + x.columnType(T::Money),
                             "ItemMoney " + x.columnType(T::Money), "UserCode " + x.columnType(T::VarChar, 20, true),
                             "ComputerName " + x.columnType(T::VarChar, 50, true)};
            for (int s = 1; s <= 3; ++s)
                cols << QString("MTID_%1 %2").arg(s).arg(x.columnType(T::Int))
                     << QString("MTNum_%1 %2").arg(s).arg(x.columnType(T::Money))
                     << QString("MTMoney_%1 %2").arg(s).arg(x.columnType(T::Money));
            db().exec("CREATE TABLE OrderTemp_MT (" + cols.join(", ") + ")");
        }
        tx.commit();
        // The routines read the cashier and workstation from these globals. Split rows are kept
        // per pair of the two, so the tests use C01 with PC1 as the current pair.
        CurUserCode = "C01";
        PCName = "PC1";
    }

    db::Database& db() { return t_.db(); }

    // The id doubles as the name. Arguments left out are stored as null, which for MTPriceEnable
    // means that the split is allowed.
    void price(const QString& id, const char* unit, const char* half = nullptr, const char* hourNum = nullptr,
               QVariant mtEnable = {})
    {
        db().exec("INSERT INTO Prices (PriceID, PriceName, Price, HalfItem_Price, HourNum, MTPriceEnable)"
                  " VALUES (?, ?, ?, ?, ?, ?)",
                  {id, id, money(unit), money(half), money(hourNum), mtEnable});
    }
    // Returns the new id, which tier() needs and which later appears in the slots of a split row.
    // Where periods overlap, the lower tno wins.
    int period(const QString& start, const QString& end, QVariant tno, QVariant weekDay = {},
               QVariant startDate = {}, QVariant endDate = {})
    {
        db().exec("INSERT INTO Multi_Times (StartTime, EndTime, Tno, WeekDay, StartDate, EndDate)"
                  " VALUES (?, ?, ?, ?, ?, ?)",
                  {start, end, tno, weekDay, startDate, endDate});
        return int(db().lastInsertId());
    }
    // The total is the price of num units together, not of one: "2" with "180" means 180 for both.
    // timeLen, in minutes, changes the length of a unit within the period.
    void tier(int periodId, const QString& item, const char* num, const char* total, QVariant timeLen = {})
    {
        db().exec("INSERT INTO MultiTime_Prices (Multi_Time_ID, PriceID, ItemNum, ItemPrice, TimeLen)"
                  " VALUES (?, ?, ?, ?, ?)",
                  {periodId, item, money(num), money(total), timeLen});
    }
    // The tiers 1:100, 2:180, 4:320 of `item` in a period.
    void standardTiers(int periodId, const QString& item)
    {
        // There is no tier for 3 on purpose. The tests expect 250 for three units, midway between
        // 180 for two and 320 for four.
        tier(periodId, item, "1", "100");
        tier(periodId, item, "2", "180");
        tier(periodId, item, "4", "320");
    }
    // ItemNum is the quantity still to be split, while the period slots start as null. The default
    // user is evaluated at each call, so it follows CurUserCode as the constructor set it.
    void splitRow(int orderId, const QString& item, const QString& start, const QString& end, const char* num,
                  const QString& computer, const QString& user = CurUserCode)
    {
        db().exec("INSERT INTO OrderTemp_MT (OrderID, PriceID, StartTime, EndTime, ItemNum, ItemNumMT, ItemMoney,"
                  " UserCode, ComputerName) VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?)",
                  {orderId, item, start, end, money(num), user, computer});
    }
    // Ordered by ID, so rows come back in the order they were written, not in order of their start
    // times.
    db::RecordSet splitRows(const QString& computer, const QString& user = CurUserCode)
    {
        return db().query("SELECT * FROM OrderTemp_MT WHERE UserCode = ? AND ComputerName = ? ORDER BY ID",
                          {user, computer});
    }

private:
    void addColumn(const QString& table, const QString& column, db::ColumnType type, int width = 0,
                   bool nocase = false)
    {
        if (!db().columnExists(table, column))
            db().exec(db().dialect().addColumnSql(table, column, db().dialect().columnType(type, width, nocase)));
    }

    TestDb t_;
};

// Writes the used slots as "id/units/money" separated by spaces, so that one comparison covers
// them all. With periods 1 and 2 a row may read "1/1/100 2/3/225"; slots without a period id are
// skipped.
QString slots3(const db::Row& r)
{
    QStringList s;
    for (int i = 1; i <= 3; ++i) {
        if (r.toInt(QString("MTID_%1").arg(i)) == 0) continue;
        // The number fills %1 first; the call with two strings then fills %2 and %3 in one pass.
        s << QString("%1/%2/%3")
                 .arg(r.toInt(QString("MTID_%1").arg(i)))
                 .arg(r.money(QString("MTNum_%1").arg(i)).toString(), r.money(QString("MTMoney_%1").arg(i)).toString());
    }
    return s.join(u' ');
}

// One row per engine and case, named "engine: case".
template <typename Fill>
void perEngine(Fill fill)
{
    // The engine column comes first, so the rows added by fill have to start with the engine name.
    QTest::addColumn<QString>("engine");
    for (const QString& e : TestDb::engines()) fill(e);
}

} // namespace

// Tests of pure arithmetic, such as standardItemMoney and roomFeeUnitsLeft, need no database and
// have no engine column. The others build a new Venue for each data row, so settings saved by one
// case do not reach the next.
class TestPricing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundingSettings_data();
    void roundingSettings();
    void foreignMoneySetting_data() { ENGINE_DATA(); }
    void foreignMoneySetting();

    void standardItemMoney_data();
    void standardItemMoney();
    void itemMoney_data();
    void itemMoney();
    void itemWithoutPriceIsAnError_data() { ENGINE_DATA(); }
    void itemWithoutPriceIsAnError();
    void itemMoneyBySplit_data() { ENGINE_DATA(); }
    void itemMoneyBySplit();
    void splitNotAttempted_data() { ENGINE_DATA(); }
    void splitNotAttempted();
    void periodsWithoutTimes_data() { ENGINE_DATA(); }
    void periodsWithoutTimes();

    void splitWritesEveryLine_data() { ENGINE_DATA(); }
    void splitWritesEveryLine();
    void splitReadsPeriodsFromTheTables_data() { ENGINE_DATA(); }
    void splitReadsPeriodsFromTheTables();
    void priceTimeLen_data() { ENGINE_DATA(); }
    void priceTimeLen();

    void roomFeeUnitsLeft_data();
    void roomFeeUnitsLeft();
    void roomFeeCap_data() { ENGINE_DATA(); }
    void roomFeeCap();
};

void TestPricing::roundingSettings_data()
{
    perEngine([](const QString& e) {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("broke");
        // 12.34 rounded as item amount (czOrder) and discounted amount (cz1).
        QTest::newRow(qPrintable(e + ": default mode 0")) << e << "" << "13" << "13";
        QTest::newRow(qPrintable(e + ": mode 2")) << e << "2" << "12" << "12";
        QTest::newRow(qPrintable(e + ": mode 3")) << e << "3" << "12.3" << "12.3";
        QTest::newRow(qPrintable(e + ": not a number is mode 0")) << e << "abc" << "13" << "13";
        // A fractional setting is still read as a number. If it were treated like "abc", mode 0
        // would apply and give 13.
        QTest::newRow(qPrintable(e + ": 1.6 is mode 2")) << e << "1.6" << "12" << "12";
    });
}

void TestPricing::roundingSettings()
{
    QFETCH(QString, engine);
    QFETCH(QString, value);
    QFETCH(QString, order);
    QFETCH(QString, broke);
    Venue v(engine);
    // An empty value means that no setting is saved, so the first row tests the built-in default.
    if (!value.isEmpty()) {
        SaveSystemSetup("cz", "czOrder", value);
        SaveSystemSetup("cz", "cz1", value);
    }
    QCOMPARE(RoundOrderMoney(m("12.34")).toString(), order);
    // The sign must not change the size of the result: in mode 0, -12.34 becomes -13, not -12. A
    // refund thus matches the charge it reverses.
    QCOMPARE(RoundBrokeMoney(m("-12.34")).toString(), "-" + broke);
    // Each reads its own setting afresh.
    SaveSystemSetup("cz", "cz1", "1");
    // Mode 1 drops the fraction; 12.99 shows this clearly, since rounding to the nearest unit
    // would give 13. The order amount must not react, as it has a separate setting.
    QCOMPARE(RoundBrokeMoney(m("12.99")).toString(), QString("12"));
    QCOMPARE(RoundOrderMoney(m("12.34")).toString(), order);
}

void TestPricing::foreignMoneySetting()
{
    QFETCH(QString, engine);
    Venue v(engine);
    // The default rule (2, whole units) and its self-documenting row.
    QCOMPARE(GetForeignMoney(m("98"), m("6.5")), m("15"));
    const db::RecordSet rs = v.db().query(
        "SELECT Item_Value, Item_Remark FROM System_Setup WHERE Main_Item = ? AND Sub_Item = ?",
        {QString("收银"), QString("币种兑换的取整方式")});
    QCOMPARE(rs.size(), 1);
    QCOMPARE(rs.first().text("Item_Value"), QString("2"));
    QCOMPARE(rs.first().text("Item_Remark"),
             QString("0:含角加一元,1:尾数<0.9时舍去角分取整至元,2:四舍五入取整至元,99:不取整"));
    SaveSystemSetup("收银", "币种兑换的取整方式", "99");
    // -97.5 / 6.5 is exactly -15, so there is nothing to round. The next line shows that rule 99
    // still gives one decimal place: 15.08 becomes 15.1.
    QCOMPARE(GetForeignMoney(m("-97.5"), m("6.5")), m("-15"));
    QCOMPARE(GetForeignMoney(m("98"), m("6.5")), m("15.1"));
}

void TestPricing::standardItemMoney_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("half");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << "100" << "30" << "2" << 2 << "200";
    // A fraction costs the half price as a flat amount, whatever its size: 2 x 100 + 30 = 230,
    // both for 2.5 and for 2.3 units.
    QTest::newRow("fraction: whole units and the half price") << "100" << "30" << "2.5" << 2 << "230";
    QTest::newRow("any fraction costs the same") << "100" << "30" << "2.3" << 2 << "230";
    QTest::newRow("half a unit") << "100" << "30" << "0.5" << 2 << "30";
    QTest::newRow("negative whole") << "100" << "30" << "-2" << 2 << "-200";
    // Worked out on the positive quantity and then negated. Rounding -2.5 down to -3 whole units
    // would not give the exact reverse of 230.
    QTest::newRow("negative fraction") << "100" << "30" << "-2.5" << 2 << "-230";
    // Without a half price the quantity is simply multiplied: 2.5 x 100 = 250.
    QTest::newRow("no half price") << "100" << "0" << "2.5" << 2 << "250";
    QTest::newRow("negative half price ignored") << "100" << "-5" << "0.5" << 2 << "50";
    // Mode 0 goes up when there is a tenths digit: 12.34 becomes 13, while the 10.05 of the next
    // case stays at 10.
    QTest::newRow("rounded: mode 0 takes 12.34 up") << "12.34" << "0" << "1" << 0 << "13";
    // 10.05 → 10, then 10.06 → 10 (once on 10.11 it would be 11).
    QTest::newRow("rounded twice") << "10.05" << "0.06" << "1.5" << 0 << "10";
    // 3 x 3.333 is 9.999, which becomes 10 at two decimal places.
    QTest::newRow("two places") << "3.333" << "0" << "3" << 9 << "10";
}

void TestPricing::standardItemMoney()
{
    QFETCH(QString, price);
    QFETCH(QString, half);
    QFETCH(QString, quantity);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QCOMPARE(StandardItemMoney(m(price), m(half), m(quantity), mode).toString(), expected);
}

void TestPricing::itemMoney_data()
{
    perEngine([](const QString& e) {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("expected");
        QTest::newRow(qPrintable(e + ": half price")) << e << "H" << "2.5" << "230";
        QTest::newRow(qPrintable(e + ": half a unit")) << e << "H" << "0.5" << "30";
        QTest::newRow(qPrintable(e + ": negative")) << e << "H" << "-2.5" << "-230";
        QTest::newRow(qPrintable(e + ": whole")) << e << "H" << "2" << "200";
        QTest::newRow(qPrintable(e + ": half price empty")) << e << "N" << "2.5" << "250";
        QTest::newRow(qPrintable(e + ": code in other case")) << e << "h" << "2" << "200";
        // An item that does not exist costs 0 without an error, unlike an item that exists but has
        // no price, which itemWithoutPriceIsAnError covers.
        QTest::newRow(qPrintable(e + ": unknown item")) << e << "X" << "3" << "0";
    });
}

void TestPricing::itemMoney()
{
    QFETCH(QString, engine);
    QFETCH(QString, item);
    QFETCH(QString, quantity);
    QFETCH(QString, expected);
    Venue v(engine);
    SaveSystemSetup("cz", "czOrder", "2");
    v.price("H", "100", "30");
    v.price("N", "100");
    QCOMPARE(GetItemMoney(item, {}, {}, m(quantity), 0).toString(), expected);
    // Asking for a split changes nothing without times or for an unknown item.
    QCOMPARE(GetItemMoney(item, "2024-03-01 10:00:00", {}, m(quantity), 1).toString(), expected);
}

void TestPricing::itemWithoutPriceIsAnError()
{
    QFETCH(QString, engine);
    Venue v(engine);
    // The item exists, but its price is null. Returning 0 would let it be sold for nothing
    // unnoticed, so an exception is expected.
    v.price("P", nullptr);
    QVERIFY_THROWS_EXCEPTION(db::DbError, GetItemMoney("P", {}, {}, m("1"), 0));
}

// Follows one service through the split: units are cut from the start time, priced by the period
// they start in, and the result is left in OrderTemp_MT under the current cashier and workstation.
void TestPricing::itemMoneyBySplit()
{
    QFETCH(QString, engine);
    Venue v(engine);
    SaveSystemSetup("cz", "czOrder", "2");
    // Service S: 120 a unit, 70 for a fraction, 60 minutes a unit; its
    // split is allowed by an empty MTPriceEnable.
    v.price("S", "120", "70", "60");
    v.price("L", "0", nullptr, "30"); // a 30-minute item used as the unit item
    const int day = v.period("10:00:00", "18:00:00", 1);
    v.standardTiers(day, "S");
    // Rows prepared under the same pair go; other computer names stay.
    v.splitRow(5, "S", "2024-03-01 10:00:00", "2024-03-01 11:00:00", "1", "PC1");
    v.splitRow(6, "S", "2024-03-01 10:00:00", "2024-03-01 11:00:00", "1", "PC1_HPR1");

    // 16:30 and 17:30 in the period (180), 18:30 standard (120).
    QCOMPARE(GetItemMoney("S", "2024-03-01 16:30:00", "2024-03-01 19:30:00", m("3"), 1), m("300"));
    db::RecordSet rows = v.splitRows("PC1");
    QCOMPARE(rows.size(), 1);
    const db::Row& r = rows.first();
    // GetItemMoney replaces the prepared rows of this pair by a single row of its own, which
    // belongs to no working line and so has OrderID 0.
    QCOMPARE(r.toInt("OrderID"), 0);
    QCOMPARE(r.text("PriceID"), QString("S"));
    QCOMPARE(r.money("ItemMoney"), m("300"));
    QCOMPARE(r.money("ItemNum"), Money());
    // The slot holds just the part priced by a period. The unit at the standard price appears only
    // in the row's total of 300.
    QCOMPARE(slots3(r), QString("%1/2/180").arg(day));
    QCOMPARE(v.splitRows("PC1_HPR1").size(), 1);

    // A fraction: no half price on the split's sum; the fractional unit
    // outside every period carries it inside the split.
    QCOMPARE(GetItemMoney("S", "2024-03-01 17:30:00", "2024-03-01 19:30:00", m("1.5"), 1), m("170"));
    // A reversal is the negative of the split.
    QCOMPARE(GetItemMoney("S", "2024-03-01 16:30:00", "2024-03-01 19:30:00", m("-3"), 1), m("-300"));

    // The unit item cuts 30-minute units: 17:00, 17:30 and 18:00 (both ends
    // of the period count) are all in the period, 3 units for 250.
    QCOMPARE(GetItemMoney("S", "2024-03-01 17:00:00", "2024-03-01 19:00:00", m("3"), 1, "L"), m("250"));
    QCOMPARE(v.splitRows("PC1").first().text("PriceID"), QString("L"));
}

// The four calls fail one condition each: the item forbids the split, it has no period prices, the
// flag is 0, or the end time is empty. The standard price is then 2 x 120 + 70 = 310.
void TestPricing::splitNotAttempted()
{
    QFETCH(QString, engine);
    Venue v(engine);
    SaveSystemSetup("cz", "czOrder", "2");
    v.price("OFF", "120", "70", "60", 0);
    v.price("BARE", "120", "70", "60", 1); // no time-period price row
    // Equal start and end times cover the whole day, so the time of day cannot be what keeps the
    // period prices out.
    const int day = v.period("00:00:00", "00:00:00", 1);
    v.standardTiers(day, "OFF");
    v.splitRow(1, "X", "2024-03-01 10:00:00", "2024-03-01 11:00:00", "1", "PC1");
    const QString s = "2024-03-01 10:00:00", e = "2024-03-01 13:00:00";
    QCOMPARE(GetItemMoney("OFF", s, e, m("2.5"), 1), m("310"));
    QCOMPARE(GetItemMoney("BARE", s, e, m("2.5"), 1), m("310"));
    QCOMPARE(GetItemMoney("OFF", s, e, m("2.5"), 0), m("310"));
    QCOMPARE(GetItemMoney("OFF", s, "", m("2.5"), 1), m("310"));
    // None of them touched the workstation's split rows.
    const db::RecordSet rows = v.splitRows("PC1");
    // An attempted split would have replaced this row, as itemMoneyBySplit shows; finding it
    // intact proves that the check comes first.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().toInt("OrderID"), 1);
    QCOMPARE(rows.first().money("ItemNum"), m("1"));
}

void TestPricing::periodsWithoutTimes()
{
    // An item whose period prices belong only to periods without times of
    // day: its units fall into no period and take the standard price.
    QFETCH(QString, engine);
    Venue v(engine);
    SaveSystemSetup("cz", "czOrder", "2");
    v.price("S", "120", "70", "60");
    // One missing time is enough to rule the period out, even though the end is set.
    // GetPriceTimeLen treats such periods differently, see priceTimeLen.
    v.standardTiers(v.period("", "18:00:00", 1), "S");
    QCOMPARE(GetItemMoney("S", "2024-03-01 10:00:00", "2024-03-01 13:00:00", m("2.5"), 1), m("310"));
}

// Calls the split directly on prepared lines. Units are counted across the lines of the item, so a
// line's price depends on the ones that start before it.
void TestPricing::splitWritesEveryLine()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.price("S", "120", "70", "60");
    const int day = v.period("10:00:00", "18:00:00", 1);
    v.standardTiers(day, "S");
    // Written out of order: the split takes them by start time.
    v.splitRow(12, "S", "2024-03-01 11:00:00", "2024-03-01 12:00:00", "1", "PC1");
    v.splitRow(11, "S", "2024-03-01 10:00:00", "2024-03-01 12:00:00", "2", "PC1");
    v.splitRow(13, "S", "2024-03-01 10:00:00", "2024-03-01 12:00:00", "0", "PC1");
    // The 7 is a marker: if the split rewrote this line, the value would be gone.
    v.db().exec("UPDATE OrderTemp_MT SET ItemMoney = 7 WHERE OrderID = 13");
    v.splitRow(14, "S", "2024-03-01 10:00:00", "2024-03-01 12:00:00", "2", "PC1", "C02");

    SplitMultiTimeMoney("S", "PC1");

    // Keyed by OrderID because the rows were deliberately written in another order than they are
    // priced.
    QHash<int, db::Row> byOrder;
    for (const db::Row& r : v.db().query("SELECT * FROM OrderTemp_MT")) byOrder.insert(int(r.toInt("OrderID")), r);
    QCOMPARE(byOrder[11].money("ItemMoney"), m("180"));
    QCOMPARE(slots3(byOrder[11]), QString("%1/2/180").arg(day));
    QCOMPARE(byOrder[12].money("ItemMoney"), m("70"));
    QCOMPARE(slots3(byOrder[12]), QString("%1/1/70").arg(day));
    for (int id : {11, 12}) {
        // Both quantities are back at 0 once the units have been distributed.
        QCOMPARE(byOrder[id].money("ItemNum"), Money());
        QCOMPARE(byOrder[id].money("ItemNumMT"), Money());
    }
    // A line without quantity and another cashier's line are not touched.
    QCOMPARE(byOrder[13].money("ItemMoney"), m("7"));
    QVERIFY(byOrder[13].isNull("MTID_1"));
    QCOMPARE(byOrder[14].money("ItemNum"), m("2"));
    QCOMPARE(byOrder[14].money("ItemMoney"), Money());
}

void TestPricing::splitReadsPeriodsFromTheTables()
{
    QFETCH(QString, engine);
    Venue v(engine);
    SaveSystemSetup("cz", "czOrder", "2");
    v.price("S", "120", "70", "60");
    // Precedence by Tno: "late" (Tno 2) overlaps "day" (Tno 1) from 16:00.
    const int day = v.period("10:00:00", "18:00:00", 1, ",1,2,3,4,5,", "2024-03-01", "2024-03-31");
    // The suffix 次日, "next day", goes with an end time that is earlier than the start: the period
    // runs past midnight to 02:00.
    const int late = v.period("16:00:00", "02:00:00", 2, ",5,6,/次日");
    // It has no end date and no weekdays, so it applies on any day from 1 April on.
    const int spring = v.period("00:00:00", "00:00:00", 3, {}, "2024-04-01");
    v.tier(day, "S", "1", "100", 60);
    v.tier(late, "S", "1", "90", 30); // late units are 30 minutes
    v.tier(late, "S", "2", "150");
    v.tier(spring, "S", "1", "50");

    // Friday 2024-03-01 from 17:30: 17:30 in "day" (60 minutes), then
    // 18:30, 19:00 and 19:30 in "late" (30 minutes each).
    v.splitRow(1, "S", "2024-03-01 17:30:00", "2024-03-01 21:00:00", "4", "PC1");
    // Monday 2024-04-01: "day" is over and "spring" has begun.
    v.splitRow(2, "S", "2024-04-01 11:00:00", "2024-04-01 12:00:00", "1", "PC1");
    SplitMultiTimeMoney("S", "PC1");

    const db::RecordSet rows = v.splitRows("PC1");
    // "late": 3 units are 150 + 75; the line's 100 + 225.
    QCOMPARE(slots3(rows.at(0)), QString("%1/1/100 %2/3/225").arg(day).arg(late));
    QCOMPARE(rows.at(0).money("ItemMoney"), m("325"));
    QCOMPARE(slots3(rows.at(1)), QString("%1/1/50").arg(spring));
    QCOMPARE(rows.at(1).money("ItemMoney"), m("50"));
}

// The length of a unit comes from the one-unit tier of the period that applies at the given time.
// Otherwise the item's HourNum is used, and 0 is returned if that is empty or the item is unknown.
void TestPricing::priceTimeLen()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.price("S", "120", nullptr, "60");
    v.price("Z", "10");
    const int night = v.period("22:00:00", "06:00:00", 1, ",5,/次日");
    v.tier(night, "S", "1", "90", 40);
    v.tier(night, "S", "2", "150", 20); // not a one-unit tier
    QCOMPARE(GetPriceTimeLen("S", "2024-03-01 23:00:00"), m("40"));
    // 2 March 2024 is a Saturday, and the period covers weekday 5 alone, so the item's own 60
    // minutes apply.
    QCOMPARE(GetPriceTimeLen("S", "2024-03-02 23:00:00"), m("60"));
    QCOMPARE(GetPriceTimeLen("Z", "2024-03-01 23:00:00"), Money());
    QCOMPARE(GetPriceTimeLen("missing", "2024-03-01 23:00:00"), Money());
    // A period without its times of day stands from the present moment to
    // the same moment: the whole day.
    const int open = v.db().exec("INSERT INTO Multi_Times (Tno) VALUES (0)");
    QCOMPARE(open, 1);
    v.tier(int(v.db().lastInsertId()), "Z", "1", "5", 25);
    // Item Z gave 0 earlier because no period had a price for it; now the open period supplies 25
    // minutes.
    QCOMPARE(GetPriceTimeLen("Z", "2024-03-02 12:00:00"), m("25"));
}

void TestPricing::roomFeeUnitsLeft_data()
{
    // The result is what remains of the cap, never below 0 and never more than the quantity asked
    // for. A cap of 0 means unlimited.
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("cap");
    QTest::addColumn<QString>("counted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no cap") << "3" << "0" << "5" << "3";
    QTest::newRow("cap 2, none counted") << "3" << "2" << "0" << "2";
    QTest::newRow("cap 2, one counted") << "3" << "2" << "1" << "1";
    QTest::newRow("cap 2, two counted") << "3" << "2" << "2" << "0";
    QTest::newRow("cap 2, more counted") << "3" << "2" << "3" << "0";
    // The cap leaves 5 - 1 = 4 units, more than the 2 wanted, so the quantity decides.
    QTest::newRow("cap 5, one counted, 2 wanted") << "2" << "5" << "1" << "2";
    QTest::newRow("cap 2, half counted") << "3" << "2" << "0.5" << "1.5";
}

void TestPricing::roomFeeUnitsLeft()
{
    QFETCH(QString, quantity);
    QFETCH(QString, cap);
    QFETCH(QString, counted);
    QFETCH(QString, expected);
    QCOMPARE(RoomFeeUnitsLeft(m(quantity), m(cap), m(counted)).toString(), expected);
}

// Lines are added step by step and the remaining units are asked for again after each, so the
// order of the checks matters.
void TestPricing::roomFeeCap()
{
    QFETCH(QString, engine);
    Venue v(engine);
    auto& d = v.db();
    d.exec("INSERT INTO HouseTypes (HouseType) VALUES ('VIP')");
    d.exec("INSERT INTO Houses (HouseCode, HouseType) VALUES ('R1', 'VIP')");
    // PayNum is the cap. HeBingBL tells separate room-fee lines (0 or null) from fees merged into
    // the service line (1), and a query sees rows of the kind it asks for.
    d.exec("INSERT INTO HouseType_Prices (HouseType, ItemPriceID, TypePriceID, PayNum, HeBingBL)"
           " VALUES ('VIP', 'S', 'RF', 2, NULL), ('VIP', 'M', 'RF', 2, 1), ('VIP', 'Z', 'RF', 0, 0),"
           " ('VIP', 'N', 'RF', NULL, 0)");
    // Adds a line for tag A01 in room R1. The text in helpStr names the service that a separate
    // room fee belongs to.
    auto line = [&](const QString& user, const QString& item, const char* num, const char* freeNum,
                    const QString& helpStr, const char* houseNum) {
        d.exec("INSERT INTO OrderTemp (UserCode, HandCode, HouseCode, PriceId, ItemNum, FreeNum, HelpStr,"
               " HousePrice_Num) VALUES (?, 'A01', 'R1', ?, ?, ?, ?, ?)",
               {user, item, money(num), money(freeNum), helpStr, money(houseNum)});
    };

    // No cap: rows of the other kind, cap 0 or null, unknown room or item.
    QCOMPARE(GetHouseTypeFreeNum("A01", "R1", "S", m("3"), 1), m("3"));
    QCOMPARE(GetHouseTypeFreeNum("A01", "R1", "M", m("3"), 0), m("3"));
    QCOMPARE(GetHouseTypeFreeNum("A01", "R1", "Z", m("3"), 0), m("3"));
    QCOMPARE(GetHouseTypeFreeNum("A01", "R1", "N", m("3"), 0), m("3"));
    QCOMPARE(GetHouseTypeFreeNum("A01", "R9", "S", m("3"), 0), m("3"));

    // Separate room-fee lines (HeBingBL null counts as 0): charged and free
    // units count; another cashier's lines do not.
    QCOMPARE(GetHouseTypeFreeNum("A01", "R1", "S", m("3"), 0), m("2"));
    // These 2 units would use up the whole cap if lines of other cashiers counted.
    line("C02", "RF", "2", nullptr, "房费(S)", nullptr);
    QCOMPARE(GetHouseTypeFreeNum("A01", "R1", "S", m("3"), 0), m("2"));
    line("C01", "RF", "0.5", nullptr, "房费(S)", nullptr);
    // 2 - 0.5 leaves 1.5. The lower-case room code must find the same room.
    QCOMPARE(GetHouseTypeFreeNum("A01", "r1", "S", m("3"), 0), m("1.5"));
    // 0.5 charged plus 1 free, together with the earlier 0.5, reach the cap of 2 and leave
    // nothing.
    line("C01", "RF", "0.5", "1", "房费(S)", nullptr);
    QCOMPARE(GetHouseTypeFreeNum("A01", "R1", "S", m("3"), 0), Money());

    // Merged fees count HousePrice_Num on the service lines.
    line("C01", "M", "1", nullptr, QString(), "1");
    QCOMPARE(GetHouseTypeFreeNum("A01", "R1", "M", m("3"), 1), m("1"));
    line("C01", "M", "1", nullptr, QString(), "1");
    QCOMPARE(GetHouseTypeFreeNum("A01", "R1", "M", m("3"), 1), Money());
    // The count belongs to the hand tag, so another tag in the same room still has its full 2
    // units.
    QCOMPARE(GetHouseTypeFreeNum("B02", "R1", "M", m("3"), 1), m("2"));
}

QTEST_GUILESS_MAIN(TestPricing)
#include "tst_pricing.moc"
