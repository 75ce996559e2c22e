// Settling bills paid by VIP cards, shared-card vouchers, mobile payments,
// coupons, a contract company or a hotel account: what each kind books, the
// bill's summary lists, and every take refused once another workstation
// took the row first.
#include "CommitKeyRows.h"
#include "ScriptedBoxes.h"
#include "SettleKinds.h"
#include "accounts/HotelTables.h"
#include "settlement/SettleSteps.h"
#include "venue/BaseSchema.h"
#include "TwoStations.h"

#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <thread>

using settlement::CardItemSlot;
using settlement::CardPay;
using settlement::SettleBill;
using settlement::SettleRequest;
using settlement::SettleResult;
using namespace settlekinds;

namespace {

// What a settlement of these kinds may write.
const QStringList Traced{"Bills", "Bills_Currency", "Orders", "Center_Orders", "OrderTemp", "Cards", "Card_UseList",
                         "Card_Item_Prices", "Card_Item_UseList", "CardShare_Client_OptList", "MobilePay_List",
                         "Coupons", "Contract_ARList", "Card_VisualRequest", "HM_AC_Bills", "HM_OtherSoftGZ",
                         "HM_OtherSoftGZ_QVR"};

// Hands the table list above to the shared fixture, so every test in this program runs on the same
// kind of venue and differs only in the cards, vouchers and charges it sets up itself.
struct Venue : KindsVenue {
    explicit Venue(const QString& engine) : KindsVenue(engine, Traced) {}

    // The request for the cashier's working bill as it stands, the rest paid in cash.
    SettleRequest request()
    {
        // The qualified call is needed because this method hides the inherited one; an unqualified
        // request() would call itself without end.
        SettleRequest r = SettleVenue::request();
        r.caption = QStringLiteral("结帐");
        return r;
    }
};

// Runs one settlement that must be refused and checks the reason, the message shown and the
// untouched tables. The QVERIFY and QCOMPARE macros return from this helper alone, so after a
// mismatch the calling test still goes on to its next statement, although the test is already
// marked as failed.
void expectRefused(Venue& v, ScriptedBoxes& boxes, const SettleRequest& r, const QString& reason)
{
    // Taken after the caller has made the other workstation's change, so that change is part of
    // the expected state and a difference can come only from the settlement.
    const QString before = v.snapshot();
    // The answer has to be queued before the call, because the refusal shows its message from
    // within SettleBill.
    boxes.answer(box::vbOK);
    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY(!res.settled);
    QCOMPARE(res.reason, reason);
    QCOMPARE(boxes.last().text, settlement::SettleFailureText(reason));
    // LastPay lives outside the returned result, so it is checked apart: a refused bill must not
    // leave its number there as if it had been paid.
    QCOMPARE(LastPay.BillID, 0);
    QCOMPARE(v.snapshot(), before);
}

} // namespace

// Qt Test runs a slot once for each row its _data partner adds, and each run builds its own Venue,
// so no row depends on an earlier one. The two slots without a partner set two workstations
// against each other and are skipped where PostgreSQL is not available.
class TestSettleKinds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cards_data();
    void cards();
    void cardsCannotPay_data();
    void cardsCannotPay();
    void cardToppedUpMeanwhile_data();
    void cardToppedUpMeanwhile();
    void vouchersMobileCoupons_data() { ENGINE_DATA(); }
    void vouchersMobileCoupons();
    void oneMobileOrderTwoBills();
    void accountCharges_data();
    void accountCharges();
    void takenMeanwhile_data();
    void takenMeanwhile();
    void twoBillsOneVoucher();
    void summaryLists_data();
    void summaryLists();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
};

// Three cards read; the first two pay 300 of card money (the first has 50
// of its 200 locked), 10 of gift money and 35 of card items; the third is
// not needed. The points go to the first or the last card by the setting.
void TestSettleKinds::cards_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("points"); // JiFen of C1, C2, C3 afterwards
    for (const QString& e : TestDb::engines()) {
        // The bill earns 12 points. C1 starts with 5 and so ends with 17 in this mode, while C3
        // stays at 0; in the next row C1 keeps its 5 and C3 ends with 12.
        TestDb::newRow(e, "points to the first card") << "1" << QStringList{"17", "0", "0"};
        TestDb::newRow(e, "points to the last card read") << "99" << QStringList{"5", "0", "12"};
    }
}

