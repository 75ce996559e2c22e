// Reversing card operations, on both engines: each kind of record reversed
// with every row it touches, the refusals in their order (nothing written),
// and one record reversed from two workstations.
#include "CommitKeyRows.h"
#include "ReversalVenue.h"
#include "CaughtReceipts.h"
#include "CrossedStation.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardReceipt.h"
#include "cardservice/CardReversal.h"
#include "cardservice/TopUpTransaction.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"
#include "platform/printing/Printing.h"

#include <QTextDocument>
#include <QtTest>

using namespace cardservice;

namespace {

// The record as the list shows it.
ReversalRecord listed(ReversalVenue& v, qint64 id)
{
    // Goes through the same list the cashier chooses from, so the tests reverse a record as it was
    // loaded there and not one put together by hand.
    for (const db::Row& r : LoadReversalRecords(v.db(), TestVenue::CashierCode, 48))
        if (r.toInt("ID") == id) return ReversalRecord::fromRow(r);
    // An ID the list does not hold gives a default-built record. The refusals test therefore
    // replaces this result with a row read by ID in its "old", "reversed" and "other user" cases.
    return {};
}

// With no argument the confirmation hook answers an empty string, which stands for a closed
// dialog. A test that never expects the dialog would see Cancelled if it were asked after all.
ReversalHooks hooks(QString affirmed = {})
{
    ReversalHooks h;
    h.userCode = TestVenue::CashierCode;
    // Captured by value, because the hook runs after this function has returned.
    h.affirm = [affirmed] { return affirmed; };
    return h;
}

// Answers the question, the card number and the success message.
void scriptReversal(ScriptedBoxes& boxes, const QString& card = ReversalVenue::Card)
{
    // The answers are queued before ReverseRecord runs and must stand in the order it asks. A
    // top-up whose card was used since asks one more question between the card number and the
    // closing message, so those tests write their own script with a second Yes.
    boxes.answer(box::vbYes).answerText(card).answer(box::vbOK);
}

} // namespace

// Each test builds its own venue, writes a record there, queues the answers and then calls
// ReverseRecord, judging it by the outcome and by the rows left in the tables. Tests with
// ENGINE_DATA vary the engine only; the others with a _data slot cross the engines with cases of
// their own. A new message box in the reversal means a longer script in every test that reaches
// it.
class TestCardReversal : public QObject {
    Q_OBJECT
private slots:
    void reversesATopUp_data();
    void reversesATopUp();
    void twoTopUpsInOneSecond_data() { ENGINE_DATA(); }
    void twoTopUpsInOneSecond();
    void givesAPayingCardItsMoneyBack_data() { ENGINE_DATA(); }
    void givesAPayingCardItsMoneyBack();
    void endOfValidity_data();
    void endOfValidity();
    void reversesAnIssue_data() { ENGINE_DATA(); }
    void reversesAnIssue();
    void reopensCollectedArrears_data() { ENGINE_DATA(); }
    void reopensCollectedArrears();
    void askedAboutACardUsedSince_data() { ENGINE_DATA(); }
    void askedAboutACardUsedSince();
    void refusals_data();
    void refusals();
    void confirmation_data();
    void confirmation();
    void reversedFromTwoWorkstations_data() { ENGINE_DATA(); }
    void reversedFromTwoWorkstations();
    void aFailedWriteLeavesNothing_data() { ENGINE_DATA(); }
    void aFailedWriteLeavesNothing();
    // Has no _data slot because it runs on one engine, which it picks itself.
    void mobileOrdersAgainstAStaleChoice();
};

void TestCardReversal::reversesATopUp_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("linked");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "ledger rows carry the record") << true;
        TestDb::newRow(e, "ledger rows written before the link") << false;
    }
}

