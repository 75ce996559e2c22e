// The card check and load on the card reading dialog's grid: every refusal
// and question in its order, the rows of PayCards and the aggregate row 0.
#include "CardReadGrid.h"
#include "CardVenue.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "cards/CardLoad.h"
#include "cards/CardPayInfo.h"
#include "core/ServerTime.h"
#include "mainwin/CheckoutHandOff.h"
#include "platform/clock/WorkstationClock.h"

#include <QtTest>
#include <memory>

using namespace cards;
using cardvenue::addCard;
using cardvenue::addCardType;

namespace {

// One test's venue: the shared connection, the dialog's grid, scripted
// boxes, empty card records and no room checkout. The server's clock is
// pinned (TestDb::pinClock): the card's last day, the holder's birthday and
// the period of a limit are judged on the day of the code's own reading of
// the clock, which is then the day the rows were laid out on.
struct Fix {
    // The order of these members matters: the venue is built on the connection of t. The boxes and
    // the grid are ready before the constructor body runs, and each test starts with fresh ones.
    TestDb t;
    PricedVenue v;
    ScriptedBoxes boxes;
    CardReadGrid grid;

    explicit Fix(const QString& engine) : t(engine), v(t.share())
    {
        // These records are globals that outlive a test. Left as they were, an old card would take
        // row 1, and an old bill amount or room would set off the message to the room.
        ClearPayCards();
        CardBillMoney() = Money();
        InfoKind.clear();
        InfoHouseCode.clear();
        // Type "01" has rate 0.8 and points multiple 2, and many expected values below rest on
        // these two numbers.
        addCardType(db(), "01", "金卡", "0.8", {{"JiFen_Multiple", Money::fromInt(2).toDb()}});
        t.pinClock();
    }
    db::Database& db() { return t.db(); }
    // Loads by card number into the next free row, which is what row 0 asks for; a real row number
    // reads that row again instead, as reload() does. A card stored without a password brings no
    // prompt even though askPassWord is true by default.
    void load(const QString& cardNo, bool askPassWord = true, const QString& markers = {})
    {
        LoadCardInfo(db(), grid, 0, cardNo, {}, {}, askPassWord, markers);
    }
    // The server's present moment moved by `seconds`.
    static QString serverMoment(qint64 seconds)
    {
        // A negative number gives a past moment. It is counted from the server's clock and not the
        // test machine's, because the code under test judges by the server's time.
        return wsclock::format(wsclock::parse(QueryServerTime()).addSecs(seconds));
    }
    // Gives midnight of the day that many days away, the form in which the tests store whole days
    // such as the end day.
    static QString serverDay(qint64 days)
    {
        return wsclock::parse(QueryServerTime()).date().addDays(days).toString("yyyy-MM-dd") + " 00:00:00";
    }
};

Money m(const QString& text) { return Money::parse(text); }

} // namespace

// Each test pairs with the slot of the same name ending in _data, which lays out its rows. Nearly
// every test builds its own Fix, so the rows don't depend on one another; cardChecks, periodStart
// and pictureFit call plain functions and need no database.
class TestCardLoad : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
    void cardChecks_data();
    void cardChecks();
    void loadByChip_data() { ENGINE_DATA(); }
    void loadByChip();
    void nullFields_data() { ENGINE_DATA(); }
    void nullFields();
    void sameCardTwice_data() { ENGINE_DATA(); }
    void sameCardTwice();
    void password_data();
    void password();
    void arrears_data();
    void arrears();
    void birthday_data() { ENGINE_DATA(); }
    void birthday();
    void timesLimit_data();
    void timesLimit();
    void periodStart_data();
    void periodStart();
    void masterCard_data();
    void masterCard();
    void markersAndAggregate_data() { ENGINE_DATA(); }
    void markersAndAggregate();
    void tenCardsFull_data() { ENGINE_DATA(); }
    void tenCardsFull();
    void firstCardRules_data();
    void firstCardRules();
    void customRate_data();
    void customRate();
    void recentTopUpGift_data() { ENGINE_DATA(); }
    void recentTopUpGift();
    void items_data() { ENGINE_DATA(); }
    void items();
    void reload_data() { ENGINE_DATA(); }
    void reload();
    void roomShortfall_data() { ENGINE_DATA(); }
    void roomShortfall();
    void pictureFit_data();
    void pictureFit();
};

// A card refused for its state is not loaded; the totals are recomputed all
// the same, so the card already on the bill stays row 0.
void TestCardLoad::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value"); // days from today for EndDay, else the value
    QTest::addColumn<QString>("message"); // "" = loaded
    // Each fault is tried on its own here; which one wins when several meet is settled in
    // cardChecks.
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "lost") << "LostDate" << QVariant("2026-01-02 10:00:00") << "8002 已挂失，不可以再使用";
        TestDb::newRow(e, "paused") << "PauseTime" << QVariant("2026-01-02 10:00:00") << "8002 已暂停使用，不可以使用";
        TestDb::newRow(e, "expired yesterday") << "EndDay" << QVariant(-1) << "8002 卡有效使用期已过，不可以再使用！";
        // The end day itself still counts as valid; only the day after it is refused.
        TestDb::newRow(e, "ends today") << "EndDay" << QVariant(0) << "";
        TestDb::newRow(e, "no end day") << "EndDay" << QVariant() << "";
        TestDb::newRow(e, "not issued") << "ReplDay" << QVariant() << "8002 卡并未登记，不可以使用！";
        // An issue date that is blank text means the same as a null one: the card was never
        // registered.
        TestDb::newRow(e, "issue day blank") << "ReplDay" << QVariant("") << "8002 卡并未登记，不可以使用！";
        TestDb::newRow(e, "unknown number") << "CardNo" << QVariant("8999") << "非法卡！";
    }
}