// Checks the whole trail of a card payment: the payment lines, the card balances, the ledger line
// of each card, the item counts with their own ledger, and the print request. The bill of 345 is
// covered exactly by 300 card money, 10 gift money and 35 of items, so no cash line is expected.
void TestSettleKinds::cards()
{
    QFETCH(QString, engine);
    QFETCH(QString, mode);
    QFETCH(QStringList, points);
    Venue v(engine);
    ScriptedBoxes boxes;
    // Saved before the settlement because this setting decides which card gains the points.
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("使用多张贵宾卡时获取积分的模式"), mode);
    v.working(A01, "345");
    // Balance 200, gift money 10, 5 points and 50 locked, which leaves 150 to spend. C2 has a null
    // lock, which must count as nothing locked, and C3 has a lock of 0. The last argument of C2
    // and C3 is the earlier number of uses, 3 and 7, seen below as 4 and 8.
    v.card("C1", "200", "10", "5", 50);
    v.card("C2", "500", "0", "0", QVariant(), 3);
    v.card("C3", "80", "0", "0", 0, 7);
    // The card holds 5 of this item and the two uses below take 2, leaving 3. The other item
    // starts at 4 and loses 1, which also leaves 3.
    const qint64 item = v.cardItem("C1", TestVenue::Massage, "5");
    const qint64 unslotted = v.cardItem("C1", TestVenue::Ticket, "4");
    // Worth 20, while the next use counts at 15 in place of its price of 20. Together they make
    // the 35 the request gives as item money.
    v.itemUse(item, "1", "20");
    v.itemUse(item, "1", "20", m("15").toDb()); // its accounting money counts instead
    v.itemUse(unslotted, "1", "68");            // on none of the card's slots: taken off its own item too
    // Two requests are waiting, one for this workstation and one for SY-09. The settlement may
    // replace the first but must leave the other computer's alone.
    v.db().exec("INSERT INTO Card_VisualRequest (SendType, SendValue, ComputerName) VALUES ('读卡', '', ?), ('读卡', '', 'SY-09')",
                {PricedVenue::Workstation});

    SettleRequest r = v.request();
    r.cardNo = QStringLiteral("C1");
    r.cardMoney = m("300");
    r.cardGiftMoney = m("10");
    r.cardItemMoney = m("35");
    r.billPoints = m("12");
    r.sumBrokeMoney = m("7");
    // The cards as they were read for the bill: number, balance, gift money, points and locked
    // money. Their order matters, since the payment is drawn from the front and "first" and "last"
    // in the points setting refer to it.
    r.cards = {cardPay("C1", "200", "10", "5", "50"), cardPay("C2", "500", "0", "0", "0"), cardPay("C3", "80", "0", "0", "0")};
    r.cards[0].cardPriceMoney = m("35");
    r.cards[0].suppCardNo = QStringLiteral("C1-S");
    // Just the massage item gets a slot here. The ticket item is left out on purpose, so that its
    // use has to be found through the use record and not through the request.
    r.cards[0].items = {CardItemSlot{item, TestVenue::Massage, false, m("5")}};
    // Shares the cashier did not divide are placed by the settlement.
    r.cards[1].useMoney = m("999");

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    const QVariantList bill{res.billId};
    // Each kind of card money gets its own payment line. The 68 of the use without a slot appears
    // in none of them, because the request does not count it as item money.
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money FROM Bills_Currency WHERE BillID=? ORDER BY PayMentCode", bill),
             (QStringList{"11|300", "12|10", "13|35"}));
    // C1 gives its 150 available and its gift money, C2 the other 150, C3 nothing.
    QCOMPARE(v.rows("SELECT CardNo, RemainNum, GiftMoney, UseMoney, UseTimes, LockMoney FROM Cards ORDER BY CardNo"),
             (QStringList{"C1|50|0|1160|1|50", "C2|350|0|1150|4|null", "C3|80|0|1000|8|0"}));
    QCOMPARE(v.rows("SELECT JiFen FROM Cards ORDER BY CardNo"), points);
    const QString gainedFirst = mode == "1" ? "12" : "0";
    const QString gainedLast = mode == "1" ? "0" : "12";
    // One ledger line for each card read, C3 included. The Cu_ columns are the balances after this
    // bill, so C1 shows 200 - 150 = 50 and its 5 points plus whatever it gained. The 7 of
    // sumBrokeMoney is written on the first card alone.
    QCOMPARE(v.rows("SELECT CardNo, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, Use_CardPriceMoney,"
                    " Use_FreePriceMoney, Use_BrokeMoney, Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, SuppCardNo,"
                    " RecvUser, RecvTime FROM Card_UseList WHERE BillID=? ORDER BY CardNo",
                    bill),
             (QStringList{QStringLiteral("C1|%1|150|10|0|35|0|7|%2|50|0|%3|C1-S|101|%4")
                              .arg(res.billCode, gainedFirst, (m("5") + Money::parse(gainedFirst)).toString(), res.payTime),
                          QStringLiteral("C2|%1|150|0|0|0|0|0|0|350|0|0||101|%2").arg(res.billCode, res.payTime),
                          QStringLiteral("C3|%1|0|0|0|0|0|0|%2|80|0|%2||101|%3").arg(res.billCode, gainedLast, res.payTime)}));
    // Each item taken off by its own uses, the first at its accounting
    // money where it has one.
    QCOMPARE(v.rows("SELECT ID, RemainNum FROM Card_Item_Prices ORDER BY ID"),
             (QStringList{QStringLiteral("%1|3").arg(item), QStringLiteral("%1|3").arg(unslotted)}));
    // The two massage uses are merged into one line: 2 used, 5 before, 3 after, worth 35. The
    // ticket line carries the supplementary card number too, although the request had no slot for
    // it.
    QCOMPARE(v.rows("SELECT CardNo, PriceType, PriceID, FreeBL, UseNum, RemainNum, Last_RemainNum, BillCode, UseMoney,"
                    " CardItem_ID, SuppCardNo, UserCode, ModiTime FROM Card_Item_UseList WHERE BillID=? ORDER BY CardItem_ID",
                    bill),
             (QStringList{QStringLiteral("C1|保健|101|0|2|3|5|%1|35|%2|C1-S|101|%3").arg(res.billCode).arg(item).arg(res.payTime),
                          QStringLiteral("C1|保健|001|0|1|3|4|%1|68|%2|C1-S|101|%3")
                              .arg(res.billCode)
                              .arg(unslotted)
                              .arg(res.payTime)}));
    // This computer's earlier request replaced by the print request.
    QCOMPARE(v.rows("SELECT SendType, SendValue, ComputerName FROM Card_VisualRequest ORDER BY ComputerName"),
             (QStringList{"打印卡信息||SY-01", "读卡||SY-09"}));
    // The rows inserted above have no SendTime, so a count of one shows that the print request is
    // the row that was stamped.
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_VisualRequest WHERE SendTime IS NOT NULL"), QStringList{"1"});
}

