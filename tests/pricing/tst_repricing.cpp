/*
 * Checks a full repricing of a cashier's bill: which passes run and in what order, which lines get
 * a regular price, how the totals are formed, that a second run writes nothing and that a failing
 * run leaves the tables as they were. The tests put lines straight into OrderTemp or send pending
 * orders to the bill, call CalcuOrderMoney and read the rows back. Recorder replaces the passes
 * where the order of calls matters, while snapshot() serves where the whole state must stay the
 * same. Setup has to come before a snapshot, since settings are part of it.
 */
#include "PricedVenue.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/WorkingBill.h"
#include "pricing/Repricing.h"
#include "pricing/RoomFee.h"

#include <QTest>

using pricing::CalcuOrderMoney;
using pricing::RepricingPasses;

namespace {

// The text must be plain ASCII, as it is read as Latin-1 before parsing.
Money m(const char* text) { return Money::parse(QString::fromLatin1(text)); }

const QString Cashier = TestVenue::CashierCode;

// A working line written directly. Null QVariants store NULL.
struct Line {
    // The defaults make one unpriced, unlocked unit of goods on tag A01 for the test cashier, so a
    // test names just the fields it is about.
    QString hand = QStringLiteral("A01");
    QString item = TestVenue::Goods;
    QString num = QStringLiteral("1");
    QVariant price = QVariant();      // PriceMoney
    // 1 keeps the line out of the pricing: its amounts stay as written, though it still takes part
    // in the totals.
    int locked = 0;
    QVariant houseItem = QVariant();  // HousePriceID
    QVariant houseNum = QVariant();   // HousePrice_Num
    QVariant housePrice = QVariant(); // HousePrice_Money
    QString user = TestVenue::CashierCode;
};
// Inserts the line and returns its OrderID. The total columns (ShouldMoney, RecvMoney,
// PriceRecvMoney) are not named and start as NULL, so a test can tell a total that was not written
// from a total of 0.
qint64 addLine(db::Database& d, const Line& l)
{
    // NULL must stay NULL and not become 0: in a run for one tag, a line of another tag is priced
    // if its PriceMoney is NULL but left alone if it holds an amount.
    auto money = [](const QVariant& v) { return v.isNull() ? QVariant() : Money::parse(v.toString()).toDb(); };
    // The order time is a constant, so the rows do not depend on the clock.
    d.exec("INSERT INTO OrderTemp (UserCode, HandCode, HouseCode, EmpCode, PriceId, ItemNum, PriceMoney, Money_Locked, "
           "HousePriceID, HousePrice_Num, HousePrice_Money, WorkSele, OrderTime) "
           "VALUES (?, ?, '', '', ?, ?, ?, ?, ?, ?, ?, 1, '2024-03-15 14:00:00')",
           {l.user, l.hand, l.item, Money::parse(l.num).toDb(), money(l.price), l.locked, l.houseItem, money(l.houseNum),
            money(l.housePrice)});
    // Has to be read right after the INSERT, on the same connection, before another insert
    // replaces it.
    return d.lastInsertId();
}

// Gives PriceMoney and HousePrice_Money as one text, such as "20/0" or "5/null". For a line built
// without a room amount the second part tells whether the regular pricing has gone over it: 0 if
// so, null if not.
QString amounts(db::Database& d, qint64 id)
{
    const db::Row r = d.query("SELECT PriceMoney, HousePrice_Money FROM OrderTemp WHERE OrderID = ?", {id}).first();
    auto s = [&](const char* c) { return r.isNull(c) ? QString("null") : r.money(c).toString(); };
    return s("PriceMoney") + "/" + s("HousePrice_Money");
}

// Everything a repricing may touch, as comparable text (identities of the
// scratch rows left out: they are rewritten).
QStringList snapshot(db::Database& d)
{
    QStringList out;
    // Adds one text per row, with column names, so a failed comparison shows which column differs.
    // Skipped names are compared without regard to case because PostgreSQL folds unquoted names to
    // lower case.
    auto dump = [&](const QString& sql, const QStringList& skip = {}) {
        const db::RecordSet rs = d.query(sql);
        for (const db::Row& r : rs) {
            QStringList f;
            // NULL is written as null, so a change from NULL to an empty text or to 0 shows up as
            // a difference.
            for (int i = 0; i < rs.columns().size(); ++i)
                if (!skip.contains(rs.columns().at(i), Qt::CaseInsensitive))
                    f << rs.columns().at(i) + "=" + (r.value(i).isNull() ? QString("null") : r.value(i).toString());
            out << f.join(u' ');
        }
    };
    // The sort orders matter: without them a database may return the same rows in another order,
    // and equal states would compare as different.
    dump("SELECT * FROM OrderTemp ORDER BY OrderID");
    dump("SELECT * FROM OrderTemp_Calculate ORDER BY OrderID, Source_OrderID, FreeType");
    dump("SELECT * FROM OrderTemp_MT ORDER BY UserCode, ComputerName, OrderID, StartTime", {"ID"});
    // Settings belong to the state as well, so a run that creates a missing setting counts as a
    // change. A test has to create such settings before its first snapshot.
    dump("SELECT Main_Item, Sub_Item, Item_Value FROM System_Setup ORDER BY Main_Item, Sub_Item");
    return out;
}

// Passes that only record what the pipeline asked of them.
struct Recorder {
    // One text per call, in call order; comparing it with the expected list catches missing, extra
    // and swapped calls alike.
    QStringList calls;
    // Returned by the housePack pass: true says the bill was changed and makes the run price all
    // unlocked lines, not just those of the tag.
    bool housePackAnswer = false;
    // Returned by the freePack pass: true makes the run repeat the period stage and the room-type
    // minimum.
    bool freePackAnswer = false;
    // IDs the period stage reports as priced. The regular pricing leaves these lines alone, so a
    // line listed here keeps the amount it has.
    QList<qint64> pricedByPeriod;
    // Optional hook run inside the period stage, at a moment when the regular prices are not yet
    // set.
    std::function<void(db::Database&)> atPeriodStage;