void TestCardLoad::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    Fix f(engine);
    addCard(f.db(), "8001", "01", "100");
    if (column != "CardNo") {
        // Only a real EndDay value is a number of days and must be turned into a date. A null has
        // to stay null, as it stands for a card without an end day.
        const QVariant v = column == "EndDay" && !value.isNull() ? QVariant(Fix::serverDay(value.toInt())) : value;
        addCard(f.db(), "8002", "01", "200", "0", {{column, v}});
    }
    // The first card fills row 1, so the card under test aims at row 2 and the effect of a refusal
    // on the aggregate row can be seen.
    f.load("8001");

    if (!message.isEmpty()) f.boxes.answer(box::vbOK);
    f.load(column == "CardNo" ? value.toString() : QStringLiteral("8002"));
    if (message.isEmpty()) {
        QCOMPARE(PayCards()[2].CardNo, QStringLiteral("8002"));
        // With two cards the aggregate no longer bears a card's number but the word 多卡.
        QCOMPARE(PayCards()[0].CardNo, QStringLiteral("多卡"));
    } else {
        QCOMPARE(f.boxes.texts(), QStringList{message});
        QCOMPARE(f.boxes.last().title, QStringLiteral("提示"));
        QCOMPARE(f.boxes.last().iconOf(), int(box::vbExclamation));
        // A refusal leaves no trace: row 2 is still free, row 0 still describes the single card
        // 8001, and the entry stays on row 2 for another try.
        QVERIFY(PayCards()[2].isFree());
        QCOMPARE(PayCards()[0].CardNo, QStringLiteral("8001"));
        QCOMPARE(f.grid.entryRow, 2);
    }
    VERIFY_BOXES(f.boxes);
}

// Several faults at once and the calendar's edges, on a given day.
void TestCardLoad::cardChecks_data()
{
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("endDay");
    QTest::addColumn<QString>("birthday");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("isBirthday");
    // The first three rows fix the order of the refusals: lost comes before expired, paused before
    // not registered, and expired before not registered. Only the first fault found is reported.
    QTest::newRow("lost and expired") << "2026-12-12" << "lost" << "2026-01-01" << "" << "8002 已挂失，不可以再使用" << false;
    QTest::newRow("paused and not registered") << "2026-12-12" << "paused,unregistered" << "" << ""
                                               << "8002 已暂停使用，不可以使用" << false;
    QTest::newRow("expired and not registered") << "2026-12-12" << "unregistered" << "2026-12-11" << ""
                                                << "8002 卡有效使用期已过，不可以再使用！" << false;
    QTest::newRow("last day, over a year's end") << "2026-12-31" << "" << "2026-12-31" << "" << "" << false;
    QTest::newRow("the day after, over a year's end") << "2027-01-01" << "" << "2026-12-31" << ""
                                                      << "8002 卡有效使用期已过，不可以再使用！" << false;
    // Month and day must both match, so a holder born on 29 February gets no greeting on the 28th
    // of a common year.
    QTest::newRow("a leap day's birthday in a common year") << "2027-02-28" << "" << "" << "2000-02-29" << "" << false;
    QTest::newRow("a leap day's birthday in a leap year") << "2028-02-29" << "" << "" << "2000-02-29" << "" << true;
}

void TestCardLoad::cardChecks()
{
    QFETCH(QString, today);
    QFETCH(QString, faults);
    QFETCH(QString, endDay);
    QFETCH(QString, birthday);
    QFETCH(QString, refusal);
    QFETCH(bool, isBirthday);
    // An empty text gives an invalid QDate, and that is how the facts say that a card has no end
    // day or no birthday.
    const auto day = [](const QString& s) { return QDate::fromString(s, "yyyy-MM-dd"); };
    CardFacts card;
    card.cardNo = "8002";
    card.lost = faults.contains("lost");
    card.paused = faults.contains("paused");
    card.registered = !faults.contains("unregistered");
    card.endDay = day(endDay);
    card.birthday = day(birthday);
    // CheckCard gets the day as an argument and reads no clock, so edges such as a year's end can
    // be tested on fixed dates.
    const CardCheck check = CheckCard(card, day(today));
    QCOMPARE(check.refusal, refusal);
    QCOMPARE(check.birthday, isBirthday);
}

void TestCardLoad::loadByChip()
{
    QFETCH(QString, engine);
    Fix f(engine);
    addCard(f.db(), "8001", "01", "300.5", "20", {{"JiFen", m("12").toDb()}, {"LockMoney", m("40").toDb()}});
    // The length is given because the picture is binary; the first byte lies outside ASCII and
    // would show any detour through text.
    f.db().exec("INSERT INTO Cards_Photo (CardNo, Photo) VALUES (?, ?)", {"8001", QByteArray("\x89PNG-bytes", 10)});
    f.boxes.answer(box::vbOK);
    // The number is left empty and the chip identifier takes its place; the card's number in row 1
    // can then only have come from the database.
    LoadCardInfo(f.db(), f.grid, 0, {}, "CHIP-8001", {}, true, {});

    // The pre-authorised 40 is announced but doesn't stop the load, and the balance stays at the
    // full 300.5.
    QCOMPARE(f.boxes.texts(), QStringList{"请注意，该卡有预授权金额：40"});
    const CardPayInfo& row = PayCards()[1];
    QCOMPARE(row.CardNo, QStringLiteral("8001"));
    QCOMPARE(row.CardName, QStringLiteral("金卡"));
    QCOMPARE(row.RemainNum, m("300.5"));
    QCOMPARE(row.BrokeRate, m("0.8"));
    QCOMPARE(row.JiFen_Multiple, m("2"));
    QCOMPARE(f.grid.cells[1][CellCardNo], QStringLiteral("8001"));
    QCOMPARE(f.grid.cells[1][CellRemainNum], QStringLiteral("300.5"));
    QCOMPARE(f.grid.cells[1][CellLockMoney], QStringLiteral("40"));
    QCOMPARE(f.grid.cells[1][CellBrokeRate], QStringLiteral("0.8"));
    // The totals follow the columns: 1 is the balance and 3 the points, while 2, checked in a
    // later test, is the gift money.
    QCOMPARE(f.grid.totals[1], QStringLiteral("300.5"));
    QCOMPARE(f.grid.totals[3], QStringLiteral("12"));
    QVERIFY(f.grid.rowButtons[1]);
    QVERIFY(!f.grid.itemButtons[1]);
    QCOMPARE(f.grid.entryRow, 2);
    QCOMPARE(f.grid.photoRow, 1);
    QCOMPARE(f.grid.photos[1], QByteArray("\x89PNG-bytes", 10));
    // With a single card the aggregate takes over that card's own number and type.
    QCOMPARE(PayCards()[0].CardNo, QStringLiteral("8001"));
    QCOMPARE(PayCards()[0].CardType, QStringLiteral("01"));

    // A negative pre-authorised amount is none, silently; an empty chip
    // identifier matches no card, even one whose chip is blank.
    addCard(f.db(), "8002", "01", "10", "0", {{"LockMoney", m("-5").toDb()}, {"IDCardNo", ""}});
    f.load("8002");
    QCOMPARE(PayCards()[2].LockMoney, Money());
    // The second card has no picture, so the photo row goes back to 0 and the first card's photo
    // isn't shown for it.
    QCOMPARE(f.grid.photoRow, 0);
    f.boxes.answer(box::vbOK);
    LoadCardInfo(f.db(), f.grid, 0, {}, "  ", {}, true, {});
    QCOMPARE(f.boxes.texts().last(), QStringLiteral("非法卡！"));
    QVERIFY(PayCards()[3].isFree());
    VERIFY_BOXES(f.boxes);
}