// A card payment the cards cannot take in full, as they were read or as
// they are now, is never booked: the settlement rolls back.
void TestSettleKinds::cardsCannotPay_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cardMoney");
    QTest::addColumn<QString>("giftMoney");
    QTest::addColumn<bool>("cashierDivided");
    QTest::addColumn<QString>("meanwhile"); // another workstation's change after the cards were read
    QTest::addColumn<QString>("reason");
    // C1 can spend 200 - 50 = 150 and C2 its whole 100, so 250 is the most the two can pay
    // together, and their gift money comes to 10. The rows ask either for one more than that or
    // for the exact limit after another workstation has lowered it.
    const QString balance = settlement::CardBalanceReason;
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "more than both cards hold less their locks") << "251" << "0" << false << "" << balance;
        TestDb::newRow(e, "more gift money than the cards hold") << "0" << "11" << false << "" << balance;
        TestDb::newRow(e, "balance spent at another workstation")
            << "250" << "0" << false << "UPDATE Cards SET RemainNum = RemainNum - 1 WHERE CardNo = 'C2'" << balance;
        // The balance itself is unchanged here. A lock of 1 on C2 lowers the money available from
        // 250 to 249, so a check of the balance alone would let this payment through.
        TestDb::newRow(e, "money locked at another workstation")
            << "250" << "0" << false << "UPDATE Cards SET LockMoney = 1 WHERE CardNo = 'C2'" << balance;
        TestDb::newRow(e, "gift money spent at another workstation")
            << "0" << "10" << false << "UPDATE Cards SET GiftMoney = 9 WHERE CardNo = 'C1'" << balance;
        // C1 now has 140 - 50 = 90 to spend against the 100 the cashier put on it. Both cards
        // together could still give 190, but a division made by the cashier is not moved to
        // another card.
        TestDb::newRow(e, "the cashier's division beyond a card's balance now")
            << "100" << "0" << true << "UPDATE Cards SET RemainNum = 140 WHERE CardNo = 'C1'" << balance;
        // No card money is asked for, yet the bill must still be refused: C2 is one of its cards
        // and has an item used on it.
        TestDb::newRow(e, "card gone meanwhile") << "0" << "0" << false << "DELETE FROM Cards WHERE CardNo = 'C2'"
                                                 << balance;
        TestDb::newRow(e, "card item removed meanwhile")
            << "0" << "0" << false << "DELETE FROM Card_Item_Prices" << settlement::CardItemGoneReason;
        // The item row still exists but holds 0.5, less than the 1 the bill uses, so finding the
        // row is not enough.
        TestDb::newRow(e, "card item's count used at another workstation")
            << "0" << "0" << false << "UPDATE Card_Item_Prices SET RemainNum = 0.5" << settlement::CardItemGoneReason;
    }
}

// Builds the same bill of 400 for every row and leaves what the cards do not pay to cash. The
// refusal must come from the cards, since nothing else about the request changes.
void TestSettleKinds::cardsCannotPay()
{
    QFETCH(QString, engine);
    QFETCH(QString, cardMoney);
    QFETCH(QString, giftMoney);
    QFETCH(bool, cashierDivided);
    QFETCH(QString, meanwhile);
    QFETCH(QString, reason);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.working(A01, "400");
    v.card("C1", "200", "10", "0", 50);
    v.card("C2", "100", "0", "0", 0);
    // The item belongs to the second card, so a check that looked at the first card alone would
    // miss it.
    const qint64 item = v.cardItem("C2", TestVenue::Massage, "2");
    v.itemUse(item, "1", "20");
    SettleRequest r = v.request();
    r.cardNo = QStringLiteral("C1");
    r.cardMoney = Money::parse(cardMoney);
    r.cardGiftMoney = Money::parse(giftMoney);
    r.cardItemMoney = m("20");
    r.cards = {cardPay("C1", "200", "10", "0", "50"), cardPay("C2", "100", "0", "0", "0")};
    r.cards[1].cardPriceMoney = m("20");
    r.cards[1].items = {CardItemSlot{item, TestVenue::Massage, false, m("2")}};
    // With cardSplit set, the share of each card is taken as given instead of being worked out
    // from the balances. C2 keeps a share of nothing.
    if (cashierDivided) {
        r.cardSplit = true;
        r.cards[0].useMoney = r.cardMoney;
    }
    // Runs on a second connection, after the request was filled with the earlier balances. Rows
    // without a statement test amounts that were already too high when the cards were read.
    if (!meanwhile.isEmpty()) v.t.openAnother()->exec(meanwhile);
    expectRefused(v, boxes, r, reason);
    VERIFY_BOXES(boxes);
}

// The card is topped up at another workstation after it was read for the
// bill, or while the bill is written (PostgreSQL: SQLite lets one
// connection write at a time): the ledger's balances are the card's after
// this bill, not those read less the payment.
void TestSettleKinds::cardToppedUpMeanwhile_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("whileWriting");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "topped up before") << false;
        // The extra row exists for PostgreSQL alone, because on SQLite the second connection could
        // not write while the settlement holds its transaction.
        if (e == QLatin1String("pg")) TestDb::newRow(e, "topped up while the bill is written") << true;
    }
}

// Both rows must end in the same balances, whether the top-up arrives before the settlement begins
// or in the middle of it. The request keeps the old figures of 200, 30 and 5 throughout.
void TestSettleKinds::cardToppedUpMeanwhile()
{
    QFETCH(QString, engine);
    QFETCH(bool, whileWriting);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.working(A01, "100");
    v.card("C1", "200", "30", "5");
    SettleRequest r = v.request();
    r.cardNo = QStringLiteral("C1");
    r.cardMoney = m("80");
    r.cardGiftMoney = m("20");
    r.billPoints = m("10");
    r.cards = {cardPay("C1", "200", "30", "5")};

    auto other = v.t.openAnother();
    // Written as additions to the current values, so the top-up and the payment both count
    // whichever is written first.
    const QString topUp = QStringLiteral("UPDATE Cards SET RemainNum = RemainNum + 500, GiftMoney = GiftMoney + 50,"
                                         " JiFen = JiFen + 3 WHERE CardNo = 'C1'");
    if (whileWriting) {
        // Once the settlement's transaction has begun, before it locks the card.
        v.onceBeforeLocking([&] { other->exec(topUp); }, QStringLiteral("Cards"));
    } else {
        other->exec(topUp);
    }
    const SettleResult res = SettleBill(v.db(), r);
    // Takes the statement hook off again before the checks send their own queries; the hook refers
    // to local variables of this test.
    v.db().setStatementObserver({});
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    // Balance 200 + 500 - 80 = 620, gift money 30 + 50 - 20 = 60, points 5 + 3 + 10 = 18. Working
    // from the figures in the request would give 120, 10 and 15 and lose the top-up.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen FROM Cards"), QStringList{"620|60|18"});
    // The last three columns must equal the card row just checked. The first three are this bill's
    // own movement and do not include the top-up.
    QCOMPARE(v.rows("SELECT Use_CardMoney, Use_GiftMoney, Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen"
                    " FROM Card_UseList WHERE BillID = ?",
                    {res.billId}),
             QStringList{"80|20|10|620|60|18"});
}