// A template top-up with items (two rows on one item), validity, a type
// change, two payment methods, open arrears and a mobile order; another
// operation of the same second keeps its payment lines. Rows written before
// the ledgers carried the record's ID are found by the cashier's second.
void TestCardReversal::reversesATopUp()
{
    QFETCH(QString, engine);
    QFETCH(bool, linked);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    const qint64 item = cardvenue::addCardItem(v.db(), v.Card, TestVenue::Massage, false, "3", "98");
    const qint64 order = v.mobileOrder("20");
    // Set to the same day the top-up keeps in oldEndDay. One month on from 31 January is cut to 28
    // February, and one month back from there would be 28 January, so only the kept date can bring
    // the 31st back.
    v.db().exec("UPDATE Cards SET EndDay = '2026-01-31 00:00:00' WHERE CardNo = ?", {v.Card});

    ReversalVenue::TopUp u;
    u.time = v.ago(60);
    // The item starts at 3, so the two rows bring it to 3 + 4 + 3 = 10. Two rows on one item show
    // whether the reversal carries the balance from one row to the next or starts each from the
    // same figure.
    u.items = {{item, "4"}, {item, "3"}};
    u.months = 1;
    u.oldEndDay = "2026-01-31";
    u.newEndDay = "2026-02-28 00:00:00";
    u.newType = "02";
    u.oldType = "01";
    // 200.1 + 79.9 = 280 collected, and the arrears of 20 make up the 300 credited to the card.
    u.payments = {{TestVenue::Cash, "200.1"}, {TestVenue::BankCard, "79.9"}};
    u.arrears = "20";
    u.mobileOrders = {order};
    u.linked = linked;
    const qint64 id = v.topUp(u);
    // Another card's issue by the same cashier in the same second.
    v.db().exec("UPDATE Cards SET ReplDay = NULL WHERE CardNo = ?", {v.OtherCard});
    const qint64 other = v.issue(v.OtherCard, u.time, {{TestVenue::Cash, "30"}});
    // Shows that the top-up took effect (100 + 300), so that finding 100 again below proves a
    // reversal and not a top-up that never happened.
    QCOMPARE(v.money("RemainNum"), QString("400"));
    QCOMPARE(v.cardValue("CardType"), QString("02"));

    ScriptedBoxes boxes;
    scriptReversal(boxes);
    const ReversalResult r = ReverseRecord(v.db(), listed(v, id), hooks());
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, ReversalResult::Reversed);
    QVERIFY(r.printed);

    // The card as before, its end of validity exactly as it was.
    QCOMPARE(v.money("RemainNum"), QString("100"));
    QCOMPARE(v.money("GiftMoney"), QString("10"));
    QCOMPARE(v.money("JiFen"), QString("5"));
    QCOMPARE(v.cardValue("CardType"), QString("01"));
    // Only the first ten characters, the date, are compared; the stored value also has a time of
    // day.
    QCOMPARE(v.cardValue("EndDay").left(10), QString("2026-01-31"));

    // The gains are the top-up's with the sign turned, and the Cu_ columns hold the balances after
    // the reversal: 400 - 300 = 100, 60 - 50 = 10 and 35 - 30 = 5.
    const db::Row led = v.db().query("SELECT * FROM Card_UseList WHERE BillCode = '撤消充值'").first();
    QCOMPARE(led.money("Gain_Money").toString(), QString("-300"));
    QCOMPARE(led.money("Gain_GiftMoney").toString(), QString("-50"));
    QCOMPARE(led.money("Gain_JiFen").toString(), QString("-30"));
    QCOMPARE(led.money("Cu_CardMoney").toString(), QString("100"));
    QCOMPARE(led.money("Cu_GiftMoney").toString(), QString("10"));
    QCOMPARE(led.money("Cu_JiFen").toString(), QString("5"));
    QCOMPARE(led.toInt("BillID"), 0);

    // Two rows on one item: running values 10 -> 7 -> 3 (the top-up logged 3 -> 7 -> 10).
    QStringList items;
    for (const db::Row& i : v.db().query("SELECT GainNum, Last_RemainNum, RemainNum, BillCode, CardItem_ID FROM "
                                         "Card_Item_UseList WHERE BillCode = '充值撤消' ORDER BY ID"))
        items << QStringLiteral("%1 %2 %3").arg(i.money("GainNum").toString(), i.money("Last_RemainNum").toString(),
                                                 i.money("RemainNum").toString());
    // The rows are taken back in the order they were entered, each starting where the one before
    // ended: 4 off 10 leaves 6, then 3 off 6 leaves 3, the balance before the top-up.
    QCOMPARE(items, (QStringList{"-4 10 6", "-3 6 3"}));
    QCOMPARE(Money::fromDb(v.db().scalar("SELECT RemainNum FROM Card_Item_Prices WHERE ID = ?", {item})).toString(),
             QString("3"));

    QCOMPARE(v.count("Card_AC_QianKuan"), 0);
    QCOMPARE(v.count("Other_RecvList", "SourceID = ?", {id}), 0);
    QCOMPARE(v.count("Other_RecvList", "SourceID = ?", {other}), 1);
    // All five Recv_ columns must be empty again. One left filled would keep a trace of the
    // reversed top-up on an order that is open once more.
    QCOMPARE(v.count("MobilePay_List", "ID = ? AND Recv_Type IS NULL AND Recv_SourceID IS NULL AND Recv_Remark IS NULL "
                                       "AND Recv_User IS NULL AND Recv_Time IS NULL",
                     {order}),
             1);

    // The reversal record and the marked record.
    const db::Row rev = v.db().query("SELECT * FROM Card_ACList WHERE ID = ?", {r.reversalId}).first();
    QCOMPARE(rev.text("OptType"), QString("撤消充值"));
    // What was collected goes back, not what was credited: 300 less the 20 still owed is 280. The
    // debt itself goes with its row in Card_AC_QianKuan.
    QCOMPARE(rev.money("Item_Money").toString(), QString("-280"));
    QCOMPARE(rev.toInt("Cancel_SourceID"), id);
    // Empty because no role list is set here, so nobody had to confirm; the confirmation test
    // covers the other cases.
    QCOMPARE(rev.text("Cancel_AffirmUser"), QString());
    QCOMPARE(rev.text("PayMentList"), QString());
    // One time is written in three places: the reversal's ModiTime, its own Cancel_Time and the
    // Cancel_Time of the record it reverses. Reading the clock separately for each could make them
    // differ.
    QCOMPARE(rev.text("Cancel_Time"), rev.text("ModiTime"));
    const db::Row rec = v.db().query("SELECT * FROM Card_ACList WHERE ID = ?", {id}).first();
    QCOMPARE(rec.text("Cancel_Time"), rev.text("ModiTime"));
    QCOMPARE(rec.text("Cancel_UserCode"), TestVenue::CashierCode);

    QCOMPARE(receipts.shown.size(), 1);
    QVERIFY2(receipts.shown.first().contains("备注：撤消确认工号"), qPrintable(receipts.shown.first()));
    QVERIFY(receipts.shown.first().contains("-280"));
}