// Nulls in the card and its type: no balance, points or pre-authorised
// amount is 0, no end day is no expiry, the type's rate is 1 and its
// multiples and flags are off. A type that is gone leaves the row's own.
void TestCardLoad::nullFields()
{
    QFETCH(QString, engine);
    Fix f(engine);
    // Only the type code is filled in, so the rate and the flags come out as they do for a type
    // that was never set up.
    f.db().exec("INSERT INTO CardTypes (CardType, CardName) VALUES ('09', NULL)");
    const QVariantMap nulls{{"RemainNum", QVariant()}, {"GiftMoney", QVariant()}, {"JiFen", QVariant()},
                            {"LockMoney", QVariant()}, {"EndDay", QVariant()}};
    addCard(f.db(), "8001", "09", "0", "0", nulls);
    // No type "99" exists, and the card must load all the same.
    addCard(f.db(), "8002", "99", "5");
    f.load("8001");
    f.load("8002");
    const CardPayInfo& row = PayCards()[1];
    QCOMPARE(row.RemainNum, Money());
    QCOMPARE(row.GiftMoney, Money());
    QCOMPARE(row.JiFen, Money());
    QCOMPARE(row.BrokeRate, Money::fromInt(1));
    QCOMPARE(row.JiFen_Multiple, Money());
    QCOMPARE(row.GiftMoneyPayRate, Money());
    QVERIFY(!row.BrokeDisabled_CardPay && !row.NoBrokeBL);
    QCOMPARE(f.grid.cells[1][CellRemainNum], QStringLiteral("0"));
    QCOMPARE(f.grid.cells[1][CellCardName], QString());
    QCOMPARE(PayCards()[2].CardNo, QStringLiteral("8002"));
    QCOMPARE(PayCards()[2].BrokeRate, Money::fromInt(1));
    // The null balance counts as 0 in the total: 0 + 5 is 5.
    QCOMPARE(f.grid.totals[1], QStringLiteral("5"));
    VERIFY_BOXES(f.boxes);
}

void TestCardLoad::sameCardTwice()
{
    QFETCH(QString, engine);
    Fix f(engine);
    addCard(f.db(), "A8001", "01", "100", "0", {{"PassWord", "abc"}});
    // One password is queued for two loads. The second load must stop at the duplicate check
    // before it gets as far as asking, which the prompt count confirms.
    f.grid.passwords << "abc";
    f.load("A8001");
    // Typed in another letter case it is still the same card; no password asked.
    f.boxes.answer(box::vbOK);
    f.load("a8001");
    QCOMPARE(f.boxes.texts(), QStringList{"同一张卡不可以同时使用两次或以上"});
    QCOMPARE(f.boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(f.boxes.last().title, CardReadGrid::Caption);
    QCOMPARE(f.grid.prompts.size(), 1);
    QVERIFY(PayCards()[2].isFree());
    VERIFY_BOXES(f.boxes);
}

void TestCardLoad::password_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("ask");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("loaded");
    const QString wrong = "密码错，请重新输入";
    for (const QString& e : TestDb::engines()) {
        // The stored password has a capital letter and a space; the next row shows that "ab 1" is
        // wrong, so letter case matters.
        TestDb::newRow(e, "right") << true << QStringList{"Ab 1"} << QStringList{} << true;
        TestDb::newRow(e, "wrong, then right") << true << QStringList{"ab 1", "Ab 1"} << QStringList{wrong} << true;
        // An empty answer stands for the cancelled prompt: the load ends with no message.
        TestDb::newRow(e, "cancelled") << true << QStringList{""} << QStringList{} << false;
        TestDb::newRow(e, "wrong, then cancelled") << true << QStringList{"x", ""} << QStringList{wrong} << false;
        // The third wrong entry brings its own message and then the closing one, so three prompts
        // lead to four boxes.
        TestDb::newRow(e, "three wrong") << true << QStringList{"a", "b", "c"}
                                          << QStringList{wrong, wrong, wrong, "输入错误已超过三次!"} << false;
        TestDb::newRow(e, "not asked") << false << QStringList{} << QStringList{} << true;
    }
}

void TestCardLoad::password()
{
    QFETCH(QString, engine);
    QFETCH(bool, ask);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, messages);
    QFETCH(bool, loaded);
    Fix f(engine);
    addCard(f.db(), "8001", "01", "100", "0", {{"PassWord", "Ab 1"}});
    for (const QString& a : answers) f.grid.passwords << a;
    for (int i = 0; i < messages.size(); ++i) f.boxes.answer(box::vbOK);
    f.load("8001", ask);

    // Each queued answer must have been asked for exactly once; a further prompt after the third
    // mistake would show here.
    QCOMPARE(f.grid.prompts.size(), answers.size());
    if (!answers.isEmpty()) QCOMPARE(f.grid.prompts.first(), QStringLiteral("请输入密码:"));
    QCOMPARE(f.boxes.texts(), messages);
    if (!messages.isEmpty()) QCOMPARE(f.boxes.shown().first().iconOf(), int(box::vbCritical));
    QCOMPARE(!PayCards()[1].isFree(), loaded);
    // When the first card fails, nothing else is on the bill, so the aggregate row is empty too.
    QCOMPARE(PayCards()[0].CardNo.isEmpty(), !loaded);
    VERIFY_BOXES(f.boxes);
}

// Open arrears, even of 0, are asked about; collected ones are not.
void TestCardLoad::arrears_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("open");      // amounts of open rows
    QTest::addColumn<QString>("question");      // "" = none
    QTest::addColumn<int>("answer");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "none open") << QStringList{} << "" << 0;
        TestDb::newRow(e, "two open, go on") << QStringList{"30", "12.5"} << "该卡还有欠款42.5 元 未缴，是否继续使用？"
                                              << int(box::vbYes);
        TestDb::newRow(e, "refused") << QStringList{"30"} << "该卡还有欠款30 元 未缴，是否继续使用？" << int(box::vbNo);
        TestDb::newRow(e, "open row of 0") << QStringList{"0"} << "该卡还有欠款0 元 未缴，是否继续使用？" << int(box::vbYes);
    }
}