// One bill paid by two shared-card vouchers, two mobile orders and three
// coupons, the rest in cash.
void TestSettleKinds::vouchersMobileCoupons()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.working(A01, "200");
    const qint64 v1 = v.voucher("30");
    const qint64 v2 = v.voucher("20");
    // Already marked with bill 77 and not in the request; the settlement must leave that mark as
    // it is.
    const qint64 other = v.voucher("40", 77); // another bill's
    const qint64 o1 = v.mobileOrder("25");
    const qint64 o2 = v.mobileOrder("15");
    v.mobileOrder("9"); // not chosen
    // Four coupons are created and three are chosen below, so 0015 must come out unused.
    for (const char* no : {"0012", "0013", "0014", "0015"}) v.coupon(no);
    SettleRequest r = v.request();
    r.remoteCardMoney = m("50");
    r.remoteOptIds = {v1, v2};
    r.mobilePayMoney = m("40");
    r.mobilePays = {{o1, m("25")}, {o2, m("15")}};
    // This is the same 40 as mobilePayMoney, given again together with the payment code it is
    // booked under. It counts once: the payment lines below show a single 40.
    r.weChatMoney = m("40");
    r.weChatPayCode = WeChat;
    r.couponFaceMoney = m("60");
    for (const char* no : {"0012", "0013", "0014"}) r.coupons << settlement::CouponPay{no, 1, "代金券", m("20")};

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money FROM Bills_Currency WHERE BillID=? ORDER BY PayMentCode", {res.billId}),
             (QStringList{"01|50", "15|50", "16|60", "17|40"}));
    // Both chosen vouchers carry the bill's id, code and payment time, while the third keeps its
    // 77 and has no code or time.
    QCOMPARE(v.rows("SELECT ID, RecvBillID, RecvBillCode, RecvTime FROM CardShare_Client_OptList ORDER BY ID"),
             (QStringList{QStringLiteral("%1|%2|%3|%4").arg(v1).arg(res.billId).arg(res.billCode, res.payTime),
                          QStringLiteral("%1|%2|%3|%4").arg(v2).arg(res.billId).arg(res.billCode, res.payTime),
                          QStringLiteral("%1|77|null|null").arg(other)}));
    // The two chosen orders get identical marks, so one expected text serves for both. The remark
    // names the bill by its code, while Recv_SourceID holds its id.
    const QString taken = QStringLiteral("消费|%1|结帐单号：%2|101|%3").arg(res.billId).arg(res.billCode, res.payTime);
    QCOMPARE(v.rows("SELECT Recv_Type, Recv_SourceID, Recv_Remark, Recv_User, Recv_Time FROM MobilePay_List ORDER BY ID"),
             (QStringList{taken, taken, "null|null|null|null|null"}));
    const QString used = QStringLiteral("%1|%2|101").arg(res.billId).arg(res.payTime);
    QCOMPARE(v.rows("SELECT RecvBillID, RecvTime, RecvUser FROM Coupons ORDER BY CouponNo"),
             (QStringList{used, used, used, "null|null|null"}));
    // No local card paid: no card request.
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_VisualRequest"), QStringList{"0"});
}

// Charges to a contract company and to a hotel guest account.
void TestSettleKinds::accountCharges_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("contractMoney");
    QTest::addColumn<int>("hotelAccount"); // 0 none, 5 a room of its own, 6 a room under account 5
    QTest::addColumn<bool>("authorised");   // the checkout came from a room-charge authorisation
    QTest::addColumn<QStringList>("receivable");
    QTest::addColumn<QStringList>("hotelLine"); // AcID|Child_AcID|DCCode|Deb_ShouldMoney|HouseCode|SysDate|Remark
    for (const QString& e : TestDb::engines()) {
        // The receivable starts with no RecvID. Its BillRemark is the remark of the request, and
        // its user is the cashier, 101.
        TestDb::newRow(e, "contract company") << "60" << 0 << false << QStringList{"8|常客|60|101|null"} << QStringList{};
        // The payment lines still contain 60 under the contract code in this row. That no
        // receivable appears shows that contractMoney decides it, not the payment lines.
        TestDb::newRow(e, "contract company charged nothing") << "0" << 0 << false << QStringList{} << QStringList{};
        TestDb::newRow(e, "hotel account") << "0" << 5 << false << QStringList{}
                                           << QStringList{"5|null|QVRGZ|60|8201|2024-03-14 00:00:00|帐单:%1"};
        // Account 6 has account 5 as its parent, so the charge goes to 5 and names 6 as the child.
        // For account 5, whose parent is 0, the child column stays null. The room is that of the
        // chosen account in both rows.
        TestDb::newRow(e, "hotel account under a parent, from an authorisation")
            << "0" << 6 << true << QStringList{} << QStringList{"5|6|QVRGZ|60|8202|2024-03-14 00:00:00|帐单:%1"};
    }
}