// Two top-ups of one card by one cashier in the same second, each paid by a
// card of its own: reversing one takes back its own credit and items and
// gives back its own paying card, nothing of the other's; then the other.
void TestCardReversal::twoTopUpsInOneSecond()
{
    // The card goes from 100 to 400 and then 500, gift from 10 to 60 and points from 5 to 35 with
    // the first top-up only. Card 8004 pays 300 and is left with 100; card 8005 pays 100 and is
    // left with 300.
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    cardvenue::addCard(v.db(), "8004", "01", "400");
    cardvenue::addCard(v.db(), "8005", "01", "400");
    const qint64 item = cardvenue::addCardItem(v.db(), v.Card, TestVenue::Massage, false, "3", "98");
    ReversalVenue::TopUp a;
    a.time = v.ago(5);
    // No other payment method, so the paying card covers the whole price.
    a.payments = {};
    a.payingCard = "8004";
    a.paid = "300";
    // Copied so that the time and the cashier are identical; only the amounts, the items and the
    // paying card tell the two top-ups apart.
    ReversalVenue::TopUp b = a;
    b.money = "100", b.gift = "0", b.points = "0";
    b.items = {{item, "2"}};
    b.payingCard = "8005";
    b.paid = "100";
    const qint64 first = v.topUp(a);
    const qint64 second = v.topUp(b);
    QCOMPARE(v.money("RemainNum"), QString("500"));

    ScriptedBoxes boxes;
    scriptReversal(boxes);
    QCOMPARE(ReverseRecord(v.db(), listed(v, second), hooks()).outcome, ReversalResult::Reversed);
    VERIFY_BOXES(boxes);
    // Only the second top-up's 100 is gone. Gift and points stay at 60 and 35 because they came
    // from the first.
    QCOMPARE(v.money("RemainNum") + "|" + v.money("GiftMoney") + "|" + v.money("JiFen"), QString("400|60|35"));
    QCOMPARE(v.money("RemainNum", "8004") + "|" + v.money("RemainNum", "8005"), QString("100|400"));
    QCOMPARE(Money::fromDb(v.db().scalar("SELECT RemainNum FROM Card_Item_Prices WHERE ID = ?", {item})).toString(),
             QString("3"));
    // Both rows carry the ID of the reversed record: 100 taken from the topped-up card first, then
    // 100 given to the card that paid. Without that ID, the time and the cashier could not tell
    // which top-up they belong to.
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CardNo, Gain_Money, SourceID FROM Card_UseList WHERE BillCode LIKE '撤消%' "
                                    "ORDER BY ID"),
             (QStringList{QString("8001|-100|%1").arg(second), QString("8005|100|%1").arg(second)}));

    // The first now: the card moved after it (the second and its reversal).
    boxes.clear();
    boxes.answer(box::vbYes).answerText(v.Card).answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(ReverseRecord(v.db(), listed(v, first), hooks()).outcome, ReversalResult::Reversed);
    VERIFY_BOXES(boxes);
    // 400 - 300 = 100, with gift and points back to 10 and 5. Both paying cards hold their first
    // 400 again, so neither was credited twice.
    QCOMPARE(v.money("RemainNum") + "|" + v.money("GiftMoney") + "|" + v.money("JiFen"), QString("100|10|5"));
    QCOMPARE(v.money("RemainNum", "8004") + "|" + v.money("RemainNum", "8005"), QString("400|400"));
}

// Paid with another card (given back by the top-up's reversal only); an
// older record (no kept end of validity) moves the end back by its months;
// Null balances count as 0.
void TestCardReversal::givesAPayingCardItsMoneyBack()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    v.db().exec("UPDATE Cards SET GiftMoney = NULL, JiFen = NULL, EndDay = '2027-03-15 00:00:00' WHERE CardNo = ?", {v.Card});
    ReversalVenue::TopUp u;
    u.time = v.ago(5);
    u.gift = "0";
    u.points = "0";
    // oldEndDay is left unset here, so the reversal has only the months to go by: 12 months back
    // from 2028-03-15 is 2027-03-15, the end set on the card above.
    u.months = 12;
    u.newEndDay = "2028-03-15 00:00:00";
    u.payments = {};
    u.payingCard = v.OtherCard;
    u.paid = "300";
    const qint64 id = v.topUp(u);
    // Emptied again after the top-up, so that it is the reversal that meets the Null balances,
    // whatever the top-up left in them.
    v.db().exec("UPDATE Cards SET GiftMoney = NULL, JiFen = NULL WHERE CardNo = ?", {v.Card});
    QCOMPARE(v.money("RemainNum", v.OtherCard), QString("200"));
    // The paying card spent some since; it gets the 300 back on top of what it has now.
    v.useCard(v.OtherCard, "50.5");
    // An issue by the same cashier in the same second gives nothing back.
    cardvenue::addCard(v.db(), "8003", "01", "0", "0", {{"ReplDay", QVariant()}});
    // Shares the cashier and the second with the top-up. A search for the paying card by those two
    // alone would hand out the 300 with this issue's reversal, and once more with the top-up's.
    const qint64 issue = v.issue("8003", u.time, {{TestVenue::Cash, "10"}});
    ScriptedBoxes first;
    scriptReversal(first, "8003");
    QCOMPARE(ReverseRecord(v.db(), listed(v, issue), hooks()).outcome, ReversalResult::Reversed);
    VERIFY_BOXES(first);
    // 500 - 300 = 200 after paying, less the 50.5 spent, is 149.5; the issue's reversal has added
    // nothing.
    QCOMPARE(v.money("RemainNum", v.OtherCard), QString("149.5"));

    ScriptedBoxes boxes;
    // The plain script is enough: the spending was on the paying card, and that does not count as
    // a use of the card that was topped up.
    scriptReversal(boxes);
    QCOMPARE(ReverseRecord(v.db(), listed(v, id), hooks()).outcome, ReversalResult::Reversed);
    VERIFY_BOXES(boxes);

    // 149.5 + 300. Putting the old balance of 500 back instead would wipe out the 50.5 spent in
    // between.
    QCOMPARE(v.money("RemainNum", v.OtherCard), QString("449.5"));
    const db::Row back = v.db().query("SELECT * FROM Card_UseList WHERE BillCode = '撤消代付款'").first();
    QCOMPARE(back.text("CardNo"), v.OtherCard);
    QCOMPARE(back.money("Gain_Money").toString(), QString("300"));
    QCOMPARE(back.money("Cu_CardMoney").toString(), QString("449.5"));
    QCOMPARE(v.count("Card_UseList", "BillCode = '撤消代付款'"), 1);
    QCOMPARE(v.money("RemainNum"), QString("100"));
    QCOMPARE(v.money("GiftMoney"), QString("0"));
    QCOMPARE(v.cardValue("EndDay").left(10), QString("2027-03-15"));
}