    // The lambdas capture this Recorder by pointer, so it must outlive the passes made from it.
    RepricingPasses passes()
    {
        RepricingPasses p;
        p.housePack = [this](db::Database&) { calls << "housePack"; return housePackAnswer; };
        p.pricePack = [this](db::Database&, const QString& h) { calls << "pricePack " + h; };
        // The size of the set is recorded too, which shows that locked lines are left out before
        // the stage is called.
        p.periodStage = [this](db::Database& d, const db::RecordSet& set, const pricing::PeriodStageInput& in) {
            calls << QString("periodStage %1 whole=%2 mode=%3 lines=%4")
                         .arg(in.handCode)
                         .arg(in.wholeBill)
                         .arg(in.referenceMode)
                         .arg(set.size());
            // An empty std::function throws when called, hence the check.
            if (atPeriodStage) atPeriodStage(d);
            return pricedByPeriod;
        };
        p.houseTypeLeast = [this](db::Database&) { calls << "houseTypeLeast"; };
        p.freePack = [this](db::Database&, const QString& h) { calls << "freePack " + h; return freePackAnswer; };
        p.restFee = [this](db::Database&, const QString& h) { calls << "restFee " + h; };
        // Upper case because a bill may hold A01 and a01 for one tag, and the expected list must
        // not depend on which spelling the run passes on.
        p.handLeast = [this](db::Database&, const QString& h) { calls << "handLeast " + h.toUpper(); };
        p.serviceCharge = [this](db::Database&, int mode) { calls << QString("serviceCharge %1").arg(mode); };
        return p;
    }
};

} // namespace