// Settles a bill of 100, 60 of it on account and 40 in cash, then follows the charge through the
// receivable, the hotel line, the bill and the authorisation. The hotel rows end with a second
// bill for an account that does not exist.
void TestSettleKinds::accountCharges()
{
    QFETCH(QString, engine);
    QFETCH(QString, contractMoney);
    QFETCH(int, hotelAccount);
    QFETCH(bool, authorised);
    QFETCH(QStringList, receivable);
    QFETCH(QStringList, hotelLine);
    Venue v(engine);
    ScriptedBoxes boxes;
    venue::createBaseSchema(v.db(), {QStringLiteral("hotel")});
    // The hotel tables must exist before the inserts that follow.
    HMSCreateTables();
    v.db().exec("INSERT INTO HM_Accounts (AcID, AcType, HouseCode, Status, ParentID) VALUES (5, 1, '8201', 'N', 0),"
                " (6, 1, '8202', 'N', 5)");
    // Two dates are on file, and the hotel line is expected under the 14th, which is neither the
    // later date nor the first one inserted.
    v.db().exec("INSERT INTO HM_SystemDate (SystemDate) VALUES ('2024-03-15 00:00:00'), ('2024-03-14 00:00:00')");
    v.db().exec("INSERT INTO HM_OtherSoftGZ (HM_ACID, State) VALUES (6, 0)");
    // Read at once, because the next insert on this connection would replace the value. Both tags
    // below point to this authorisation.
    const qint64 bind = v.db().lastInsertId();
    // Tag A01 is open in state 0, and A02 is already in state 99. The settlement may change the
    // first but not the second.
    v.db().exec("INSERT INTO HM_OtherSoftGZ_QVR (SourceID, HandCode, State) VALUES (?, 'A01', 0), (?, 'A02', 99)",
                {bind, bind});
    v.working(A01, "100");
    SettleRequest r = v.request();
    r.remark = QStringLiteral("常客");
    // The contract is set for the hotel rows too. With contractMoney at 0 they must still produce
    // no receivable.
    r.contractId = 8;
    r.contractPayCode = Contract;
    r.contractMoney = Money::parse(contractMoney);
    r.hotelAccountId = hotelAccount;
    if (hotelAccount) {
        r.hotelMoney = m("60");
        r.hotelItemCode = QStringLiteral("QVRGZ");
        // A bind id of 0 means that the charge did not come from an authorisation; the waiting one
        // must then stay open, even though the same test created it.
        r.hotelBindId = authorised ? qint32(bind) : 0;
    }
    // In split mode the payments come from the rows inserted next, which carry the request's
    // cashier and computer. They add up to the bill: 60 + 40 = 100.
    r.splitMode = true;
    v.db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, UserCode, Computer_Name)"
                " VALUES (?, 1, 60, 60, ?, ?), ('01', 1, 40, 40, ?, ?)",
                {hotelAccount ? Hotel : Contract, r.cashier, r.computerName, r.cashier, r.computerName});

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT ContractID, BillRemark, ARMoney, ARUser, RecvID FROM Contract_ARList WHERE BillID=?"
                    " AND BillCode=? AND ARTime=?",
                    {res.billId, res.billCode, res.payTime}),
             receivable);
    // The query above filters by bill, code and time, so a stray receivable would simply not show
    // there. This count over the whole table catches it.
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Contract_ARList"), QStringList{QString::number(receivable.size())});
    // The bill code is not known until the bill is settled, so the expected line holds a
    // placeholder that is filled in here.
    for (QString& l : hotelLine) l = l.arg(res.billCode);
    // The columns that are the same for every charge are checked in the WHERE clause; if one of
    // them differed, the line would drop out and the comparison would fail.
    QCOMPARE(v.rows("SELECT AcID, Child_AcID, DCCode, Deb_ShouldMoney, HouseCode, SysDate, Remark FROM HM_AC_Bills"
                    " WHERE DCType=0 AND ItemNum=1 AND Deb_RecvMoney=Deb_ShouldMoney AND OrderType=99 AND BillCode=''"
                    " AND UserCode='SYS' AND ModiTime=? AND Modi_ClassNo=0",
                    {res.payTime}),
             hotelLine);
    // COALESCE gives 0 when the hotel has no line, so first() has a row to return for the contract
    // rows as well.
    const QString line = v.rows("SELECT COALESCE(MAX(ID), 0) FROM HM_AC_Bills").first();
    // The bill keeps the account that was chosen, 6 in the last row, while the hotel line is
    // posted to its parent 5. HMS_BillID links the bill to that line.
    QCOMPARE(v.rows("SELECT HMS_AcID, HMS_GZMoney, HMS_BillID FROM Bills"),
             QStringList{hotelAccount ? QStringLiteral("%1|60|%2").arg(hotelAccount).arg(line) : "null|null|null"});
    // The authorisation is closed with both numbers: HM_BillID is the hotel line, RecvBillID the
    // settled bill.
    QCOMPARE(v.rows("SELECT State, HM_BillID, RecvBillID, RecvUser, RecvTime FROM HM_OtherSoftGZ"),
             QStringList{authorised ? QStringLiteral("1|%1|%2|101|%3").arg(line).arg(res.billId).arg(res.payTime)
                                    : "0|null|null|null|null"});
    // Only the authorisation's open tag is closed.
    QCOMPARE(v.rows("SELECT HandCode, State, RecvBillID FROM HM_OtherSoftGZ_QVR ORDER BY HandCode"),
             (QStringList{authorised ? QStringLiteral("A01|1|%1").arg(res.billId) : "A01|0|null", "A02|99|null"}));

    // An account the hotel does not know posts nothing and settles nothing.
    if (hotelAccount) {
        v.working(A02, "60");
        SettleRequest again = v.request();
        // This bill has one payment kind, named directly in the request, so no split rows are
        // needed.
        again.payMentCode = Hotel;
        again.hotelAccountId = 404;
        again.hotelMoney = m("60");
        again.hotelItemCode = QStringLiteral("QVRGZ");
        boxes.answer(box::vbOK);
        const QString before = v.snapshot();
        QVERIFY(!SettleBill(v.db(), again).settled);
        // This refusal has no reason text of its own, so the message expected is the one built
        // from an empty reason.
        QCOMPARE(boxes.last().text, settlement::SettleFailureText(QString()));
        QCOMPARE(v.snapshot(), before);
        // The one line is that of the first bill, which shows that the refusal neither added a
        // charge nor undid the earlier one.
        QCOMPARE(v.rows("SELECT COUNT(*) FROM HM_AC_Bills"), QStringList{"1"});
        VERIFY_BOXES(boxes);
    }
}

// Another workstation took (or cancelled) what this bill chose after the
// checks: the settlement rolls back and leaves no trace.
void TestSettleKinds::takenMeanwhile_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("reason");
    // Where a row changes a single voucher, order or coupon, it is mostly the second one chosen.
    // The first can then still be taken before the refusal, so the rollback has to give it back.
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "voucher taken by another bill")
            << "UPDATE CardShare_Client_OptList SET RecvBillID = 77 WHERE UseMoney = 20" << settlement::VoucherTakenReason;
        // A cancelled voucher has no RecvBillID, so looking for another bill's mark would not be
        // enough to refuse it. The failed mobile order and the cancelled coupon below are the same
        // case for their kinds.
        TestDb::newRow(e, "voucher cancelled")
            << "UPDATE CardShare_Client_OptList SET CancelSourceGUID = '0f8fad5b-d9cb-469f-a165-70867728950e'"
            << settlement::VoucherTakenReason;
        TestDb::newRow(e, "mobile order taken by another bill")
            << "UPDATE MobilePay_List SET Recv_SourceID = 77 WHERE PayMoney = 15" << settlement::MobilePayTakenReason;
        TestDb::newRow(e, "mobile order failed") << "UPDATE MobilePay_List SET R_IsFail = 1" << settlement::MobilePayTakenReason;
        TestDb::newRow(e, "coupon used by another bill")
            << "UPDATE Coupons SET RecvBillID = 77, RecvTime = '2024-03-15 12:00:00' WHERE CouponNo = '0013'"
            << settlement::CouponTakenReason;
        TestDb::newRow(e, "coupon cancelled")
            << "UPDATE Coupons SET CancelTime = '2024-03-15 12:00:00' WHERE CouponNo = '0012'" << settlement::CouponTakenReason;
    }
}