// The end a top-up replaced comes back exactly, unless a later top-up has
// moved it since: then the top-up's months are taken off.
void TestCardReversal::endOfValidity_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QVariant>("kept");      // Old_EndDay of the reversed top-up
    QTest::addColumn<bool>("later");         // a later open top-up of 3 months
    QTest::addColumn<QString>("expected");
    for (const QString& e : TestDb::engines()) {
        // An empty kept value says that the card had no end, so the end becomes Null again. That
        // differs from an unset one, where the months are taken off.
        TestDb::newRow(e, "card had no end") << QVariant("") << false << "<null>";
        // The later top-up left the end at 2026-05-31. One month less is 30 April, as April has no
        // 31st, and the later top-up's three months stay on the card.
        TestDb::newRow(e, "a later top-up moved it") << QVariant("2026-01-31") << true << "2026-04-30";
        // The later top-up is cancelled and no longer counts, so the kept 31 January comes back
        // although a newer record exists.
        TestDb::newRow(e, "a later top-up reversed") << QVariant("2026-01-31") << false << "2026-01-31";
    }
}

// Makes two top-ups one after the other and reverses the first. Whether the second is still open
// decides between the kept date and the month count.
void TestCardReversal::endOfValidity()
{
    QFETCH(QString, engine);
    QFETCH(QVariant, kept);
    QFETCH(bool, later);
    QFETCH(QString, expected);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    ReversalVenue::TopUp u;
    u.time = v.ago(60);
    u.months = 1;
    u.oldEndDay = kept;
    u.newEndDay = "2026-02-28 00:00:00";
    const qint64 id = v.topUp(u);
    // The same object is used again with new dates and months; money, gift and points carry over
    // from the first top-up.
    u.time = v.ago(30);
    u.months = 3;
    u.oldEndDay = "2026-02-28";
    u.newEndDay = "2026-05-31 00:00:00";
    const qint64 next = v.topUp(u);
    // The state is written straight to the tables and the second top-up's ledger row stays. That
    // is why the question about a use since comes in every case and one script serves all three.
    if (!later) {
        // Reversed since: the card's end is the first top-up's again.
        v.db().exec("UPDATE Card_ACList SET Cancel_Time = ? WHERE ID = ?", {v.ago(20), next});
        v.db().exec("UPDATE Cards SET EndDay = '2026-02-28 00:00:00'");
    }

    ScriptedBoxes boxes;   // the later top-up's ledger row counts as a use since
    boxes.answer(box::vbYes).answerText(v.Card).answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(ReverseRecord(v.db(), listed(v, id), hooks()).outcome, ReversalResult::Reversed);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.cardValue("EndDay").left(10), expected);
}

// An issue's reversal turns the card back into one not yet issued: the holder's details and the
// issue date go, while what the card had before the issue stays.
void TestCardReversal::reversesAnIssue()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    const QString card = "8003";
    // A Null ReplDay marks the card as not yet issued. The password is there before the issue and
    // has to outlast the reversal.
    cardvenue::addCard(v.db(), card, "01", "0", "0", {{"ReplDay", QVariant()}, {"PassWord", "77"}});
    const qint64 id = v.issue(card, v.ago(30), {{TestVenue::Cash, "100"}}, "50");

    ScriptedBoxes boxes;
    scriptReversal(boxes, card);
    const ReversalResult r = ReverseRecord(v.db(), listed(v, id), hooks());
    VERIFY_BOXES(boxes);
    QCOMPARE(r.outcome, ReversalResult::Reversed);

    const db::Row c = v.db().query("SELECT * FROM Cards WHERE CardNo = ?", {card}).first();
    // Null is asked for, not just empty text; the column's name is the failure message, so a
    // failing run tells which one was left filled.
    for (const char* col : {"ReplDay", "ReplName", "ClientName", "Tele", "ClientSex", "ClientIDNo"})
        QVERIFY2(c.isNull(col), col);
    QCOMPARE(c.text("PassWord"), QString("77"));
    QCOMPARE(v.count("Card_AC_QianKuan"), 0);
    QCOMPARE(v.count("Other_RecvList"), 0);
    // Neither the issue nor its reversal writes to the ledger, unlike a top-up, whose reversal
    // adds a row for the card.
    QCOMPARE(v.count("Card_UseList"), 0);
    QCOMPARE(v.db().scalar("SELECT OptType FROM Card_ACList WHERE ID = ?", {r.reversalId}).toString(), QString("撤消发行"));
}