// Qt Test runs a slot once per row of the _data slot of the same name. Where the engine is the
// sole variable, ENGINE_DATA() supplies the rows.
class TestRepricing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void referenceMode_data();
    void referenceMode();
    void passesInOrder_data();
    void passesInOrder();
    void stagesBeforeRulesBeforeTotals_data() { ENGINE_DATA(); }
    void stagesBeforeRulesBeforeTotals();
    void regularPrices_data();
    void regularPrices();
    void totals_data() { ENGINE_DATA(); }
    void totals();
    void secondRunChangesNothing_data() { ENGINE_DATA(); }
    void secondRunChangesNothing();
    void failureLeavesBillAsItWas_data();
    void failureLeavesBillAsItWas();
};

void TestRepricing::referenceMode_data()
{
    // The setting is text: its leading number is rounded to the nearest whole number, halves going
    // to the even side, and used if it is a known mode. Otherwise mode 1 applies.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("mode");
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1") << "1" << 1;
    // A blank before the digit does not spoil the number.
    QTest::newRow("3") << " 3" << 3;
    QTest::newRow("halves to even: 2.5") << "2.5" << 2;
    QTest::newRow("halves to even: 1.5") << "1.5" << 2;
    QTest::newRow("halves to even: 0.5") << "0.5" << 0;
    QTest::newRow("nearest: 2.51") << "2.51" << 3;
    QTest::newRow("leading number") << "2:结帐时间" << 2;
    // Text without a number counts as 0, which is a mode of its own, so the default 1 is not used
    // here.
    QTest::newRow("no number") << "结帐时间" << 0;
    QTest::newRow("empty") << "" << 0;
    // The range is checked after rounding: 3.5 goes to 4, which is no mode, and so falls back to
    // 1.
    QTest::newRow("3.5 is 4, unknown: the default") << "3.5" << 1;
    QTest::newRow("unknown: the default") << "7" << 1;
    QTest::newRow("negative: the default") << "-1" << 1;
}

void TestRepricing::referenceMode()
{
    QFETCH(QString, setting);
    QFETCH(int, mode);
    QCOMPARE(pricing::ReferenceModeOf(setting), mode);
}

void TestRepricing::passesInOrder_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("hand");
    QTest::addColumn<bool>("roomPackChanged");
    QTest::addColumn<bool>("reductionsChanged");
    QTest::addColumn<bool>("emptyBill");
    QTest::addColumn<QStringList>("calls");
    // The tail shared by the runs for a tag in which the reductions changed nothing.
    const QStringList rules{"houseTypeLeast", "freePack A01", "restFee A01", "handLeast A01", "serviceCharge 0"};
    for (const QString& e : TestDb::engines()) {
        // The stage gets 3 lines although four are inserted: the locked one is left out, while the
        // A02 line is included even for tag A01, with the tag and the whole flag passed beside the
        // set.
        QTest::newRow(qPrintable(e + ": a hand tag"))
            << e << "A01" << false << false << false
            << (QStringList{"housePack", "pricePack A01", "periodStage A01 whole=0 mode=2 lines=3"} + rules);
        // Only the whole flag differs from the row above; the tag and the number of lines stay the
        // same.
        QTest::newRow(qPrintable(e + ": a hand tag, room packages changed the bill"))
            << e << "A01" << true << false << false
            << (QStringList{"housePack", "pricePack A01", "periodStage A01 whole=1 mode=2 lines=3"} + rules);
        // The lines the reductions changed are priced again, and the room-type minimum follows them.
        QTest::newRow(qPrintable(e + ": a hand tag, reductions changed lines"))
            << e << "A01" << false << true << false
            << QStringList{"housePack", "pricePack A01", "periodStage A01 whole=0 mode=2 lines=3", "houseTypeLeast",
                           "freePack A01", "periodStage A01 whole=0 mode=2 lines=3", "houseTypeLeast", "restFee A01",
                           "handLeast A01", "serviceCharge 0"};
        // Without a tag: no reductions, no rest fee, the minimum of every tag (letter case ignored).
        QTest::newRow(qPrintable(e + ": a room or a technician"))
            << e << "" << false << false << false
            << QStringList{"housePack", "pricePack ", "periodStage  whole=0 mode=2 lines=3", "houseTypeLeast",
                           "handLeast A01", "handLeast A02", "serviceCharge 0"};
        // With no unlocked line the period stage is skipped, yet the rule passes run, as they may
        // add lines of their own.
        QTest::newRow(qPrintable(e + ": nothing to price"))
            << e << "A01" << false << false << true << (QStringList{"housePack", "pricePack A01"} + rules);
    }
}