// The request is the same for every row: 50 of vouchers, 40 of mobile orders, 40 of coupons, and
// the other 70 of the 200 in cash.
void TestSettleKinds::takenMeanwhile()
{
    QFETCH(QString, engine);
    QFETCH(QString, meanwhile);
    QFETCH(QString, reason);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.working(A01, "200");
    const qint64 v1 = v.voucher("30");
    const qint64 v2 = v.voucher("20");
    const qint64 o1 = v.mobileOrder("25");
    const qint64 o2 = v.mobileOrder("15");
    v.coupon("0012");
    v.coupon("0013");
    SettleRequest r = v.request();
    r.remoteCardMoney = m("50");
    r.remoteOptIds = {v1, v2};
    r.mobilePayMoney = m("40");
    r.mobilePays = {{o1, m("25")}, {o2, m("15")}};
    r.weChatMoney = m("40");
    r.weChatPayCode = WeChat;
    r.couponFaceMoney = m("40");
    for (const char* no : {"0012", "0013"}) r.coupons << settlement::CouponPay{no, 1, "代金券", m("20")};

    // Must come after the request is built and before the settlement: the bill then still names
    // rows that looked free when they were chosen.
    v.t.openAnother()->exec(meanwhile);
    expectRefused(v, boxes, r, reason);
    VERIFY_BOXES(boxes);
}

// Two workstations settle two bills that chose the same voucher and coupon
// at once: one takes them, the other rolls back.
void TestSettleKinds::twoBillsOneVoucher()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    const qint64 voucher = v.voucher("30");
    v.coupon("0012");
    // The request normally covers every working line, so the second one would include the first
    // bill's line as well. The order, amounts and count are therefore set to this one line of 100.
    auto bill = [&](const QString& hand) {
        const qint64 id = v.working(hand, "100");
        SettleRequest r = v.request();
        r.orderIds = {id};
        r.recvMoney = r.shouldMoney = m("100");
        r.itemCount = m("1");
        r.remoteCardMoney = m("30");
        r.remoteOptIds = {voucher};
        r.couponFaceMoney = m("20");
        r.coupons = {settlement::CouponPay{"0012", 1, "代金券", m("20")}};
        return r;
    };
    // Both requests are built before the threads start and are const, so the threads share them
    // for reading and need no lock.
    const SettleRequest requests[2] = {bill(A01), bill(A02)};
    // One answer is queued because exactly one of the two settlements is expected to show a
    // refusal.
    boxes.answer(box::vbOK);

    const db::ConnectionInfo info = v.t.info();
    SettleResult results[2];
    QString errors[2];
    std::atomic<int> ready{0};
    // Each thread opens its connection first and then waits until the other has one too, so the
    // time to connect does not decide the race and the two settlements overlap as far as possible.
    auto station = [&](int n) {
        try {
            auto conn = db::Database::open(info);
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            results[n] = SettleBill(*conn, requests[n]);
        } catch (const std::exception& e) {
            errors[n] = QString::fromUtf8(e.what());
        }
    };
    std::thread a(station, 0);
    std::thread b(station, 1);
    a.join();
    b.join();
    QVERIFY2(errors[0].isEmpty() && errors[1].isEmpty(), qPrintable(errors[0] + errors[1]));
    QCOMPARE(int(results[0].settled) + int(results[1].settled), 1);
    const SettleResult& won = results[0].settled ? results[0] : results[1];
    const SettleResult& lost = results[0].settled ? results[1] : results[0];
    // Both bills chose the voucher and the coupon, yet the reason names the voucher: the loser is
    // stopped there, before the coupon is reported.
    QCOMPARE(lost.reason, settlement::VoucherTakenReason);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT BillID FROM Bills"), QStringList{QString::number(won.billId)});
    QCOMPARE(v.rows("SELECT RecvBillID FROM CardShare_Client_OptList"), QStringList{QString::number(won.billId)});
    QCOMPARE(v.rows("SELECT RecvBillID FROM Coupons"), QStringList{QString::number(won.billId)});
    // The winner's working line is gone and the loser's is still there, ready to be settled again.
    QCOMPARE(v.rows("SELECT COUNT(*) FROM OrderTemp"), QStringList{"1"});
}

// The bill's hand-tag, technician, room and payment lists and its guests'
// arrival: lines of tags 012, 005, 012 with technicians 0103 and 0101 in
// room A08, the rest paid in cash and 88.5 by bank card.
void TestSettleKinds::summaryLists_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("starts"); // WorkStartTime of the three lines ("" none)
    QTest::addColumn<bool>("issued");        // tag 005 issued at 13:50, 012 at 14:00
    QTest::addColumn<int>("extraTags");      // more lines, each with a long tag of its own
    QTest::addColumn<QString>("arrive");     // "" = the settlement time
    for (const QString& e : TestDb::engines()) {
        // The earliest of all known times counts: tag 005 at 13:50 comes before tag 012 at 14:00
        // and the starts at 14:05 and 14:20. In the next row the start at 13:40 is earlier than
        // both tags.
        TestDb::newRow(e, "a tag issued before any technician started")
            << QStringList{"2024-03-15 14:05:00", "2024-03-15 14:20:00", ""} << true << 0 << "2024-03-15 13:50:00";
        TestDb::newRow(e, "a technician started before the tags were issued")
            << QStringList{"", "2024-03-15 13:40:00", ""} << true << 0 << "2024-03-15 13:40:00";
        TestDb::newRow(e, "neither") << QStringList{"", "", ""} << false << 0 << "";
        // The two short tags take 7 characters and each long one adds 10 with its slash, so the
        // full list would be 7 + 30 * 10 = 307 characters against the 200 allowed.
        TestDb::newRow(e, "more tags than the column holds") << QStringList{"", "", ""} << false << 30 << "";
    }
}