// Collecting arrears only settles a debt, so its reversal opens the debt again and removes the
// payment line. The card's balance and ledger are not touched.
void TestCardReversal::reopensCollectedArrears()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    v.debt(v.Card, "充值", "40", v.ago(600), TestVenue::CashierCode);
    const qint64 id = v.collect(v.Card, v.ago(10), "40");

    ScriptedBoxes boxes;
    scriptReversal(boxes);
    QCOMPARE(ReverseRecord(v.db(), listed(v, id), hooks()).outcome, ReversalResult::Reversed);
    VERIFY_BOXES(boxes);
    // The debt's row is kept and its two receipt columns emptied. Reversing the top-up that made a
    // debt deletes the row instead.
    QCOMPARE(v.count("Card_AC_QianKuan", "RecvTime IS NULL AND RecvUser IS NULL"), 1);
    QCOMPARE(v.count("Other_RecvList"), 0);
    QCOMPARE(v.money("RemainNum"), QString("100"));
    QCOMPARE(v.count("Card_UseList", "BillCode LIKE '撤消%'"), 0);
}

// A top-up whose card was used since asks first; Yes still refuses when the
// balance no longer covers the top-up.
void TestCardReversal::askedAboutACardUsedSince()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    ReversalVenue::TopUp u;
    u.time = v.ago(30);
    const qint64 id = v.topUp(u);
    v.useCard(v.Card, "150");

    // No closing OK is queued: answering No ends the reversal without a further message.
    ScriptedBoxes no;
    no.answer(box::vbYes).answerText(v.Card).answer(box::vbNo);
    QCOMPARE(ReverseRecord(v.db(), listed(v, id), hooks()).outcome, ReversalResult::Cancelled);
    VERIFY_BOXES(no);
    QCOMPARE(no.texts().last(), QString("该卡充值后已使用过，是否继续撤消？"));

    ScriptedBoxes yes;
    // The second Yes accepts the use since, and the OK answers the refusal. The card holds 100 +
    // 300 - 150 = 250, which does not cover the 300 to take back.
    yes.answer(box::vbYes).answerText(v.Card).answer(box::vbYes).answer(box::vbOK);
    QCOMPARE(ReverseRecord(v.db(), listed(v, id), hooks()).outcome, ReversalResult::Refused);
    VERIFY_BOXES(yes);
    QCOMPARE(yes.texts().last(), BalanceLowText);
    QCOMPARE(v.money("RemainNum"), QString("250"));
    QCOMPARE(v.count("Card_ACList"), 1);
}

// Each refusal shows its message and writes nothing.
void TestCardReversal::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // The setup word selects what the test changes before reversing, and typed is the answer to
    // the card number question. The number must match exactly, so one trailing blank is refused,
    // and so is the empty answer of a cancelled box.
    const QList<std::tuple<const char*, QString, QString, QString>> cases = {
        {"another cashier's", "other user", "8001", "该记录不是你操作的，不可以撤消！"},
        {"24 h 1 min old", "old", "8001", "不能撤消24小时之前的操作记录"},
        {"card number with a trailing blank", "", "8001 ", "输入卡号错误"},
        {"card number cancelled", "", "", "输入卡号错误"},
        {"reversed meanwhile", "reversed", "8001", AlreadyReversedText},
        {"card gone", "no card", "8001", CardMissingText},
        {"arrears collected", "arrears paid", "8001", ArrearsPaidText},
        {"change record missing", "no ledger", "8001", ChangeRecordMissingText},
        {"balance spent", "balance", "8001", BalanceLowText},
        {"gift spent", "gift", "8001", GiftLowText},
        {"points spent", "points", "8001", PointsLowText},
        {"item used", "item", "8001", ItemsLowText},
        {"issued card used", "issue used", "8003", IssuedCardUsedText},
    };
    for (const QString& e : TestDb::engines())
        for (const auto& [name, setup, typed, message] : cases)
            TestDb::newRow(e, name) << setup << typed << message;
}