void TestRepricing::passesInOrder()
{
    QFETCH(QString, engine);
    QFETCH(QString, hand);
    QFETCH(bool, roomPackChanged);
    QFETCH(bool, reductionsChanged);
    QFETCH(bool, emptyBill);
    QFETCH(QStringList, calls);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    // This is the setting that turns up as mode=2 in the recorded calls.
    SaveSystemSetup(d, "收银", "分时段优惠标准时间", "2");
    if (!emptyBill) {
        addLine(d, {.hand = "A01"});
        // The same tag in lower case: a run without a tag must call the minimum once for both
        // spellings.
        addLine(d, {.hand = "a01"});
        addLine(d, {.hand = "A02"});
        addLine(d, {.hand = "", .locked = 1}); // a room's line, fixed
    } else {
        // The bill is not really empty: its sole line is locked, so the set to price is.
        addLine(d, {.hand = "A01", .price = "10", .locked = 1});
    }
    Recorder rec;
    rec.housePackAnswer = roomPackChanged;
    rec.freePackAnswer = reductionsChanged;
    const pricing::RepriceResult r = CalcuOrderMoney(d, hand, rec.passes());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(rec.calls, calls);
}

// The period stage sees unpriced lines, the rule passes priced ones, and the
// totals come after the last rule.
void TestRepricing::stagesBeforeRulesBeforeTotals()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    // Two goods at 10: the regular pricing must make this 20.
    const qint64 line = addLine(d, {.num = "2"});
    // Reported as priced by the period stage below, so the regular price of the massage must not
    // appear on it.
    const qint64 byPeriod = addLine(d, {.item = TestVenue::Massage});
    Recorder rec;
    rec.pricedByPeriod = {byPeriod};
    QString seenByStage, seenByRules;
    rec.atPeriodStage = [&](db::Database& c) {
        seenByStage = amounts(c, line);
        // The hook has to write the amount itself, because the recording pass merely returns the
        // ID.
        c.exec("UPDATE OrderTemp SET PriceMoney = 77 WHERE OrderID = ?", {byPeriod});
    };
    // Two of the recording passes are replaced next; those two then leave no entry in rec.calls.
    RepricingPasses p = rec.passes();
    p.houseTypeLeast = [&](db::Database& c) { seenByRules = amounts(c, line); };
    p.serviceCharge = [&](db::Database& c, int) {
        // As the service charge fixes the amount of its line.
        c.exec("UPDATE OrderTemp SET Money_Locked = 1, PriceMoney = 5 WHERE OrderID = ?", {line});
    };
    QVERIFY(CalcuOrderMoney(d, "A01", p).ok);
    // Read inside the period stage, before the regular pricing; the value checked next is read in
    // the first rule pass, after it.
    QCOMPARE(seenByStage, QString("null/null"));
    QCOMPARE(seenByRules, QString("20/0"));
    // The stage's price stays; the totals follow the last pass.
    QCOMPARE(amounts(d, byPeriod), QString("77/null"));
    QCOMPARE(Money::fromDb(d.scalar("SELECT ShouldMoney FROM OrderTemp WHERE OrderID = ?", {byPeriod})), m("77"));
    // 5 and not 20: the totals are formed after the service charge has replaced the amount.
    QCOMPARE(Money::fromDb(d.scalar("SELECT RecvMoney FROM OrderTemp WHERE OrderID = ?", {line})), m("5"));
}