// Settles lines whose tags and technicians repeat and are out of order; the lists must name each
// once and in sorted order.
void TestSettleKinds::summaryLists()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, starts);
    QFETCH(bool, issued);
    QFETCH(int, extraTags);
    QFETCH(QString, arrive);
    Venue v(engine);
    ScriptedBoxes boxes;
    // The payment list shows names and not codes, so the name of the bank card is set here to the
    // one the expected text uses.
    v.db().exec("UPDATE PayMents SET PayMentName = '银行卡' WHERE PayMentCode = ?", {TestVenue::BankCard});
    const QStringList tags{"012", "005", "012"}, emps{"0103", "0101", "0103"};
    for (int i = 0; i < 3; ++i)
        v.working(tags[i], "50", {QStringLiteral("A08"), emps[i], starts[i].isEmpty() ? QVariant() : QVariant(starts[i])},
                  "HouseCode, EmpCode, WorkStartTime");
    // A line without quantity counts for none of the lists.
    v.working(QStringLiteral("099"), "0", {QStringLiteral("B01"), QStringLiteral("0199")}, "HouseCode, EmpCode", "0");
    QStringList longTags;
    for (int i = 0; i < extraTags; ++i) {
        // The number is padded to two digits so that sorting as text keeps LONGTAG02 before
        // LONGTAG10. The expected list can then be built in the order of insertion.
        longTags << QStringLiteral("LONGTAG%1").arg(i, 2, 10, QLatin1Char('0'));
        v.working(longTags.last(), "0.5");
    }
    if (issued)
        v.db().exec("INSERT INTO Hand_Send_Recv (HandCode, SendTime) VALUES ('012', '2024-03-15 14:00:00'),"
                    " ('005', '2024-03-15 13:50:00')");
    SettleRequest r = v.request();
    r.splitMode = true;
    // Worked out from the request, so the two payments add up to the bill whether or not the extra
    // lines are present.
    const Money cash = r.recvMoney - m("88.5");
    v.db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, UserCode, Computer_Name)"
                " VALUES ('01', 1, ?, ?, ?, ?), ('02', 1, 88.5, 88.5, ?, ?)",
                {cash.toDb(), cash.toDb(), r.cashier, r.computerName, r.cashier, r.computerName});

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    const db::Row bill = v.db().query("SELECT HandList, HouseList, EmpList, PaymentList, ArriveTime FROM Bills").first();
    QCOMPARE(bill.text("HouseList"), QStringLiteral("A08"));
    QCOMPARE(bill.text("EmpList"), QStringLiteral("0101/0103"));
    QCOMPARE(bill.text("PaymentList"), QStringLiteral("现金(%1)/银行卡(88.5)").arg(cash.toString()));
    QCOMPARE(bill.text("ArriveTime"), arrive.isEmpty() ? res.payTime : arrive);
    // Tags 005 and 012 come before the long ones because digits sort before letters.
    const QString full = (QStringList{"005", "012"} + longTags).join(u'/');
    if (!extraTags) {
        QCOMPARE(bill.text("HandList"), full);
        return;
    }
    // Cut after a whole tag, with the mark, within the column.
    const QString hands = bill.text("HandList");
    // Nineteen long tags give 7 + 190 = 197 characters, and the slash with the mark makes 199; one
    // more tag would pass 200. The lower bound makes sure the list is not cut earlier than needed.
    QVERIFY2(hands.size() <= 200 && hands.size() > 190, qPrintable(hands));
    QVERIFY(hands.endsWith(QStringLiteral("/…")));
    // Without the mark, the text still ends in a slash. As it must match the start of the full
    // list, the cut can fall only between two tags.
    QVERIFY(full.startsWith(hands.chopped(1)));
}