void TestCardLoad::arrears()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, open);
    QFETCH(QString, question);
    QFETCH(int, answer);
    Fix f(engine);
    addCard(f.db(), "8001", "01", "100");
    // This row has a receipt time and so counts as collected. Its 99 would show at once in the
    // questions below, where 30 and 12.5 must give 42.5.
    f.db().exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, QianKuanMoney, RecvTime, RecvUser) "
                "VALUES ('8001', '充值', 99, '2026-01-01 10:00:00', '101')");
    // These rows have no receipt time, which makes them open.
    for (const QString& amount : open)
        f.db().exec("INSERT INTO Card_AC_QianKuan (CardNo, OptType, QianKuanMoney) VALUES ('8001', '充值', ?)",
                    {Money::parse(amount).toDb()});
    if (!question.isEmpty()) f.boxes.answer(answer);
    f.load("8001");
    QCOMPARE(f.boxes.texts(), question.isEmpty() ? QStringList{} : QStringList{question});
    if (!question.isEmpty()) {
        QCOMPARE(f.boxes.last().buttonSetOf(), int(box::vbYesNo));
        // Button 0 is the first one, so Yes is the default here, unlike the question about a
        // used-up limit, where it is No.
        QCOMPARE(f.boxes.last().defaultButton(), 0);
    }
    // The rows without a question carry the answer 0, which differs from vbNo, so they count as
    // loaded.
    QCOMPARE(PayCards()[1].isFree(), answer == box::vbNo);
    VERIFY_BOXES(f.boxes);
}

void TestCardLoad::birthday()
{
    QFETCH(QString, engine);
    Fix f(engine);
    const QDate today = wsclock::parse(QueryServerTime()).date();
    // 1990 isn't a leap year, so 29 February would give an invalid date; the 28th keeps the insert
    // valid until the skip below is reached.
    const QString born = QDate(1990, today.month(), today.day() == 29 && today.month() == 2 ? 28 : today.day())
                             .toString("yyyy-MM-dd") + " 00:00:00";
    addCard(f.db(), "8001", "01", "100", "0", {{"Birthday", born}});
    addCard(f.db(), "8002", "01", "100", "0", {{"Birthday", "1990-01-01 00:00:00"}});
    if (today.month() == 2 && today.day() == 29) QSKIP("no birthday falls on a leap day here");
    if (today.month() == 1 && today.day() == 1) QSKIP("the other card's birthday is today");
    f.boxes.answer(box::vbOK);
    // Only one box is answered for the two cards, so a greeting for the second card as well would
    // not go unnoticed.
    f.load("8001");
    f.load("8002");
    // The greeting names month and day only; the year of birth plays no part in the match.
    QCOMPARE(f.boxes.texts(), QStringList{"当天(" + today.toString("MM-dd") + ")为该持卡人的生日"});
    QCOMPARE(f.boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(PayCards()[0].CardNo, QStringLiteral("多卡"));
    VERIFY_BOXES(f.boxes);
}

// Limit "2,1": one use a week. A bill with exactly one movement of the card
// is a use; one with two movements is not; remote uses less their
// cancellations count.
void TestCardLoad::timesLimit_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("roles");      // TimesLimitRole
    QTest::addColumn<QStringList>("history"); // "bill:<id>" or a remote BillCode, all this week
    QTest::addColumn<QList<int>>("answers");  // box answers
    QTest::addColumn<QStringList>("supervisors");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("loaded");
    const QString said = "卡(8001)在本周已消费了1次，";
    const QString ask = said + "是否要授权继续消费？";
    const QString sup = QString::number(TestVenue::SupervisorRole);
    const QString cas = QString::number(TestVenue::CashierRole);
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no use yet") << "" << QStringList{} << QList<int>{} << QStringList{} << QStringList{} << true;
        // Both movements belong to bill 7. Counting rows would give two uses, but only bills with
        // exactly one movement count, so the result is 0.
        TestDb::newRow(e, "bill with two movements") << "" << QStringList{"bill:7", "bill:7"} << QList<int>{}
                                                    << QStringList{} << QStringList{} << true;
        // One remote use less two cancellations is -1, which is below the limit of 1, so no
        // question is asked.
        TestDb::newRow(e, "remote use cancelled") << "" << QStringList{"远程消费撤消", "远程消费", "远程消费撤消"}
                                                 << QList<int>{} << QStringList{} << QStringList{} << true;
        // With no role set for the limit there is nobody to ask, so the box only informs and the
        // card is refused.
        TestDb::newRow(e, "one bill, nobody may authorise")
            << "" << QStringList{"bill:7"} << QList<int>{box::vbOK} << QStringList{} << QStringList{said + "不允许再消费"}
            << false;
        TestDb::newRow(e, "remote use, declined") << sup << QStringList{"远程消费"} << QList<int>{box::vbNo}
                                                 << QStringList{} << QStringList{ask} << false;
        // The cashier already holds the required role, so a Yes is enough and the supervisor
        // dialog isn't opened.
        TestDb::newRow(e, "cashier's own role") << cas << QStringList{"bill:7"} << QList<int>{box::vbYes}
                                               << QStringList{} << QStringList{ask} << true;
        TestDb::newRow(e, "supervisor confirms") << sup << QStringList{"bill:7"} << QList<int>{box::vbYes}
                                                << QStringList{TestVenue::SupervisorCode} << QStringList{ask} << true;
        TestDb::newRow(e, "supervisor dialog cancelled") << sup << QStringList{"bill:7"} << QList<int>{box::vbYes}
                                                        << QStringList{""} << QStringList{ask} << false;
        // Yes only leads to the supervisor dialog; the person named there must hold the role too,
        // and a cashier does not. The second box reports this and the card stays off the bill.
        TestDb::newRow(e, "confirmed without the right")
            << sup << QStringList{"bill:7"} << QList<int>{box::vbYes, box::vbOK} << QStringList{TestVenue::CashierCode}
            << QStringList{ask, "你无确认的权限"} << false;
    }
}