void TestRepricing::regularPrices_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("hand");
    QTest::addColumn<bool>("wholeBill");
    // The massage costs 98 and the room price is 30 a unit, charged for the smaller of the line's
    // quantity and the room price's units: quantity 2 with 3 units gives 60, quantity 5 with 3
    // units gives 90, and 0 units give 0. A quantity of 0 or less gives 0/0, even over an earlier
    // amount.
    QTest::addColumn<QStringList>("expected"); // PriceMoney/HousePrice_Money of the lines of regularPrices()
    // Lines: A01 goods x2 | a01 massage x2.5 | A01 goods x0 | A01 goods x-1 | A01 massage x2 with room
    // price for 3 | A01 massage x5 with room price for 3 | A01 massage x2, room price item but 0 units |
    // A02 goods priced 5 earlier | A02 goods never priced | a room's goods priced 3 earlier | A01 fixed at 7
    const QStringList tagOnly{"20/0", "246/0", "0/0", "0/0", "196/60", "490/90", "196/0", "5/null", "10/0", "3/null", "7/null"};
    // Differs from tagOnly in two places: the amounts 5 and 3 set earlier on an A02 line and on
    // the room's line are replaced by the regular 10. The A02 line without an amount is priced in
    // both lists, and the locked 7 stays in both.
    const QStringList all{"20/0", "246/0", "0/0", "0/0", "196/60", "490/90", "196/0", "10/0", "10/0", "10/0", "7/null"};
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + ": the tag's lines")) << e << "A01" << false << tagOnly;
        // Tags are matched without regard to letter case, both in the argument and on the a01
        // line.
        QTest::newRow(qPrintable(e + ": the tag given in other letters")) << e << "a01" << false << tagOnly;
        QTest::newRow(qPrintable(e + ": no tag")) << e << "" << false << all;
        // A true answer of housePack widens the run for A01 to the same lines as a run without a
        // tag.
        QTest::newRow(qPrintable(e + ": room packages changed the bill")) << e << "A01" << true << all;
    }
}

void TestRepricing::regularPrices()
{
    QFETCH(QString, engine);
    QFETCH(QString, hand);
    QFETCH(bool, wholeBill);
    QFETCH(QStringList, expected);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    const QString room = PricedVenue::RoomFee;
    // The items of a braced list are evaluated left to right, so the lines are inserted, and their
    // IDs listed, in the order of the expected texts.
    QList<qint64> ids{
        addLine(d, {.num = "2"}),
        addLine(d, {.hand = "a01", .item = TestVenue::Massage, .num = "2.5"}),
        addLine(d, {.num = "0", .price = "10"}),
        addLine(d, {.num = "-1", .price = "-10"}),
        addLine(d, {.item = TestVenue::Massage, .num = "2", .houseItem = room, .houseNum = "3"}),
        addLine(d, {.item = TestVenue::Massage, .num = "5", .houseItem = room, .houseNum = "3"}),
        addLine(d, {.item = TestVenue::Massage, .num = "2", .houseItem = room, .houseNum = "0", .housePrice = "30"}),
        addLine(d, {.hand = "A02", .price = "5"}),
        addLine(d, {.hand = "A02"}),
        addLine(d, {.hand = "", .price = "3"}),
        addLine(d, {.num = "3", .price = "7", .locked = 1}),
    };
    // The recording passes change nothing and report no line as priced by period, so the amounts
    // read below come from the regular pricing alone.
    Recorder rec;
    rec.housePackAnswer = wholeBill;
    const pricing::RepriceResult r = CalcuOrderMoney(d, hand, rec.passes());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QStringList got;
    for (qint64 id : ids) got << amounts(d, id);
    // For lists QCOMPARE names the index of the first difference, which is the position of the
    // line in ids.
    QCOMPARE(got, expected);
}