// Makes one top-up, spoils it as the setup word says, then takes the balances and row counts as a
// baseline. The baseline must come after the spoiling, or the test's own changes would look like
// writes of the reversal.
void TestCardReversal::refusals()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    const qint64 item = cardvenue::addCardItem(v.db(), v.Card, TestVenue::Massage, false, "0", "98");

    ReversalVenue::TopUp u;
    // The age is in minutes: 24 * 60 + 1 = 1441, one minute past the limit.
    u.time = v.ago(setup == "old" ? 24 * 60 + 1 : 60);
    if (setup == "other user") u.user = TestVenue::SupervisorCode;
    if (setup == "arrears paid") u.arrears = "10";
    if (setup == "item") u.items = {{item, "2"}};
    qint64 id = v.topUp(u);
    if (setup == "reversed") v.db().exec("UPDATE Card_ACList SET Cancel_Time = ? WHERE ID = ?", {v.ago(1), id});
    if (setup == "no card") v.db().exec("DELETE FROM Cards WHERE CardNo = ?", {v.Card});
    if (setup == "arrears paid") v.db().exec("UPDATE Card_AC_QianKuan SET RecvTime = ?, RecvUser = '101'", {v.ago(1)});
    if (setup == "no ledger") v.db().exec("DELETE FROM Card_UseList");
    // One cent short of the 300 to be taken back, so the comparison has to be exact. Likewise 29
    // points do not cover 30, one item does not cover two, and a Null gift balance counts as 0
    // against 50.
    if (setup == "balance") v.db().exec("UPDATE Cards SET RemainNum = 299.99 WHERE CardNo = ?", {v.Card});
    if (setup == "gift") v.db().exec("UPDATE Cards SET GiftMoney = NULL WHERE CardNo = ?", {v.Card});
    if (setup == "points") v.db().exec("UPDATE Cards SET JiFen = 29 WHERE CardNo = ?", {v.Card});
    if (setup == "item") v.db().exec("UPDATE Card_Item_Prices SET RemainNum = 1 WHERE ID = ?", {item});
    if (setup == "issue used") {
        cardvenue::addCard(v.db(), "8003", "01", "0", "0", {{"ReplDay", QVariant()}});
        id = v.issue("8003", v.ago(10), {{TestVenue::Cash, "100"}});
        // A use of 0 changes no balance but is still a use, and for an issued card that alone
        // rules out the reversal.
        v.useCard("8003", "0");
    }
    const QString before = v.money("RemainNum") + v.money("GiftMoney") + v.cardValue("CardType");
    const int records = v.count("Card_ACList");
    const int ledger = v.count("Card_UseList");

    ReversalRecord rec = listed(v, id);
    if (setup == "old") rec = ReversalRecord::fromRow(v.db().query("SELECT * FROM Card_ACList WHERE ID = ?", {id}).first());
    if (setup == "reversed" || setup == "other user") {
        // Listed as it was before another workstation reversed it / as
        // another cashier's row.
        rec = ReversalRecord::fromRow(v.db().query("SELECT * FROM Card_ACList WHERE ID = ?", {id}).first());
        // The record in hand now looks open, as on a screen loaded earlier. In the "reversed" case
        // the refusal can then come only from the row in the database.
        rec.cancelTime.clear();
    }
    ScriptedBoxes boxes;
    // These two are refused before any question is asked, so the message is the only box. The
    // other cases get through the question and the card number first.
    if (setup != "other user" && setup != "old") {
        boxes.answer(box::vbYes).answerText(typed);
    }
    boxes.answer(box::vbOK);
    const ReversalResult r = ReverseRecord(v.db(), rec, hooks());
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts().last(), message);
    // A record somebody else has reversed has an outcome of its own, so a caller can tell it from
    // a refusal.
    QCOMPARE(r.outcome, setup == "reversed" ? ReversalResult::AlreadyReversed : ReversalResult::Refused);
    if (setup == "old") {
        QCOMPARE(boxes.last().title, QString("提示"));
        QCOMPARE(boxes.last().iconOf(), int(box::vbExclamation));
    }
    if (setup != "no card") QCOMPARE(v.money("RemainNum") + v.money("GiftMoney") + v.cardValue("CardType"), before);
    QCOMPARE(v.count("Card_ACList"), records);
    QCOMPARE(v.count("Card_UseList"), ledger);
    QVERIFY(receipts.shown.isEmpty());
}

// Who confirms: nobody with an empty role list, the cashier when listed,
// else a supervisor through the dialog.
void TestCardReversal::confirmation_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("affirmed");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("confirmer");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no list") << "" << "" << int(ReversalResult::Reversed) << "";
        // The blanks around the numbers must not matter. The cashier is on this list but not on
        // "2" alone, and is recorded as the confirmer without the dialog; the empty affirmed value
        // would otherwise end in Cancelled.
        TestDb::newRow(e, "cashier listed") << " 1, 2" << "" << int(ReversalResult::Reversed) << "101";
        TestDb::newRow(e, "supervisor") << "2" << "901" << int(ReversalResult::Reversed) << "901";
        TestDb::newRow(e, "dialog closed") << "2" << "" << int(ReversalResult::Cancelled) << "";
        // The dialog gives a valid user here, but one whose role is not listed: confirming takes
        // the right role, not just a known code.
        TestDb::newRow(e, "waiter") << "2" << "301" << int(ReversalResult::Refused) << "";
    }
}

// The roles must be saved before ReverseRecord runs, as it reads them then. The code in affirmed
// reaches it only through the hook, when the cashier is not on the list.
void TestCardReversal::confirmation()
{
    QFETCH(QString, engine);
    QFETCH(QString, roles);
    QFETCH(QString, affirmed);
    QFETCH(int, outcome);
    QFETCH(QString, confirmer);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    SaveSystemSetup(v.db(), "收银", ReversalRolesSetting, roles);
    ReversalVenue::TopUp u;
    u.time = v.ago(60);
    const qint64 id = v.topUp(u);

    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answerText(v.Card);
    // A closed dialog ends the reversal silently, so there is no message to answer.
    if (outcome != ReversalResult::Cancelled) boxes.answer(box::vbOK);
    const ReversalResult r = ReverseRecord(v.db(), listed(v, id), hooks(affirmed));
    VERIFY_BOXES(boxes);
    QCOMPARE(int(r.outcome), outcome);
    if (outcome == ReversalResult::Refused) QCOMPARE(boxes.texts().last(), QString("你无确认的权限"));
    if (outcome != ReversalResult::Reversed) {
        QCOMPARE(v.count("Card_ACList"), 1);
        return;
    }
    // The confirmer is written on both the reversed record and the reversal, so either one shows
    // who agreed.
    QCOMPARE(v.db().scalar("SELECT Cancel_AffirmUser FROM Card_ACList WHERE ID = ?", {id}).toString(), confirmer);
    QCOMPARE(v.db().scalar("SELECT Cancel_AffirmUser FROM Card_ACList WHERE ID = ?", {r.reversalId}).toString(), confirmer);
    QCOMPARE(receipts.shown.size(), 1);
    QVERIFY2(receipts.shown.first().contains("备注：撤消确认工号  " + confirmer), qPrintable(receipts.shown.first()));
}