void TestCardLoad::timesLimit()
{
    QFETCH(QString, engine);
    QFETCH(QString, roles);
    QFETCH(QStringList, history);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, supervisors);
    QFETCH(QStringList, messages);
    QFETCH(bool, loaded);
    Fix f(engine);
    addCardType(f.db(), "02", "次卡", "1", {{"TimesLimit", "2,1"}, {"TimesLimitRole", roles}});
    addCard(f.db(), "8001", "02", "100");
    // A use before this week never counts.
    f.db().exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, RecvTime) VALUES ('8001', 3, 'B3', ?)",
                {Fix::serverDay(-8)});
    for (const QString& h : history) {
        // A history entry like "bill:7" becomes bill id 7 with code "B7"; any other entry is a
        // remote movement with bill id 0 and its text as the code.
        const bool bill = h.startsWith("bill:");
        f.db().exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, RecvTime) VALUES ('8001', ?, ?, ?)",
                    {bill ? h.mid(5).toInt() : 0, bill ? "B" + h.mid(5) : h, Fix::serverMoment(-1)});
    }
    // Answers and supervisors are queued before the load, which asks for them while it runs.
    for (int a : answers) f.boxes.answer(a);
    for (const QString& s : supervisors) f.grid.supervisors << s;
    f.load("8001");
    QCOMPARE(f.boxes.texts(), messages);
    // Only the question ends with a question mark; the plain refusal has no No button to be the
    // default.
    if (!messages.isEmpty() && messages.first().endsWith("？"))
        QCOMPARE(f.boxes.shown().first().defaultButton(), 1); // No is the default
    // The supervisor dialog opens once for each queued name, and not at all when the cashier's own
    // role is enough or the question is declined.
    QCOMPARE(f.grid.affirmCalls, supervisors.size());
    QCOMPARE(!PayCards()[1].isFree(), loaded);
    VERIFY_BOXES(f.boxes);
}

void TestCardLoad::periodStart_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("dayStart");
    QTest::addColumn<QString>("start");
    QTest::newRow("day") << 1 << "2026-12-12 08:00:00" << "2026-12-12 08:00:00";
    // Weeks begin on Monday: Saturday the 12th goes back five days to the 7th. The hour at which
    // the day starts is kept and not reset to midnight.
    QTest::newRow("week from a Saturday") << 2 << "2026-12-12 08:00:00" << "2026-12-07 08:00:00";
    QTest::newRow("week from a Monday") << 2 << "2026-12-07 08:00:00" << "2026-12-07 08:00:00";
    // A Sunday closes its week, so the start lies six days back, here across the end of February.
    QTest::newRow("week from a Sunday, over the month") << 2 << "2026-03-01 10:30:00" << "2026-02-23 10:30:00";
    QTest::newRow("month") << 3 << "2026-12-12 08:00:00" << "2026-12-01 08:00:00";
    // A kind other than day, week or month has no period, and the empty text says so.
    QTest::newRow("other kind") << 4 << "2026-12-12 08:00:00" << "";
}

void TestCardLoad::periodStart()
{
    QFETCH(int, kind);
    QFETCH(QString, dayStart);
    QFETCH(QString, start);
    QCOMPARE(TimesLimitPeriodStart(kind, dayStart), start);
}

// A subsidiary card: the master loads first without its password and
// keeps the subsidiary's number; the subsidiary then asks its own.
void TestCardLoad::masterCard_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("useMaster");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "master accepted") << true;
        TestDb::newRow(e, "master declined") << false;
    }
}

void TestCardLoad::masterCard()
{
    QFETCH(QString, engine);
    QFETCH(bool, useMaster);
    Fix f(engine);
    const QDate today = wsclock::parse(QueryServerTime()).date();
    const QString born = QDate(1980, today.month(), today.month() == 2 && today.day() == 29 ? 28 : today.day())
                             .toString("yyyy-MM-dd") + " 00:00:00";
    // The master has a password and a birthday of its own, so a prompt or a greeting for it would
    // show up in the counts below.
    addCard(f.db(), "9000", "01", "500", "0", {{"PassWord", "boss"}, {"Birthday", born}});
    addCard(f.db(), "9001", "01", "0", "0", {{"PassWord", "sub"}, {"BossCardNo", "9000"}});
    f.boxes.answer(useMaster ? box::vbYes : box::vbNo);
    // Only the subsidiary's password is queued, because the master's must not be asked for.
    f.grid.passwords << "sub";
    f.load("9001");

    QCOMPARE(f.boxes.texts(), QStringList{"该卡已被 9000 设为附属卡，是否使用主卡？"});
    QCOMPARE(f.grid.prompts.size(), 1); // the subsidiary's own, no birthday greeting for the master
    // An accepted master takes row 1 and moves the subsidiary to row 2; if it is declined, the
    // subsidiary stands alone in row 1.
    const int sub = useMaster ? 2 : 1;
    QCOMPARE(PayCards()[sub].CardNo, QStringLiteral("9001"));
    QVERIFY(PayCards()[sub].SuppCardNo.isEmpty());
    QVERIFY(PayCards()[sub + 1].isFree());
    if (useMaster) {
        QCOMPARE(PayCards()[1].CardNo, QStringLiteral("9000"));
        // The link is kept on the master's row only; the subsidiary's own field stays empty, as
        // checked above.
        QCOMPARE(PayCards()[1].SuppCardNo, QStringLiteral("9001"));
        QCOMPARE(PayCards()[0].CardNo, QStringLiteral("多卡"));
        // The subsidiary has no money of its own, so 500 + 0 leaves the master's balance as the
        // total.
        QCOMPARE(f.grid.totals[1], QStringLiteral("500"));
    }
    VERIFY_BOXES(f.boxes);
}