void TestRepricing::totals()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    // Locked and without an amount: the totals must still turn its NULL into 0.
    const qint64 fixedWithoutAmount = addLine(d, {.locked = 1});
    const qint64 fixed = addLine(d, {.price = "8", .locked = 1, .houseItem = PricedVenue::RoomFee, .houseNum = "1",
                                     .housePrice = "2.5"});
    // Already priced and not of the repriced tag, so its amount stays 4, but the totals cover the
    // cashier's other tags too.
    const qint64 otherTag = addLine(d, {.hand = "A02", .price = "4"});
    // Belongs to another cashier's bill, so the run must not write to it.
    const qint64 otherCashier = addLine(d, {.price = "4", .user = TestVenue::SupervisorCode});
    // The repricing sets this back to the line's amount of 4, even though it is run for another
    // tag.
    d.exec("UPDATE OrderTemp SET RecvMoney = 1 WHERE OrderID = ?", {otherTag}); // changed at checkout
    QVERIFY(CalcuOrderMoney(d, "A01").ok);

    auto totals = [&](qint64 id) {
        const db::Row r = d.query("SELECT ShouldMoney, RecvMoney, PriceRecvMoney FROM OrderTemp WHERE OrderID = ?", {id}).first();
        auto s = [&](const char* c) { return r.isNull(c) ? QString("null") : r.money(c).toString(); };
        return s("ShouldMoney") + " " + s("RecvMoney") + " " + s("PriceRecvMoney");
    };
    // A line without an amount counts 0 everywhere, never empty.
    QCOMPARE(totals(fixedWithoutAmount), QString("0 0 0"));
    // ShouldMoney is the amount plus the room price, 8 + 2.5 = 10.5, while PriceRecvMoney holds
    // the part without the room price, 8.
    QCOMPARE(totals(fixed), QString("10.5 10.5 8"));
    QCOMPARE(totals(otherTag), QString("4 4 4"));
    QCOMPARE(totals(otherCashier), QString("null null null"));
}