// Both workstations pass every check; one reverses the record while the
// other is about to begin its transaction. The other finds it reversed,
// says so and leaves nothing.
void TestCardReversal::reversedFromTwoWorkstations()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    ReversalVenue::TopUp u;
    u.time = v.ago(60);
    u.payingCard = v.OtherCard;
    u.paid = "300";
    const qint64 id = v.topUp(u);
    // Read once and handed to both workstations, so each starts from the same open record.
    const ReversalRecord rec = listed(v, id);
    auto other = v.t.openAnother();

    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answerText(v.Card);   // the other workstation's question and card number,
    scriptReversal(boxes);                          // this one's whole reversal,
    boxes.answer(box::vbOK);                        // the other's message
    ReversalResult first;
    bool once = false;
    other->setStatementObserver([&](const QString& sql, const QVariantList&) {
        // The first BEGIN on the other connection is the last moment after its checks and before
        // its transaction. The flag keeps a later BEGIN there from starting the whole reversal
        // again.
        if (once || !sql.startsWith("BEGIN")) return;
        once = true;
        first = ReverseRecord(v.db(), rec, hooks());
    });
    const ReversalResult second = ReverseRecord(*other, rec, hooks());
    // Taken off because the observer holds references to this test's local variables.
    other->setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(once);
    QCOMPARE(first.outcome, ReversalResult::Reversed);
    QCOMPARE(second.outcome, ReversalResult::AlreadyReversed);
    QCOMPARE(boxes.texts().last(), AlreadyReversedText);

    QCOMPARE(v.money("RemainNum"), QString("100"));
    // 500 - 300 + 300. Had both reversals gone through, the paying card would hold 800.
    QCOMPARE(v.money("RemainNum", v.OtherCard), QString("500"));
    QCOMPARE(v.count("Card_ACList"), 2);
    // One row for the card and one for the paying card, both from the single reversal that went
    // through.
    QCOMPARE(v.count("Card_UseList", "BillCode LIKE '撤消%'"), 2);
    QCOMPARE(receipts.shown.size(), 1);
}

// A failure injected at each write of the reversal in turn leaves no trace
// of it; the cashier reads why. Then it goes through.
void TestCardReversal::aFailedWriteLeavesNothing()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    const qint64 item = cardvenue::addCardItem(v.db(), v.Card, TestVenue::Massage, false, "3", "98");
    const qint64 order = v.mobileOrder("20");
    // Items, validity, a type change, arrears, a paying card and a mobile order all in one top-up,
    // so that its reversal issues each kind of write in the list checked at the end.
    ReversalVenue::TopUp u;
    u.time = v.ago(60);
    u.items = {{item, "4"}, {item, "3"}};
    u.months = 2;
    u.oldEndDay = "2099-10-31";
    u.newEndDay = "2099-12-31 00:00:00";
    u.newType = "02";
    u.oldType = "01";
    u.arrears = "20";
    u.payingCard = v.OtherCard;
    u.paid = "100";
    u.mobileOrders = {order};
    const qint64 id = v.topUp(u);
    ReversalHours(v.db());   // the settings exist before the writes are counted
    GetSystemSetup(v.db(), "收银", ReversalRolesSetting, QString());

    // Flattens every column of every row in the eight tables, and the commit keys, into one list.
    // Comparing two lists then finds a changed value as well as an added or missing row.
    const auto snapshot = [&] {
        QStringList out;
        for (const char* t : {"Cards", "Card_UseList", "Card_Item_Prices", "Card_Item_UseList", "Card_AC_QianKuan",
                              "Card_ACList", "Other_RecvList", "MobilePay_List"})
            for (const db::Row& r : v.db().query(QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(t)))
                for (int i = 0; i < r.size(); ++i) out << r.value(i).toString();
        return out + commitkeyrows::all(v.db());
    };
    const QStringList before = snapshot();
    int failAt = 0;
    int writes = 0;
    QStringList failed;
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT";
        // Reads are passed over before the counter moves, so failAt counts writes only, with
        // COMMIT as one of them. The throw comes before the statement runs, as if the engine had
        // refused it.
        if (!write || ++writes != failAt) return;
        failed << sql;
        throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    ReversalResult r;
    // Attempt n fails at write n. The first attempt with fewer writes than failAt goes through and
    // ends the loop; the limit of 100 only stops a reversal that never succeeds, which the outcome
    // check below then reports.
    for (failAt = 1; failAt < 100; ++failAt) {
        writes = 0;
        ScriptedBoxes boxes;
        // The same script fits both endings: the last OK answers either the error or the success
        // message.
        scriptReversal(boxes);
        r = ReverseRecord(v.db(), listed(v, id), hooks());
        VERIFY_BOXES(boxes);
        if (r.outcome == ReversalResult::Reversed) break;
        QCOMPARE(r.outcome, ReversalResult::Failed);
        QCOMPARE(boxes.last().text, box::withReason("操作不成功，", "注入的故障"));
        QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
        QVERIFY2(snapshot() == before, qPrintable(QString("a trace after failing at write %1").arg(failAt)));
    }
    v.db().setStatementObserver({});
    QCOMPARE(r.outcome, ReversalResult::Reversed);
    // Every kind of write was hit before it went through.
    for (const char* step : {"UPDATE Card_ACList", "UPDATE Cards", "INSERT INTO Card_UseList", "UPDATE Card_Item_Prices",
                             "INSERT INTO Card_Item_UseList", "DELETE FROM Card_AC_QianKuan", "INSERT INTO Card_ACList",
                             "DELETE FROM Other_RecvList", "UPDATE MobilePay_List", "COMMIT"})
        QVERIFY2(failed.filter(QRegularExpression("^" + QString(step) + "\\b")).size() > 0, step);
    // The key last, in the transaction.
    QVERIFY2(failed.value(failed.size() - 2).startsWith(commitkeyrows::Insert), qPrintable(failed.join(u'\n')));
    // The list holds one statement per failed attempt, in the order the reversal writes them, so
    // its last entry is the reversal's last write. The receipt count that follows is 1 because
    // only the successful attempt prints.
    QCOMPARE(failed.last(), QStringLiteral("COMMIT"));
    QCOMPARE(receipts.shown.size(), 1);
    QCOMPARE(v.money("RemainNum"), QString("100"));
    QCOMPARE(v.cardValue("EndDay").left(10), QString("2099-10-31"));
}