// Typed-entry markers on the second card, and the aggregate: "多卡" with
// card 1's type and rate, totals of what the cells show.
void TestCardLoad::markersAndAggregate()
{
    QFETCH(QString, engine);
    Fix f(engine);
    addCardType(f.db(), "02", "银卡", "0.9", {{"JiFen_Multiple", m("3").toDb()}});
    addCard(f.db(), "8001", "01", "100", "10", {{"JiFen", m("7").toDb()}});
    addCard(f.db(), "8002", "02", "200", "20", {{"JiFen", m("50").toDb()}});
    f.load("8001");
    QCOMPARE(PayCards()[0].CardName, QStringLiteral("金卡"));
    // The markers are found even when run together, as in "NoPayNoJiFenNoBroke", and the role text
    // in front of them doesn't get in the way.
    f.load("8002", true, "InputRole1,2 NoPayNoJiFenNoBroke");

    const CardPayInfo& typed = PayCards()[2];
    // NoPay takes away the balance and the gift money, although the database holds 200 and 20.
    QCOMPARE(typed.RemainNum, Money());
    QCOMPARE(typed.GiftMoney, Money());
    // NoJiFen sets the multiple to 0 so that nothing new is earned, while the points already on
    // the card stay in the record.
    QCOMPARE(typed.JiFen, m("50"));
    QCOMPARE(typed.JiFen_Multiple, Money());
    QCOMPARE(typed.BrokeRate, Money::fromInt(1));
    QVERIFY(typed.NoBrokeBL);
    // The disabled columns show a word in place of a number, and this is what keeps them out of
    // the totals.
    for (int c : {CellRemainNum, CellGiftMoney, CellJiFen, CellBrokeRate}) QCOMPARE(f.grid.cells[2][c], QStringLiteral("禁用"));

    const CardPayInfo& all = PayCards()[0];
    QCOMPARE(all.CardNo, QStringLiteral("多卡"));
    QCOMPARE(all.CardName, QStringLiteral("多卡"));
    QCOMPARE(all.CardType, QStringLiteral("01"));
    QCOMPARE(all.RemainNum, m("100"));
    QCOMPARE(all.GiftMoney, m("10"));
    // The record of the second card still holds 50 points, but its cell shows none, so the total
    // is 7 and not 57.
    QCOMPARE(all.JiFen, m("7"));
    QCOMPARE(all.BrokeRate, m("0.8"));
    QCOMPARE(all.JiFen_Multiple, m("2"));
    QVERIFY(!all.NoBrokeBL);
    QCOMPARE(f.grid.totals[2], QStringLiteral("10"));

    // Markers are case-sensitive words.
    addCard(f.db(), "8003", "02", "30");
    // Neither spelling matches, so the card keeps its balance of 30 and its type's multiple of 3.
    f.load("8003", true, "nopay NOJIFEN");
    QCOMPARE(PayCards()[3].RemainNum, m("30"));
    QCOMPARE(PayCards()[3].JiFen_Multiple, m("3"));
    VERIFY_BOXES(f.boxes);
}

void TestCardLoad::tenCardsFull()
{
    QFETCH(QString, engine);
    Fix f(engine);
    // Each card holds 1, so the total balance also tells how many cards were counted.
    for (int i = 1; i <= 11; ++i) addCard(f.db(), QString::number(8000 + i), "01", "1", "0", {{"PassWord", "p"}});
    for (int i = 1; i <= 11; ++i) {
        f.grid.passwords << "p";
        f.load(QString::number(8000 + i));
    }
    QCOMPARE(f.grid.prompts.size(), 11); // the eleventh still asked its password
    QCOMPARE(LastCardRow(), 10);
    // Row 0 means that the number isn't on the bill. The eleventh card is dropped without a box,
    // and the ten rows before it are unchanged.
    QCOMPARE(CardRowOf("8011"), 0);
    QCOMPARE(f.grid.entryRow, 11);
    QCOMPARE(f.grid.totals[1], QStringLiteral("10"));
    VERIFY_BOXES(f.boxes);
}

// The first card's zero- and short-balance rules (bill total 150 after the
// card discount). The cell keeps showing the type's rate.
void TestCardLoad::firstCardRules_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("remain");
    QTest::addColumn<QVariantMap>("rules");
    QTest::addColumn<QString>("message");   // "" = none
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("repType");
    QTest::addColumn<int>("discountCalls");
    const QVariantMap zero{{"BrokeDisabled_Zero", 1}};
    const QVariantMap less{{"BrokeDisabled_LessPay", 1}};
    const QVariantMap rep{{"BrokeDisabled_RepCardType", "03"}};
    const QVariantMap noRep{{"BrokeDisabled_RepCardType", "77"}};
    for (const QString& e : TestDb::engines()) {
        // The zero rule looks only at the card's balance, so the bill's total is never asked for
        // and the call count stays 0.
        TestDb::newRow(e, "zero balance") << "0" << zero << "请注意：该卡余额为零，将禁止折扣！" << "1" << "" << 0;
        TestDb::newRow(e, "zero rule, money left") << "5" << zero << "" << "0.8" << "" << 0;
        TestDb::newRow(e, "short, no discount") << "100" << less << "请注意：该卡余额不足，将禁止折扣！" << "1" << "" << 1;
        // A balance equal to the bill's 150 is enough; the rule applies only below it.
        TestDb::newRow(e, "enough") << "150" << less << "" << "0.8" << "" << 1;
        // The missing discount is replaced by type "03" with its 0.95, and the code of that type
        // is kept in the row.
        TestDb::newRow(e, "short, stand-in type") << "100" << rep << "请注意：该卡余额不足，将使用卡类型：普卡  的折扣率代替！"
                                                  << "0.95" << "03" << 1;
        TestDb::newRow(e, "short, stand-in missing")
            << "100" << noRep << "请注意：该卡余额不足，并且未找到代替折扣的卡类型，将禁止折扣！" << "1" << "" << 1;
    }
}

void TestCardLoad::firstCardRules()
{
    QFETCH(QString, engine);
    QFETCH(QString, remain);
    QFETCH(QVariantMap, rules);
    QFETCH(QString, message);
    QFETCH(QString, rate);
    QFETCH(QString, repType);
    QFETCH(int, discountCalls);
    Fix f(engine);
    addCardType(f.db(), "03", "普卡", "0.95");
    addCardType(f.db(), "05", "储值卡", "0.8", rules);
    addCard(f.db(), "8001", "05", remain);
    // This is the amount the grid reports after the card discount, against which the short-balance
    // rules hold the card's balance.
    f.grid.billTotal = Money::fromInt(150);
    if (!message.isEmpty()) f.boxes.answer(box::vbOK);
    f.load("8001");

    QCOMPARE(f.boxes.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    if (!message.isEmpty()) QCOMPARE(f.boxes.last().iconOf(), int(box::vbExclamation));
    QCOMPARE(PayCards()[1].BrokeRate, m(rate));
    // The no-discount flag goes with the full rate only; a replacement rate of 0.95 is still a
    // discount and leaves it off.
    QCOMPARE(PayCards()[1].NoBrokeBL, rate == "1");
    QCOMPARE(PayCards()[1].RepCardType, repType);
    QCOMPARE(f.grid.cells[1][CellBrokeRate], QStringLiteral("0.8"));
    // The aggregate takes the corrected rate of card 1, not the 0.8 that its cell still shows.
    QCOMPARE(PayCards()[0].BrokeRate, PayCards()[1].BrokeRate);
    QCOMPARE(PayCards()[0].RepCardType, repType);
    QCOMPARE(f.grid.discountCalls, discountCalls);

    // A second card never runs them.
    addCard(f.db(), "8002", "05", "0");
    // This card has the same type and a balance of 0, so it would meet the zero rule if the rules
    // ran for every card.
    f.load("8002");
    QCOMPARE(f.grid.discountCalls, discountCalls);
    QCOMPARE(PayCards()[2].BrokeRate, m("0.8"));
    VERIFY_BOXES(f.boxes);
}

// The custom rate of a type that allows it is asked when its card comes
// first; the type's own rate (0.8) is the floor.
void TestCardLoad::customRate_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("rate");
    for (const QString& e : TestDb::engines()) {
        // A cancelled input box gives an empty text, which fails the range check like any other
        // text that isn't a number. The card still loads with its type's 0.8.
        TestDb::newRow(e, "cancelled") << "" << "折扣率必须在0-1之间(不包括0)" << "0.8";
        TestDb::newRow(e, "not a number") << "abc" << "折扣率必须在0-1之间(不包括0)" << "0.8";
        TestDb::newRow(e, "above 1") << "1.5" << "折扣率必须在0-1之间(不包括0)" << "0.8";
        // A lower rate is a larger discount, so 0.75 goes beyond what the type allows, while 0.8
        // itself is accepted.
        TestDb::newRow(e, "below the type's") << "0.75" << "录入的折扣率已超过该卡所允许的折扣" << "0.8";
        TestDb::newRow(e, "the type's own") << "0.8" << "" << "0.8";
        // Blanks around the number are ignored.
        TestDb::newRow(e, "less discount") << " 0.85 " << "" << "0.85";
        TestDb::newRow(e, "full price") << "1" << "" << "1";
    }
}