// A bill of merged lines with room fees, a bed fee, fixed and generated
// lines and a grant: a second repricing writes nothing.
void TestRepricing::secondRunChangesNothing()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    // The first room fee goes onto the massage line itself, for 1 unit; the second becomes a line
    // of its own. Both use the same room item, so its period price has to reach both places.
    v.addRoomFee(TestVenue::Massage, PricedVenue::RoomFee, true, "1");
    v.addRoomFee(TestVenue::Massage, PricedVenue::RoomFee, false);
    v.addBedFee();
    // The room price is priced by period: 25 a unit all day.
    venue::addPeriodTier(d, venue::addTimePeriod(d, "00:00:00", "23:59:59"), PricedVenue::RoomFee, m("1"), m("25"));
    d.exec("UPDATE Prices SET MTPriceEnable = 1 WHERE PriceID = ?", {PricedVenue::RoomFee});
    v.addPending({.house = TestVenue::Room, .emp = "08", .price = TestVenue::Massage, .num = "2", .money = QVariant(),
                  .workSele = 1, .start = "2024-03-15 14:00:00", .end = "2024-03-15 16:00:00"});
    v.addPending({.price = TestVenue::Goods, .num = "3", .money = "25"});
    v.addPending({.hand = "A02", .price = TestVenue::Ticket, .money = QVariant()});
    // Turns the pending orders into bill lines, room fees included; the remaining lines are
    // written directly afterwards.
    mainwin::PaySelect_SendPayMoney(d, {"SELECT * FROM Center_Orders", {}}, pricing::CalcuHouseMoney);
    addLine(d, {.price = "6", .locked = 1});
    const qint64 granted = addLine(d, {.num = "1"});
    // FreeNum on the line and the grant row below belong together: both record the same 1 free
    // unit.
    d.exec("UPDATE OrderTemp SET FreeNum = 1 WHERE OrderID = ?", {granted});
    d.exec("INSERT INTO OrderTemp_Calculate (OrderID, PriceList, FreeNum, Source_OrderID, FreeType, UserCode, ModiTime) "
           "VALUES (?, ',301,', 1, 0, '门票', ?, '2024-03-15 14:00:00')",
           {granted, Cashier});

    // A run for the tag and a run for the whole bill cover different lines, so each gets a
    // baseline of its own. The first run of a pair may write, the second may not.
    for (const QString& hand : {QString("A01"), QString()}) {
        QVERIFY(CalcuOrderMoney(d, hand).ok);
        const QStringList first = snapshot(d);
        QVERIFY(CalcuOrderMoney(d, hand).ok);
        QCOMPARE(snapshot(d), first);
    }
    // The figures: the merged room price for 1 unit by its period (25), the
    // separate room-fee line for 2 units by its period (50), the bed fee for 2 beds x 2 clocks.
    const db::Row service = d.query("SELECT * FROM OrderTemp WHERE PriceId = ? AND EmpCode = '08'", {TestVenue::Massage}).first();
    // 2 units at 98 make 196, and with the merged room price of 25 the line totals 221.
    QCOMPARE(service.money("PriceMoney"), m("196"));
    QCOMPARE(service.money("HousePrice_Money"), m("25"));
    QCOMPARE(service.money("ShouldMoney"), m("221"));
    // The separate room fee is found by its label, which names the item it belongs to (101).
    QCOMPARE(Money::fromDb(d.scalar("SELECT ShouldMoney FROM OrderTemp WHERE HelpStr = ?", {"房费(101)"})), m("50"));
    // 80 over 2 beds and 2 clocks is 20 for one bed and clock.
    QCOMPARE(Money::fromDb(d.scalar("SELECT ShouldMoney FROM OrderTemp WHERE SourceID = -1")), m("80"));
    QCOMPARE(Money::fromDb(d.scalar("SELECT ShouldMoney FROM OrderTemp WHERE PriceId = ? AND UserCode = ?",
                                    {TestVenue::Ticket, Cashier})),
             m("68"));
}

void TestRepricing::failureLeavesBillAsItWas_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("failure");
    // The faults sit in a rule pass, in a statement of the service charge, in the regular pricing
    // and in the totals, so the undoing is tested at different depths of the run.
    for (const QString& e : TestDb::engines())
        for (const char* f : {"a pass throws after writing", "a statement fails", "an item has no price", "the totals fail"})
            QTest::newRow(qPrintable(e + ": " + f)) << e << QString(f);
}