// A bill paid by every kind at once, failing at each write in turn, the
// commit included: no trace; then it settles.
void TestSettleKinds::failureAtEachWrite()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    venue::createBaseSchema(v.db(), {QStringLiteral("hotel")});
    HMSCreateTables();
    v.db().exec("INSERT INTO HM_Accounts (AcID, AcType, HouseCode, Status, ParentID) VALUES (5, 1, '8201', 'N', 0)");
    v.db().exec("INSERT INTO HM_OtherSoftGZ (HM_ACID, State) VALUES (5, 0)");
    const qint64 bind = v.db().lastInsertId();
    v.db().exec("INSERT INTO HM_OtherSoftGZ_QVR (SourceID, HandCode, State) VALUES (?, 'A01', 0)", {bind});
    v.working(A01, "400");
    v.card("C1", "200", "10", "0", 0);
    v.card("C2", "100", "0", "0", 0);
    const qint64 item = v.cardItem("C2", TestVenue::Massage, "2");
    v.itemUse(item, "1", "20");
    const qint64 voucher = v.voucher("30");
    const qint64 order = v.mobileOrder("25");
    v.coupon("0012");
    SettleRequest r = v.request();
    r.cardNo = QStringLiteral("C1");
    r.cardMoney = m("250");
    r.cardGiftMoney = m("10");
    r.cardItemMoney = m("20");
    r.cards = {cardPay("C1", "200", "10", "0", "0"), cardPay("C2", "100", "0", "0", "0")};
    r.cards[1].cardPriceMoney = m("20");
    r.cards[1].items = {CardItemSlot{item, TestVenue::Massage, false, m("2")}};
    r.remoteCardMoney = m("30");
    r.remoteOptIds = {voucher};
    r.mobilePayMoney = m("25");
    r.mobilePays = {{order, m("25")}};
    r.weChatMoney = m("25");
    r.weChatPayCode = WeChat;
    r.couponFaceMoney = m("20");
    r.coupons = {settlement::CouponPay{"0012", 1, "代金券", m("20")}};
    r.contractId = 8;
    r.contractPayCode = Contract;
    r.contractMoney = m("25");
    r.hotelAccountId = 5;
    r.hotelMoney = m("20");
    r.hotelItemCode = QStringLiteral("QVRGZ");
    r.hotelBindId = qint32(bind);
    r.splitMode = true;
    v.db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, UserCode, Computer_Name)"
                " VALUES (?, 1, 25, 25, ?, ?), (?, 1, 20, 20, ?, ?)",
                {Contract, r.cashier, r.computerName, Hotel, r.cashier, r.computerName});

    // Taken once, before the first attempt. Each failed attempt is compared with it, so traces
    // could not build up unseen from one attempt to the next.
    const QString before = v.snapshot();
    int failAt = 0;
    int writes = 0;
    QString failedStatement;
    // Counts the writing statements of one attempt and throws at the one numbered failAt. It holds
    // the counters by reference, so the loop below moves the failure on without setting a new
    // observer.
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        const bool write = (s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT")
                        && !s.contains("ERROR_LOG"); // the trace ignores its own failures
        // The count goes up for writes alone, since the test stops at its first part for anything
        // else. Reads are passed over and do not shift the numbering.
        if (!write || ++writes != failAt) return;
        failedStatement = sql;
        throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    SettleResult res;
    QStringList failedAt;
    // Each round fails one write later than the last. Once failAt is greater than the number of
    // writes, nothing throws and the bill settles. The limit of 200 ends the loop if that never
    // happens, and the check on settled then fails.
    for (failAt = 1; failAt < 200; ++failAt) {
        // Starts the count again, because each attempt runs the settlement from its beginning.
        writes = 0;
        boxes.answer(box::vbOK);
        res = SettleBill(v.db(), r);
        if (res.settled) break;
        QCOMPARE(res.reason, QStringLiteral("注入的故障"));
        QVERIFY2(v.snapshot() == before, qPrintable(QStringLiteral("a trace after failing at ") + failedStatement));
        // The first three words are enough to tell the statement and its table, as in "INSERT INTO
        // Bills"; a commit is kept as its single word.
        failedAt << failedStatement.section(u' ', 0, 2);
    }
    v.db().setStatementObserver({});
    QVERIFY(res.settled);
    // An answer was queued for every attempt, the last one included. That one settled without a
    // message, so its answer is left over and is dropped here.
    boxes.clear();
    // Makes sure the loop really failed a write on each of these tables. The word boundaries keep
    // HM_OtherSoftGZ from being matched by HM_OtherSoftGZ_QVR, as an underscore counts as part of
    // a word.
    for (const char* table : {"Cards", "Card_UseList", "Card_Item_Prices", "Card_Item_UseList", "CardShare_Client_OptList",
                              "MobilePay_List", "Coupons", "Contract_ARList", "HM_AC_Bills", "HM_OtherSoftGZ",
                              "HM_OtherSoftGZ_QVR", "Card_VisualRequest"})
        QVERIFY2(!failedAt.filter(QRegularExpression(QStringLiteral("\\b%1\\b").arg(table),
                                                     QRegularExpression::CaseInsensitiveOption))
                      .isEmpty(),
                 table);
    // The key once, before the bill (out of the bill numbering's hold); the commit last.
    QCOMPARE(failedAt.count(commitkeyrows::Insert), 1);
    QVERIFY(failedAt.indexOf(commitkeyrows::Insert) < failedAt.indexOf(QStringLiteral("INSERT INTO Bills")));
    QCOMPARE(failedAt.last(), QStringLiteral("COMMIT"));
    // The 250 takes all 200 of C1 and 50 of C2. These figures also show that the failed attempts
    // before it took nothing off the cards.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney FROM Cards ORDER BY CardNo"), (QStringList{"0|0", "50|0"}));
    QCOMPARE(v.rows("SELECT COUNT(*) FROM HM_AC_Bills"), QStringList{"1"});
}

// Two workstations settle two bills that both chose the same paid mobile
// order: one bill takes it, the other commits nothing.
void TestSettleKinds::oneMobileOrderTwoBills()
{
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    v.working(A01, "50");
    SettleRequest first = v.request();
    // The first request was made before this line existed, so it covers A01 alone. The second
    // covers both lines until the first one's orders are removed.
    v.working(A02, "50");
    SettleRequest second = v.request();
    for (qint64 id : std::as_const(first.orderIds)) second.orderIds.removeAll(id);
    // Both lines are worth 50, so the count and amounts of the first request are also right for
    // the second once it is down to one line.
    second.itemCount = first.itemCount;
    second.shouldMoney = first.shouldMoney;
    second.recvMoney = first.recvMoney;
    const qint64 order = v.mobileOrder("25");
    // Both bills claim the same order for 25 and pay their other 25 in cash, so the order is the
    // one thing they compete for.
    for (SettleRequest* r : {&first, &second}) {
        r->mobilePayMoney = m("25");
        r->mobilePays = {{order, m("25")}};
        r->weChatMoney = m("25");
        r->weChatPayCode = WeChat;
    }
    const QString before = v.rows("SELECT COUNT(*) FROM Bills").join(',');

    // Each station returns an empty text when its bill settles and the reason when it is refused,
    // so the results can be compared once both have finished.
    const std::array<std::function<QString(db::Database&)>, 2> work{
        [&](db::Database& db) {
            const SettleResult res = SettleBill(db, first);
            return res.settled ? QString() : res.reason;
        },
        [&](db::Database& db) {
            const SettleResult res = SettleBill(db, second);
            return res.settled ? QString() : res.reason;
        }};
    const auto out = RunTwoStations<QString>(v.t.info(), work);
    // Checked before the results are read: a station that ended with an error may have no value,
    // and the empty text put in its place would look like a settled bill.
    QVERIFY2(out[0].error.isEmpty() && out[1].error.isEmpty(), qPrintable(out[0].error + out[1].error));
    const QString result[2] = {out[0].value.value_or(QString()), out[1].value.value_or(QString())};
    // Exactly one empty text means one bill settled and one was refused; two settled bills or two
    // refusals both fail here.
    QCOMPARE(int(result[0].isEmpty()) + int(result[1].isEmpty()), 1);
    QVERIFY(!(result[0] + result[1]).isEmpty());
    QCOMPARE(before, QStringLiteral("0"));
    QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 1);
    QCOMPARE(v.count("SELECT COUNT(*) FROM MobilePay_List WHERE Recv_SourceID IS NOT NULL"), 1);
    // The loser's working line is still there to settle otherwise.
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp"), 1);
}

// Supplies main() for the test class. The generated .moc is included after it because a class with
// Q_OBJECT that is defined in a .cpp needs its meta-object code in the same source.
QTEST_MAIN(TestSettleKinds)
#include "tst_settle_kinds.moc"