void TestCardLoad::customRate()
{
    QFETCH(QString, engine);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, rate);
    Fix f(engine);
    addCardType(f.db(), "06", "自定卡", "0.8", {{"BrokeCustom", 1}});
    addCard(f.db(), "8001", "06", "100");
    addCard(f.db(), "8002", "06", "100");
    // The input box comes first and the error message after it, so the answers are queued in that
    // order.
    f.boxes.answerText(typed);
    if (!message.isEmpty()) f.boxes.answer(box::vbOK);
    f.load("8001");
    f.load("8002"); // not first: not asked

    QVERIFY(f.grid.customBrokeShown);
    QCOMPARE(f.boxes.shown().first().kind, box::Request::Input);
    QCOMPARE(f.boxes.shown().first().text, QStringLiteral("请录入新的折扣率(0-1):"));
    QCOMPARE(f.boxes.shown().first().defaultText, QStringLiteral("0.8"));
    // The first box is the input itself and is skipped, so only messages are compared.
    QCOMPARE(f.boxes.texts().mid(1), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(PayCards()[1].BrokeRate, m(rate));
    QCOMPARE(PayCards()[0].BrokeRate, m(rate));
    // The typed rate also goes into the cell, unlike the zero- and short-balance rules, which
    // leave the cell at the type's rate.
    QCOMPARE(f.grid.cells[1][CellBrokeRate], m(rate).toString());
    VERIFY_BOXES(f.boxes);
}

// Gift money from top-ups within the type's limit of hours may not be
// spent; it never exceeds the card's gift balance.
void TestCardLoad::recentTopUpGift()
{
    QFETCH(QString, engine);
    Fix f(engine);
    // The limit is in hours: 1.5 means that top-ups of the last 90 minutes count.
    addCardType(f.db(), "07", "充值卡", "1", {{"GiftMoneyACLimit", m("1.5").toDb()}});
    addCard(f.db(), "8001", "07", "100", "50");
    addCard(f.db(), "8002", "07", "100", "50");
    // Writes one movement with gained gift money the given number of seconds before the server's
    // present time; the text in BillCode tells whether it was a top-up.
    auto gain = [&](const char* card, const char* code, const char* amount, qint64 secondsAgo) {
        f.db().exec("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Gain_GiftMoney, RecvTime) VALUES (?, 0, ?, ?, ?)",
                    {card, code, m(amount).toDb(), Fix::serverMoment(-secondsAgo)});
    };
    gain("8001", "充值", "20", 600);
    // 80 minutes is still inside the limit, and this second code counts as a top-up too, so 20 + 5
    // gives the 25 in the first message.
    gain("8001", "代付(充值、发行)款", "5", 80 * 60);
    gain("8001", "充值", "100", 2 * 3600); // outside the 90 minutes
    gain("8001", "B0001", "7", 60);       // not a top-up
    // The recent gain of 80 is more than the 50 of gift money on the card, so the locked amount
    // stops at 50.
    gain("8002", "充值", "80", 60);
    f.boxes.answer(box::vbOK).answer(box::vbOK);
    f.load("8001");
    f.load("8002");
    QCOMPARE(f.boxes.texts(), (QStringList{"请注意，系统设置了该卡近期充值获取的赠送金额不允许使用，总额为：25",
                                           "请注意，系统设置了该卡近期充值获取的赠送金额不允许使用，总额为：50"}));
    QCOMPARE(f.boxes.last().title, box::applicationTitle());
    QCOMPARE(PayCards()[1].ACLimitGiftMoney, m("25"));
    QCOMPARE(PayCards()[2].ACLimitGiftMoney, m("50"));
    // The aggregate adds up the locked amounts: 25 + 50.
    QCOMPARE(PayCards()[0].ACLimitGiftMoney, m("75"));
    VERIFY_BOXES(f.boxes);
}

// The first twelve items of kind "保健" fill the arrays; the items button
// follows any item left.
void TestCardLoad::items()
{
    QFETCH(QString, engine);
    Fix f(engine);
    addCard(f.db(), "8001", "01", "100");
    addCard(f.db(), "8002", "01", "100");
    QList<qint64> ids;
    // Odd entries are massage gifts and even ones are goods to be paid for. Only the last of the
    // thirteen has a count left, so the button can't depend on the first twelve alone.
    for (int i = 0; i < 13; ++i)
        ids << cardvenue::addCardItem(f.db(), "8001", i % 2 ? TestVenue::Massage : TestVenue::Goods, i % 2, i == 12 ? "2" : "0",
                                      "10");
    cardvenue::addCardItem(f.db(), "8001", "M01", true, "5", "10", {{"PriceType", "美容"}});
    // The second card has an item, but its count is 0, and that alone must not bring up the items
    // button.
    cardvenue::addCardItem(f.db(), "8002", TestVenue::Goods, false, "0", "10");
    f.load("8001");
    f.load("8002");
    const CardPayInfo& row = PayCards()[1];
    QCOMPARE(row.CardItemID[0], qint32(ids[0]));
    // Twelve items end at index 11; the thirteenth has no place in the arrays and is noticed only
    // through the button.
    QCOMPARE(row.CardItemID[11], qint32(ids[11]));
    QCOMPARE(row.CardItemPriceID[1], TestVenue::Massage);
    QCOMPARE(row.CardItemFreeBL[1], QStringLiteral("1"));
    QCOMPARE(row.CardItemFreeBL[2], QStringLiteral("0"));
    QVERIFY(f.grid.itemButtons[1]); // the thirteenth item has a count left
    QVERIFY(!f.grid.itemButtons[2]);
    QVERIFY(f.grid.rowButtons[2]);
    VERIFY_BOXES(f.boxes);
}