void TestRepricing::failureLeavesBillAsItWas()
{
    QFETCH(QString, engine);
    QFETCH(QString, failure);
    TestDb t(engine);
    PricedVenue v(t.share());
    db::Database& d = v.db();
    v.addRoomFee(TestVenue::Massage, PricedVenue::RoomFee, true);
    v.addPending({.price = TestVenue::Goods, .money = QVariant()});
    v.addPending({.house = TestVenue::Room, .emp = "08", .price = TestVenue::Massage, .money = QVariant()});
    v.addPending({.price = TestVenue::Ticket, .money = QVariant()});
    mainwin::PaySelect_SendPayMoney(d, {"SELECT * FROM Center_Orders", {}}, pricing::CalcuHouseMoney);
    // A grant of a reduction package that is still on the books but has no
    // item on this bill: no pass touches it, only the failing ones below.
    d.exec("INSERT INTO Prices_FreePackSet (ID, Tno, FreePriceList, FreeNum) VALUES (3, 1, ',999,', 1)");
    d.exec("INSERT INTO OrderTemp_Calculate (OrderID, PriceList, FreeNum, Source_OrderID, FreeType, UserCode, ModiTime) "
           "VALUES (1, '', 1, 3, '减免套餐-3-A01', ?, '2024-03-15 14:00:00')",
           {Cashier});

    RepricingPasses p;
    if (failure == u"a pass throws after writing") {
        // Writes to two tables before it throws, so undoing just the new bill line would leave the
        // deleted grant visible in the snapshot.
        p.restFee = [](db::Database& c, const QString& h) {
            c.exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, HelpStr) VALUES (?, ?, '001', 1, '休息费1')",
                   {CurUserCode, h});
            c.exec("DELETE FROM OrderTemp_Calculate");
            throw db::DbError("rest fee failed");
        };
    } else if (failure == u"a statement fails") {
        // The first statement succeeds and the second fails. On PostgreSQL a failed statement also
        // blocks the transaction until it is rolled back, so the connection is of no use for the
        // checks below unless the run ends it.
        p.serviceCharge = [](db::Database& c, int) {
            c.exec("UPDATE OrderTemp SET Money_Locked = 1, PriceMoney = 9");
            c.exec("UPDATE NoSuchTable SET x = 1");
        };
    } else if (failure == u"an item has no price") {
        // The massage is the last line: the lines before it are priced first.
        d.exec("UPDATE Prices SET Price = NULL WHERE PriceID = ?", {TestVenue::Massage});
    } else if (d.engine() == db::Engine::Sqlite) {
        // Fires for updates that name ShouldMoney and lets others pass. ABORT undoes just the
        // failing statement and keeps the transaction open, so earlier writes have to be rolled
        // back by the run itself.
        d.exec("CREATE TRIGGER no_totals BEFORE UPDATE OF ShouldMoney ON OrderTemp "
               "BEGIN SELECT RAISE(ABORT, 'no totals'); END");
    } else {
        // PostgreSQL triggers need a separate function. It has no RETURN, since the exception
        // leaves it first.
        d.exec("CREATE FUNCTION no_totals() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
               "RAISE EXCEPTION 'no totals'; END $$");
        d.exec("CREATE TRIGGER no_totals BEFORE UPDATE OF ShouldMoney ON OrderTemp FOR EACH ROW "
               "EXECUTE FUNCTION no_totals()");
    }
    // Settings read by the run are created before the snapshot.
    GetSystemSetup(d, "收银", "分时段优惠标准时间", "1");
    const QStringList before = snapshot(d);

    const pricing::RepriceResult r = CalcuOrderMoney(d, "A01", p);
    // A failure comes back as a result and not as an exception, even if a pass threw one.
    QVERIFY(!r.ok);
    QVERIFY(!r.reason.isEmpty());
    QVERIFY(r.message().endsWith("原因：" + r.reason));
    // The run must end its transaction; left open, it would carry the half-done work into the next
    // run.
    QVERIFY(!d.inTransaction());
    QCOMPARE(snapshot(d), before);

    // The connection goes on working, and a repricing without the fault succeeds.
    if (failure == u"an item has no price") d.exec("UPDATE Prices SET Price = 98 WHERE PriceID = ?", {TestVenue::Massage});
    // PostgreSQL requires the table name in DROP TRIGGER, SQLite does not accept it.
    if (failure == u"the totals fail") d.exec("DROP TRIGGER no_totals" + QString(d.engine() == db::Engine::Sqlite ? "" : " ON OrderTemp"));
    // No passes are given here, so the faults that lived in p are gone; the two set in the
    // database were removed above.
    QVERIFY(CalcuOrderMoney(d, "A01").ok);
    // Goods 10, massage 98, its merged room fee 30 and the ticket 68 make 206.
    QCOMPARE(Money::fromDb(d.scalar("SELECT SUM(RecvMoney) FROM OrderTemp")), m("10") + m("98") + m("30") + m("68"));
}

// The class has Q_OBJECT in a .cpp file, so the output of moc is included at the end, once the
// class is defined. The guiless main starts a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestRepricing)
#include "tst_repricing.moc"