// A top-up paid with two mobile orders, K1 and K2 (K2 taken first), is
// reversed while another cashier's top-up of another card claims both, in
// their numbers' order, having read them before they were taken. K1's row
// has been written again since (a status refresh), so the engine now reaches
// K2 first. While a third workstation holds K1 a moment, the other top-up
// queues for it, then the reversal: both end as they would alone (the stale
// claim refused) and the server counts no deadlock.
void TestCardReversal::mobileOrdersAgainstAStaleChoice()
{
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    ReversalVenue v(QStringLiteral("pg"));
    auto watcher = v.t.openAnother();
    const qint64 k1 = v.mobileOrder("30");
    const qint64 k2 = v.mobileOrder("20");
    ReversalVenue::TopUp u;
    u.time = v.ago(60);
    u.mobileOrders = {k2, k1};
    const qint64 id = v.topUp(u);
    // Sets the ID to itself: no value changes, but PostgreSQL still stores a new version of the
    // row, which can move it behind K2 in a scan.
    v.db().exec("UPDATE MobilePay_List SET ID = ID WHERE ID = ?", {k1});
    // Reading and writing are called apart here, without the boxes between them, so that only the
    // writing meets the other workstation.
    const std::optional<ReversalPlan> plan = ReadReversal(v.db(), listed(v, id), {});
    QVERIFY(plan);

    TopUpValues stale;
    stale.panel.mode = PayPanelMode::TopUp;
    stale.panel.cashier = TestVenue::CashierCode;
    stale.panel.computerName = PCName;
    stale.panel.amountMode = true;
    stale.panel.mobilePays = {{k1, Money::fromInt(30)}, {k2, Money::fromInt(20)}};
    // Every total is 50, the sum of the two orders (30 + 20), so the top-up is consistent in
    // itself and can fail only because the orders are taken.
    stale.panel.mobile = stale.mobile = stale.money = stale.checked.weChatMoney = Money::fromInt(50);
    stale.checked.weChatPayCode = QStringLiteral("17");
    stale.cardText = stale.creditCardNo = v.OtherCard;
    stale.time = v.ago(0);
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    // The counter belongs to the server and may not start at 0, so only its change during the test
    // is compared.
    const qint64 deadlocks = countedDeadlocks(v.db());

    HeldRows held(v.t.info(), QStringLiteral("MobilePay_List"), QStringLiteral("ID"), {k1},
                  v.db().scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    // Filled from the other station through a reference, so it must be declared before that
    // station and read only after join().
    TopUpResult topUp;
    CrossedStation other(
        v.db(), *watcher, v.t.info(), [](const QString& sql) { return sql.contains(QStringLiteral(" MobilePay_List ")); },
        [&](db::Database& d) { topUp = RunTopUp(d, stale); });
    const qint64 reversal = WriteReversal(v.db(), *plan, TestVenue::CashierCode, QString(), v.ago(0));
    other.join();
    held.join();
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QCOMPARE(held.error(), QString());
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    // No retries on either side: a deadlock that was broken and then hidden by a second attempt
    // would also end with the right rows, so it is ruled out here.
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    QVERIFY(reversal > 0);
    QVERIFY(!topUp.done);
    QCOMPARE(topUp.reason, MobileOrderTakenReason);
    // Both orders are free: the reversal released them, and the refused top-up did not take them.
    QCOMPARE(v.count("MobilePay_List", "Recv_Type IS NULL AND Recv_SourceID IS NULL"), 2);
    QCOMPARE(v.money("RemainNum"), QString("100"));
    QCOMPARE(v.money("RemainNum", v.OtherCard), QString("500"));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, TopUpFailureText(MobileOrderTakenReason));
}

QTEST_MAIN(TestCardReversal)
#include "tst_cardreversal.moc"