// After a top-up the row is read again in place: no password, no markers,
// the photo and the entry buttons left; a card lost meanwhile keeps its row.
void TestCardLoad::reload()
{
    QFETCH(QString, engine);
    Fix f(engine);
    addCard(f.db(), "8001", "01", "100", "0", {{"PassWord", "p"}});
    addCard(f.db(), "8002", "01", "20", "0", {{"PassWord", "q"}});
    f.grid.passwords << "p" << "q";
    f.load("8001");
    // With NoPay this row starts with a balance of 0 in spite of the 20 on the card, so the later
    // figure must come from the second reading.
    f.load("8002", true, "NoPay");
    f.db().exec("UPDATE Cards SET RemainNum = ?, GiftMoney = ? WHERE CardNo = '8002'", {m("320").toDb(), m("30").toDb()});
    // The row number alone says which card to read; number and chip are left empty. The markers
    // are empty as well, so the whole balance shows again.
    LoadCardInfo(f.db(), f.grid, 2, {}, {}, {}, false, {});
    QCOMPARE(PayCards()[2].RemainNum, m("320"));
    QCOMPARE(f.grid.cells[2][CellRemainNum], QStringLiteral("320"));
    // The totals are worked out again after the reload: 100 + 320 is 420.
    QCOMPARE(f.grid.totals[1], QStringLiteral("420"));
    QCOMPARE(PayCards()[0].GiftMoney, m("30"));
    QCOMPARE(f.grid.entryRow, 3);
    // Two prompts belong to the two first loads; the reload added none, and the entry row didn't
    // move either.
    QCOMPARE(f.grid.prompts.size(), 2);

    // The balance is set to 0 along with the loss, so a row overwritten before the refusal would
    // show 0 instead of 100.
    f.db().exec("UPDATE Cards SET LostDate = '2026-01-01 00:00:00', RemainNum = 0 WHERE CardNo = '8001'");
    f.boxes.answer(box::vbOK);
    LoadCardInfo(f.db(), f.grid, 1, {}, {}, {}, false, {});
    QCOMPARE(f.boxes.texts(), QStringList{"8001 已挂失，不可以再使用"});
    QCOMPARE(PayCards()[1].RemainNum, m("100"));
    // An empty row is nothing to read again.
    LoadCardInfo(f.db(), f.grid, 5, {}, {}, {}, false, {});
    // Reading an empty row again brings no message and leaves the row free.
    QVERIFY(PayCards()[5].isFree());
    VERIFY_BOXES(f.boxes);
}

// A checkout asked for from a room tells the room what the cards lack.
void TestCardLoad::roomShortfall()
{
    QFETCH(QString, engine);
    Fix f(engine);
    // The room gets a workstation and a controller code before the load, since the message is
    // meant for that room.
    f.db().exec("UPDATE Houses SET ComputerName = 'FQ-2', ControlerCode = '07' WHERE HouseCode = ?", {TestVenue::Room});
    InfoKind = "贵宾卡结帐";
    InfoHouseCode = TestVenue::Room;
    // After the first card 300 + 50 is short of 400 by 50, which gives one message. The second
    // card raises the sum to 410, so nothing is missing and no further message follows.
    CardBillMoney() = Money::fromInt(400);
    addCard(f.db(), "8001", "01", "300", "50");
    addCard(f.db(), "8002", "01", "60");
    f.load("8001");
    f.load("8002");
    const db::RecordSet rs = f.db().query("SELECT ShowList, PlayList, MachineNo FROM Control_PlayVoice ORDER BY ID");
    // A failing QCOMPARE returns from the test at once, so the globals are cleared before the
    // first comparison.
    InfoKind.clear();
    InfoHouseCode.clear();
    QCOMPARE(rs.size(), 1);
    // Gift money counts towards what the cards can pay; with the balance alone the shortfall would
    // be 100.
    QCOMPARE(rs.first().text("ShowList"), QStringLiteral("『 收 银 信 息 』//卡余额不足消费额//还差：50元"));
    QCOMPARE(rs.first().text("PlayList"), QStringLiteral("46"));
    VERIFY_BOXES(f.boxes);
}

void TestCardLoad::pictureFit_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("painted");
    // A picture smaller than the box keeps its size and isn't enlarged.
    QTest::newRow("fits") << QSize(80, 100) << QSize(120, 160) << QSize(80, 100);
    QTest::newRow("fits exactly") << QSize(120, 160) << QSize(120, 160) << QSize(120, 160);
    // Scaling to the height gives 300 × 160 / 800 = 60, which fits the width, so one step is
    // enough.
    QTest::newRow("tall, to the height") << QSize(300, 800) << QSize(120, 160) << QSize(60, 160);
    // Scaled to the height the picture would be 156 wide, more than the 120 allowed, so the width
    // decides: 400 × 120 / 390 is 123.08 and becomes 123.
    QTest::newRow("tall, then to the width") << QSize(390, 400) << QSize(120, 160) << QSize(120, 123);
    QTest::newRow("square, to the height") << QSize(200, 200) << QSize(300, 160) << QSize(160, 160);
    QTest::newRow("wide, to the width") << QSize(600, 300) << QSize(120, 160) << QSize(120, 60);
    // Scaled to the width the picture would be 160 high in a box of 100, so the height decides and
    // the width becomes 125.
    QTest::newRow("wide, then to the height") << QSize(500, 400) << QSize(200, 100) << QSize(125, 100);
    QTest::newRow("wide, height reached exactly") << QSize(400, 200) << QSize(200, 100) << QSize(200, 100);
    // An empty picture stays empty; its zero sides must not end up as divisors.
    QTest::newRow("no picture") << QSize(0, 0) << QSize(120, 160) << QSize(0, 0);
}

void TestCardLoad::pictureFit()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, box);
    QFETCH(QSize, painted);
    QCOMPARE(PictureFitSize(picture, box), painted);
}

// The tests use scripted boxes and a grid made for testing, so an application object without a
// user interface is enough.
QTEST_GUILESS_MAIN(TestCardLoad)
#include "tst_cardload.moc"
