// Reversing settled bills: each kind of bill settled through the real
// settlement and reversed, everything settlement tied to it set back as it
// was before, the reversal's own records written and what it leaves kept;
// a reversal refused or failing at any write leaves no trace; two
// workstations reversing one bill reverse it once.
#include "../settlement/SettleKinds.h"
#include "CommitKeyRows.h"
#include "CrossedStation.h"
#include "ScriptedBoxes.h"
#include "accounts/HotelTables.h"
#include "cards/CardItemPick.h"
#include "receipts/reversal/BillReversal.h"
#include "settlement/SettleSteps.h"
#include "venue/BaseSchema.h"

#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <thread>

using cards::CheckTimesLimit;
using cards::ItemPickScope;
using receipts::ReversalInput;
using receipts::ReversalResult;
using settlement::CardItemSlot;
using settlement::CardPay;
using settlement::SettleBill;
using settlement::SettleRequest;
using settlement::SettleResult;
using namespace settlekinds;

namespace {

// The tables whose rows a reversal sets back exactly as they were before the
// settlement.
const QStringList Restored{"Bills", "Bills_Currency", "Orders", "Orders_MTList", "Other_RecvList", "XiaoFei",
                           "XiaoFei_Company", "XiaoFei_Temp", "Hand_Deposit", "Hand_Deposit_RecvList", "Hand_Send_Recv",
                           "Hand_Treat", "Hand_Message", "Card_Read_Ago", "Group_Booking_HandCode", "Cards",
                           "Card_Item_Prices", "CardShare_Client_OptList", "MobilePay_List", "Contract_ARList"};
// Everything a reversal writes, for the checks that it wrote nothing.
const QStringList Written = Restored + QStringList{"Cancel_Bills", "Cancel_Orders", "Center_Orders", "Other_Orders",
                                                   "Card_UseList", "Card_Item_UseList", "Coupons", "Loan_Info",
                                                   "HM_AC_Bills", "HM_OtherSoftGZ", "HM_OtherSoftGZ_QVR", "mr_O_Orders"};

// Adds what reversing needs to the venue the settlement tests use: split payment rows, the hotel
// tables, and both ends of the round trip, settle() and reverse(). The traced list goes to the
// base class for snapshot(). By default it holds the tables that must come back as they were; a
// test that expects no write at all passes Written instead.
struct Venue : KindsVenue {
    explicit Venue(const QString& engine, const QStringList& traced = Restored) : KindsVenue(engine, traced) {}

    // Enters one payment row for the cashier at this workstation, with the same amount as received
    // and exchanged money in currency 1. An amount may be negative: locked deposit rows of 100 and
    // 50 followed by -50 in cash come to a bill of 100.
    void split(const QString& pay, const char* money, bool locked = false)
    {
        db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode,"
                  " Computer_Name) VALUES (?, 1, ?, ?, ?, ?, ?)",
                  {pay, m(money).toDb(), m(money).toDb(), locked ? 1 : 0, TestVenue::CashierCode, PricedVenue::Workstation});
    }
    // The hotel tables have to exist before a test enters a binding or posts to a room. Account 6
    // is a child of account 5, so a posting to 6 is expected under AcID 5 with Child_AcID 6.
    void hotel()
    {
        venue::createBaseSchema(db(), {QStringLiteral("hotel")});
        HMSCreateTables();
        db().exec("INSERT INTO HM_Accounts (AcID, AcType, HouseCode, Status, ParentID) VALUES (5, 1, '8201', 'N', 0),"
                  " (6, 1, '8202', 'N', 5)");
        db().exec("INSERT INTO HM_SystemDate (SystemDate) VALUES ('2024-03-14 00:00:00')");
        // The posting item that the hotel requests name in hotelItemCode.
        db().exec("INSERT INTO HM_DCItem (DCCode, DCType) VALUES ('QVRGZ', 0)");
    }

    // Returns a refusal to the caller and does not fail here, because QVERIFY returns without a
    // value and so cannot stand in a function that gives a result. The warning keeps the reason in
    // the log when the caller's check on settled fails.
    SettleResult settle(const SettleRequest& r)
    {
        const SettleResult res = SettleBill(db(), r);
        if (!res.settled) qWarning("settlement failed: %s", qPrintable(res.reason));
        return res;
    }

    // Reads what a cashier has in hand before the reversal starts. It takes the connection as a
    // parameter so that a second workstation can read through its own. Since the bill row is read
    // here and not by reverse's caller, a test can change the database between this call and
    // ReverseBill to play a stale screen.
    ReversalInput input(db::Database& d, qint64 billId, const QString& reason = QStringLiteral("客人要求"))
    {
        ReversalInput in;
        in.billId = billId;
        const db::RecordSet bill = d.query("SELECT * FROM Bills WHERE BillID = ?", {billId});
        // For a bill number with no row, bill keeps its default value and the input is still
        // returned.
        if (!bill.isEmpty()) in.bill = bill.first();
        in.reason = reason;
        // The server's clock, cut to 19 characters, the length of a date and time down to the
        // second such as 2024-03-15 10:00:00. Fractions of a second would break the text
        // comparisons with RepTime.
        in.repTime = d.scalar("SELECT GETDATE() AS Now").toString().left(19);
        in.affirmUser = TestVenue::SupervisorCode;
        in.user = TestVenue::CashierCode;
        // Follows the database, not the test: the flag is set when the beauty-salon order table
        // exists, which eachKind arranges for the kind that has a salon line.
        in.beauty = d.tableExists(QStringLiteral("mr_O_Orders"));
        return in;
    }
    // Reads the input and reverses at once on the same connection. Tests that need something to
    // happen between the two steps call input() and ReverseBill themselves.
    ReversalResult reverse(qint64 billId, const QString& reason = QStringLiteral("客人要求"))
    {
        return receipts::ReverseBill(db(), input(db(), billId, reason));
    }
};

} // namespace

// Qt Test runs each private slot as a test. Where a slot of the same name ending in _data exists,
// it is called first and the test then runs once for each row it added. Every test builds its own
// Venue, so none relies on what another left behind.
class TestReversal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachKind_data();
    void eachKind();
    void cardBalances_data() { ENGINE_DATA(); }
    void cardBalances();
    void cardItemLimit_data() { ENGINE_DATA(); }
    void cardItemLimit();
    void deposits_data();
    void deposits();
    void bareDeposit_data() { ENGINE_DATA(); }
    void bareDeposit();
    void handTagsByBill_data() { ENGINE_DATA(); }
    void handTagsByBill();
    void refused_data();
    void refused();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
    void twoWorkstationsOneBill_data() { ENGINE_DATA(); }
    void twoWorkstationsOneBill();
    // Has no data slot: it names the pg engine itself and is skipped where that engine is not set
    // up.
    void settlementOfTheSameGroupTag();
    void releasedAgainstAStaleChoice_data();
    void releasedAgainstAStaleChoice();
};

// One bill of each kind, settled and reversed: every restored table is as
// it was before the settlement, the bill is kept in the reversal records,
// its order lines are pending again, and what the reversal leaves stays.
void TestReversal::eachKind_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("kind");
    // Nine kinds for each engine, so two engines give 18 rows. The test picks its branch by
    // comparing this text, in places only its beginning or a word in it; a kind renamed here alone
    // would match no branch and run as the plain cash bill.
    for (const QString& e : TestDb::engines())
        for (const char* k : {"cash", "split", "tips", "deposit", "cards", "vouchers, mobile, coupons", "contract",
                              "hotel", "submitted, group, pre-authorised, beauty"})
            TestDb::newRow(e, k) << QString::fromLatin1(k);
}

// Every kind takes the same road: common rows, the kind's own rows and request fields, a snapshot,
// settlement, reversal, and the snapshot again. Tables that do not simply return to their old
// state are compared one by one after that.
void TestReversal::eachKind()
{
    QFETCH(QString, engine);
    QFETCH(QString, kind);
    Venue v(engine);
    ScriptedBoxes boxes;
    // Optional tables are created before any row is entered, and just for the kinds that use them,
    // so the other kinds also show that a reversal works in a database without them.
    if (kind == "hotel") v.hotel();
    if (kind.contains("beauty"))
        for (const venue::TableDef& t : venue::baseSchema())
            if (t.optionalGroup == QLatin1String("beauty"))
                for (const QString& sql : venue::createStatements(t, v.db().dialect())) v.db().exec(sql);

    // Every bill: tag A01 issued, with a message and a boss tag paid by it;
    // tag A02 whose guest's leave was recorded before checkout.
    v.v.issueHandTag(A01);
    v.v.issueHandTag(A02);
    // This leave is part of the snapshot taken before settlement. A reversal that cleared
    // LeaveUser and LeaveTime on every tag of the bill, not just what settlement itself wrote,
    // would fail the comparison.
    v.db().exec("UPDATE Hand_Send_Recv SET LeaveUser = '301', LeaveTime = '2024-03-15 10:00:00' WHERE HandCode = 'A02'");
    v.db().exec("INSERT INTO Hand_Message (HandCode, Message) VALUES ('A01', '留言')");
    v.db().exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList) VALUES ('A01', '/A01/A03/')");
    // Loan_Info is not among the restored tables: settlement changes it and the reversal leaves
    // that change, which is checked separately below.
    v.db().exec("INSERT INTO Loan_Info (HandCode, ItemMoney) VALUES ('A01', 50)");
    // The last argument names extra columns and the list before it gives their values in the same
    // order. The technician and start time are looked for again in Cancel_Orders.
    v.working(A01, "60", {TestVenue::Technician, QStringLiteral("2024-03-15 13:00:00")}, "EmpCode, WorkStartTime");
    v.working(A02, "40");
    // Built after the two lines, whose 60 and 40 make the 100 that the kinds below divide among
    // their payments. The cash kind has no branch and uses this request unchanged.
    SettleRequest r = v.request();
    QStringList coupons;

    if (kind == "split") {
        // Two ways of paying one bill: 70 in cash and 30 by bank card make the 100.
        r.splitMode = true;
        v.split(TestVenue::Cash, "70");
        v.split(TestVenue::BankCard, "30");
    } else if (kind == "tips") {
        // The tip of 30 on A01 is counted in the bill by its ID. The tip of 8 on A03, entered
        // below by the same cashier, is not in countedTipIds and has to come through both the
        // settlement and the reversal untouched.
        v.db().exec("INSERT INTO XiaoFei_Temp (HandCode, EmpCode, XiaoFei, UserCode) VALUES ('A01', '08', 30, '101')");
        r.countedTipIds = {v.db().lastInsertId()};
        v.db().exec("INSERT INTO XiaoFei_Temp (HandCode, EmpCode, XiaoFei, UserCode) VALUES ('A03', '08', 8, '101')");
        v.db().exec("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, UserCode, Computer_Name) VALUES ('08', 30, ?, ?)",
                    {r.cashier, r.computerName});
        r.empTips = m("30");
        r.companyTip = m("15");
        // Tips come on top of the items: 30 for the technician and 15 for the company raise both
        // sums from 100 to 145. The check of Cancel_Bills takes them off again.
        r.shouldMoney += m("45");
        r.recvMoney += m("45");
    } else if (kind == "deposit") {
        // A deposit of 150 paid as 100 in cash and 50 by bank card. The bill is only 100, so all
        // of the deposit is counted and 50 goes back in cash.
        v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 150, 0)");
        const qint64 dep = v.db().lastInsertId();
        v.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money)"
                    " VALUES (?, 'A01', '01', 1, 100, 100), (?, 'A01', '02', 1, 50, 50)",
                    {dep, dep});
        r.splitMode = true;
        r.deposit = m("150");
        r.depositIds = {dep};
        // The locked rows mirror the deposit's own payment lines, way by way. The row of -50 after
        // them is the money handed back: 100 + 50 - 50 = 100.
        v.split(TestVenue::Cash, "100", true);
        v.split(TestVenue::BankCard, "50", true);
        v.split(TestVenue::Cash, "-50");
    } else if (kind == "cards") {
        // C1 pays the whole bill: 70 of its money, 10 of its gift money and 20 in card items. C2
        // is listed in the request as well but is charged nothing, so no negating row may name it.
        v.card("C1", "80", "10", "5", 0, 3);
        v.card("C2", "500", "0", "0", 0, 0);
        // Five uses are left on the card item and the bill takes two of them, worth 20. Three
        // remain after settlement and five must remain after the reversal.
        const qint64 item = v.cardItem("C1", TestVenue::Massage, "5");
        v.itemUse(item, "2", "20");
        r.cardNo = QStringLiteral("C1");
        r.cardMoney = m("70");
        r.cardGiftMoney = m("10");
        r.cardItemMoney = m("20");
        r.billPoints = m("12");
        r.cards = {cardPay("C1", "80", "10", "5"), cardPay("C2", "500", "0", "0")};
        r.cards[0].cardPriceMoney = m("20");
        r.cards[0].items = {CardItemSlot{item, TestVenue::Massage, false, m("5")}};
    } else if (kind.startsWith("vouchers")) {
        // Two vouchers of 30 and 20, so that the release has to reach more than one row of the
        // same bill.
        for (const char* money : {"30", "20"}) {
            v.db().exec("INSERT INTO CardShare_Client_OptList (OptType, UseMoney, UseGiftMoney, SourceRunTime)"
                        " VALUES (3, ?, 0, '2024-03-15 12:00:00')",
                        {m(money).toDb()});
            r.remoteOptIds << v.db().lastInsertId();
        }
        r.remoteCardMoney = m("50");
        v.db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (1, 25, 1, 0)");
        r.mobilePays = {{v.db().lastInsertId(), m("25")}};
        // The mobile order's 25 is given both as the mobile total and as the amount under the
        // WeChat payment code.
        r.mobilePayMoney = m("25");
        r.weChatMoney = m("25");
        r.weChatPayCode = WeChat;
        // Coupon numbers are text: the leading zeros belong to the number.
        for (const char* no : {"0012", "0013"}) {
            v.db().exec("INSERT INTO Coupons (CouponNo, SellTime) VALUES (?, '2024-03-01 10:00:00')", {no});
            r.coupons << settlement::CouponPay{no, 1, "代金券", m("10")};
        }
        r.couponFaceMoney = m("20");
    } else if (kind == "contract") {
        // The contract company owes 60 of the bill and 40 is paid in cash. The 60 stands both in
        // the request and in a split row under the contract's payment code.
        r.contractId = 8;
        r.contractPayCode = Contract;
        r.contractMoney = m("60");
        r.splitMode = true;
        v.split(Contract, "60");
        v.split(TestVenue::Cash, "40");
    } else if (kind == "hotel") {
        // A binding to hotel account 6 with one hand tag under it, both in State 0. Settlement
        // marks them as used by its bill, and the reversal has to put State and the bill numbers
        // back to 0.
        v.db().exec("INSERT INTO HM_OtherSoftGZ (HM_ACID, State) VALUES (6, 0)");
        r.hotelBindId = qint32(v.db().lastInsertId());
        v.db().exec("INSERT INTO HM_OtherSoftGZ_QVR (SourceID, HandCode, State) VALUES (?, 'A01', 0)", {r.hotelBindId});
        r.hotelAccountId = 6;
        r.hotelMoney = m("60");
        r.hotelItemCode = QStringLiteral("QVRGZ");
        r.splitMode = true;
        v.split(Hotel, "60");
        v.split(TestVenue::Cash, "40");
    } else if (kind.startsWith("submitted")) {
        v.db().exec("INSERT INTO Other_Orders (HandCode, PriceID, RecvMoney) VALUES ('A01', '301', 15)");
        const qint64 other = v.db().lastInsertId();
        const qint64 line = v.working(A01, "15", {other}, "Other_OrdersID");
        // The link runs both ways. The order line needs the submitted order's ID when it is
        // entered, and the submitted order can take the line's ID only afterwards, hence the
        // second statement.
        v.db().exec("UPDATE Other_Orders SET RecvOrderID = ?, RecvUser = '101' WHERE ID = ?", {line, other});
        // A03 belongs to the same group but has no line on this bill, so its row must not change
        // when A01's is released.
        v.db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode) VALUES ('G001', 'A01'), ('G001', 'A03')");
        const QString now = v.db().scalar("SELECT GETDATE()").toString().left(19);
        v.db().exec("INSERT INTO Card_Read_Ago (CardNo, HandCode, ModiTime) VALUES ('C001', 'A01', ?)", {now});
        // A beauty-salon line paid with 2 of the card's 5 gift items.
        const qint64 beauty = v.SettleVenue::working(A01, QStringLiteral("999"), "1", "80", 0, {}, {});
        v.db().exec("INSERT INTO mr_O_Orders (OrderID, PriceID, ItemNum, FreeBl, CardNo) VALUES (?, 'M1', 2, 1, '')", {beauty});
        v.db().exec("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, RemainNum)"
                    " VALUES ('C001', '美容', 'M1', 1, 5)");
        // The request is built again because two lines were added since: 60 + 40 + 15 + 80 = 195.
        // The group and the card are set after this, as anything put into the first request is
        // lost here.
        r = v.request();
        r.groupBookingNo = QStringLiteral("G001");
        r.cardNo = QStringLiteral("C001");
    }

    // Taken after the last setup row and before settlement. This is the state the restored tables
    // are held to at the end.
    const QString before = v.snapshot();
    const QStringList keysBefore = commitkeyrows::all(v.db());
    const QStringList loansBefore = v.rows("SELECT * FROM Loan_Info");
    const SettleResult res = v.settle(r);
    QVERIFY(res.settled);
    const QVariantList bill{res.billId};
    const QStringList lines = v.rows("SELECT OrderID FROM Orders WHERE BillID = ? ORDER BY OrderID", bill);
    const QStringList loansSettled = v.rows("SELECT * FROM Loan_Info");
    // Settlement must have changed the loans. Without this, the later check that the reversal
    // leaves them alone would also pass if nothing had ever touched them.
    QVERIFY(loansSettled != loansBefore);
    // A line of another working bill held under a number equal to one of
    // this bill's settled lines: not this bill's, so never released.
    v.db().exec("INSERT INTO Center_Orders (SourceId, HandCode, PriceId, ItemNum, OrderID, BillID, Status)"
                " VALUES (1, 'B07', '301', 1, ?, -1, 1)",
                {lines.first().toLongLong()});
    const qint64 held = v.db().lastInsertId();
    // The card ledgers as settlement left them. A reversal may add rows to them but must not
    // change or remove these.
    const QStringList ledger = v.rows("SELECT * FROM Card_UseList ORDER BY ID");
    const QStringList itemLedger = v.rows("SELECT * FROM Card_Item_UseList ORDER BY ID");

    // The apostrophe in the reason has to reach Cancel_Bills unchanged, which it would not if the
    // text were pasted into the SQL.
    const ReversalResult rev = v.reverse(res.billId, QStringLiteral("客人's 要求"));
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    QVERIFY(!rev.alreadyReversed);
    VERIFY_BOXES(boxes);

    // The settlement's key and the reversal's stay; nothing else of either.
    QCOMPARE(commitkeyrows::dropAdded(v.db(), keysBefore), 2);
    // Bills and Bills_Currency are among the compared tables, so equality also means that the
    // bill's own row and its payments are gone and that its order lines no longer carry its
    // number.
    QCOMPARE(v.snapshot(), before);
    // The reversal records.
    const QString repTime = v.rows("SELECT RepTime FROM Cancel_Bills").value(0);
    // value(0) gives an empty text when there is no row, so this also proves that a reversal
    // record was written.
    QVERIFY(!repTime.isEmpty());
    // The record keeps the bill as settled, with its number, cashier and time, next to who
    // reversed it and who affirmed it. Its sums leave out the tips: for the tips kind 145 - 30 -
    // 15 = 100.
    QCOMPARE(v.rows("SELECT BillId, billcode, cliens, paymentcode, currencyid, shouldmoney, recvmoney, brokerate, RecvUser,"
                    " RecvTime, BillStauts, RepReason, Repuser, AffirmUser FROM Cancel_Bills"),
             QStringList{QStringLiteral("%1|%2|0|01|1|%3|%3|1|101|%4|1|客人's 要求|101|901")
                             .arg(res.billId)
                             .arg(res.billCode, (r.recvMoney - r.empTips - r.companyTip).toString(), res.payTime)});
    // One copy for each order line the bill had, under the number, cashier and time of the
    // settlement and not of the reversal.
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Cancel_Orders WHERE BillId = ? AND BillCode = ? AND RecvUser = '101'"
                    " AND RecvTime = ?",
                    {res.billId, res.billCode, res.payTime}),
             QStringList{QString::number(lines.size())});
    // The two largest lines are enough to check the copied columns. They are 60 and 40 as a rule;
    // in the submitted kind the salon line of 80 comes first and pushes the 40 out of the first
    // two.
    QCOMPARE(v.rows("SELECT HandCode, EmpCode, PriceId, ItemNum, ShouldMoney, RecvMoney, WorkSele, WorkStartTime,"
                    " WorkEndTime FROM Cancel_Orders ORDER BY RecvMoney DESC")
                 .mid(0, 2),
             (QStringList{kind.startsWith("submitted") ? "A01||999|1|80|80|0|null|null" : "A01|08|301|1|60|60|0|2024-03-15 13:00:00|null",
                          kind.startsWith("submitted") ? "A01|08|301|1|60|60|0|2024-03-15 13:00:00|null" : "A02||301|1|40|40|0|null|null"}));
    // The order lines wait at the order stations again; the held one keeps its holder.
    const QStringList pending = v.rows("SELECT OrderID, BillID FROM Center_Orders WHERE ID <> ?", {held});
    // The expected list is made as long as the actual one, so this checks the content of every
    // row; how many there are is checked on the next line.
    QCOMPARE(pending, QStringList(pending.size(), QStringLiteral("0|0")));
    // The submitted kind expects one station row fewer than it has order lines.
    QCOMPARE(pending.size(), lines.size() - (kind.startsWith("submitted") ? 1 : 0));
    // The planted row shares its OrderID with a settled line but has BillID -1. A release that
    // looked at OrderID alone would have set it to 0|0.
    QCOMPARE(v.rows("SELECT OrderID, BillID FROM Center_Orders WHERE ID = ?", {held}),
             QStringList{lines.first() + "|-1"});
    // Left as settlement wrote it: loans returned, the bill's own ledger rows.
    QCOMPARE(v.rows("SELECT * FROM Loan_Info"), loansSettled);
    // Compares just the rows that were there before the reversal; the negating rows come after
    // them in ID order.
    QCOMPARE(v.rows("SELECT * FROM Card_UseList ORDER BY ID").mid(0, ledger.size()), ledger);
    QCOMPARE(v.rows("SELECT * FROM Card_Item_UseList ORDER BY ID").mid(0, itemLedger.size()), itemLedger);

    // What each kind adds.
    const QString& at = repTime;
    if (kind == "cards") {
        // C1 stood at 10 money, 0 gift money and 17 points after settlement (80 - 70, 10 - 10, 5 +
        // 12). The negating row gives back 70 and 10, takes the 12 points away, and shows the
        // balance after that: 80, 10 and 5. It carries the reversal's time under the old bill
        // number.
        QCOMPARE(v.rows("SELECT CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, Use_CardPriceMoney,"
                        " Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, RecvUser, RecvTime FROM Card_UseList"
                        " WHERE Use_CardMoney < 0 OR Use_CardPriceMoney < 0 ORDER BY CardNo"),
                 (QStringList{QStringLiteral("C1|%1|%2|-70|-10|0|-20|-12|80|10|5|101|%3").arg(res.billId).arg(res.billCode, at)}));
        // Two uses given back raise the item from 3 to 5. The new count is in RemainNum and the
        // one before it in Last_RemainNum.
        QCOMPARE(v.rows("SELECT CardNo, UseNum, RemainNum, Last_RemainNum, BillID, UserCode, ModiTime, BillCode, UseMoney,"
                        " CardItem_ID FROM Card_Item_UseList WHERE UseNum < 0"),
                 QStringList{QStringLiteral("C1|-2|5|3|%1|101|%2|null|null|%3").arg(res.billId).arg(at).arg(r.cards[0].items[0].itemId)});
    } else if (kind.startsWith("vouchers")) {
        // Coupons stay used.
        QCOMPARE(v.rows("SELECT RecvBillID, RecvUser FROM Coupons ORDER BY CouponNo"),
                 (QStringList{QStringLiteral("%1|101").arg(res.billId), QStringLiteral("%1|101").arg(res.billId)}));
    } else if (kind == "hotel") {
        // The first posting is kept and a second one of -60 cancels it on the same account and
        // item. It has the time of the reversal, and its remark adds a mark to the bill number so
        // the two can be told apart.
        QCOMPARE(v.rows("SELECT AcID, Child_AcID, DCCode, Deb_ShouldMoney, Deb_RecvMoney, ModiTime, Remark FROM HM_AC_Bills"
                        " ORDER BY ID"),
                 (QStringList{QStringLiteral("5|6|QVRGZ|60|60|%1|帐单:%2").arg(res.payTime, res.billCode),
                              QStringLiteral("5|6|QVRGZ|-60|-60|%1|帐单:%2 撤消结帐").arg(at, res.billCode)}));
        QCOMPARE(v.rows("SELECT State, HM_BillID, RecvBillID, RecvUser, RecvTime FROM HM_OtherSoftGZ"),
                 QStringList{"0|0|0|null|null"});
        QCOMPARE(v.rows("SELECT State, RecvBillID FROM HM_OtherSoftGZ_QVR"), QStringList{"0|0"});
    } else if (kind.startsWith("submitted")) {
        // The submitted order is freed altogether: even RecvOrderID and RecvUser, which were
        // filled before the settlement, are null now. That is why Other_Orders is not among the
        // tables compared with the earlier snapshot.
        QCOMPARE(v.rows("SELECT RecvOrderID, RecvUser, RecvTime, RecvBillCode, RecvBillID FROM Other_Orders"),
                 QStringList{"null|null|null|null|null"});
        // The salon line is open again. The two gift items it took from C001 are covered by the
        // snapshot, since Card_Item_Prices is a restored table.
        QCOMPARE(v.rows("SELECT OrderID, RecvUser, RecvTime FROM mr_O_Orders"), QStringList{"null|null|null"});
    }
}

// Several uses of one card in one bill are given back one after another,
// each negating row showing the balance after its own step; money that
// reached the card since stays; a card deleted since is skipped.
void TestReversal::cardBalances()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    // C1 starts with 300 money, 20 gift money, 5 points and 3 earlier uses; C2 with 100 money and
    // 1 use.
    v.card("C1", "300", "20", "5", 0, 3);
    v.card("C2", "100", "0", "0", 0, 1);
    const qint64 item = v.cardItem("C1", TestVenue::Massage, "5");
    v.itemUse(item, "2", "20");
    v.working(A01, "255");
    SettleRequest r = v.request();
    r.cardNo = QStringLiteral("C1");
    r.cardMoney = m("180");
    r.cardGiftMoney = m("15");
    r.cardItemMoney = m("20");
    r.billPoints = m("12");
    r.sumBrokeMoney = m("7");
    // Asks for the amounts set on each card entry below. They add up to the totals above: 100 + 50
    // + 30 = 180 of money and 10 + 5 = 15 of gift money.
    r.cardSplit = true;
    // C1 appears twice, the second time with the balance its first use leaves: 300 - 100 = 200, 20
    // - 10 = 10, and 5 + 12 = 17 points.
    r.cards = {cardPay("C1", "300", "20", "5"), cardPay("C1", "200", "10", "17"), cardPay("C2", "100", "0", "0")};
    r.cards[0].useMoney = m("100");
    r.cards[0].useGiftMoney = m("10");
    r.cards[0].cardPriceMoney = m("20");
    r.cards[1].useMoney = m("50");
    r.cards[1].useGiftMoney = m("5");
    r.cards[2].useMoney = m("30");
    r.cards[0].items = {CardItemSlot{item, TestVenue::Massage, false, m("5")}};
    const SettleResult res = v.settle(r);
    QVERIFY(res.settled);
    // C1: 300 - 100 - 50 = 150, 20 - 10 - 5 = 5, 17 points, and 3 + 2 = 5 uses, one for each
    // entry. C2: 100 - 30 = 70 and 2 uses.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen, UseTimes FROM Cards ORDER BY CardNo"),
             (QStringList{"150|5|17|5", "70|0|0|2"}));
    QCOMPARE(v.rows("SELECT RemainNum FROM Card_Item_Prices"), QStringList{"3"});

    // Another workstation: C1 topped up by 1000, C2 deleted.
    {
        auto other = v.t.openAnother();
        // Adds to the balance and does not set it, so C1 now holds 1150. A reversal that wrote
        // back the balance from before the bill would lose this 1000.
        other->exec("UPDATE Cards SET RemainNum = RemainNum + 1000 WHERE CardNo = 'C1'");
        other->exec("DELETE FROM Cards WHERE CardNo = 'C2'");
    }
    // The highest ledger IDs before the reversal. Whatever lies above them was written by it.
    const int lastUse = v.count("SELECT MAX(ID) FROM Card_UseList");
    const int lastItemUse = v.count("SELECT MAX(ID) FROM Card_Item_UseList");
    const ReversalResult rev = v.reverse(res.billId);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    const QString at = v.rows("SELECT RepTime FROM Cancel_Bills").value(0);
    // 1150 + 100 + 50 = 1300, gift money 5 + 10 + 5 = 20, points 17 - 12 = 5, uses 5 - 2 = 3. C2
    // is not created again.
    QCOMPARE(v.rows("SELECT CardNo, RemainNum, GiftMoney, JiFen, UseTimes, UseMoney FROM Cards"),
             QStringList{"C1|1300|20|5|3|1000"});
    // The steps in order: the first use takes C1 from 1150 to 1250 and its gift money from 5 to
    // 15, the second to 1300 and 20. The points, the card items and the 7 of broken money belong
    // to the first use and are negated there alone. The deleted C2 gets no row.
    QCOMPARE(v.rows("SELECT CardNo, Use_CardMoney, Use_GiftMoney, Use_JiFen, Use_CardPriceMoney, Use_FreePriceMoney,"
                    " Use_BrokeMoney, Gain_JiFen, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen, SuppCardNo, RecvUser, RecvTime"
                    " FROM Card_UseList WHERE ID > ? ORDER BY ID",
                    {lastUse}),
             (QStringList{QStringLiteral("C1|-100|-10|0|-20|0|-7|-12|1250|15|5||101|%1").arg(at),
                          QStringLiteral("C1|-50|-5|0|0|0|0|0|1300|20|5||101|%1").arg(at)}));
    QCOMPARE(v.rows("SELECT UseNum, RemainNum, Last_RemainNum FROM Card_Item_UseList WHERE ID > ?", {lastItemUse}),
             QStringList{"-2|5|3"});
    QCOMPARE(v.rows("SELECT RemainNum FROM Card_Item_Prices"), QStringList{"5"});
    VERIFY_BOXES(boxes);
}

// A card item allowed twice a day, used twice by a bill: the guest is
// refused a third use until the bill is reversed.
void TestReversal::cardItemLimit()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.card("C1", "300", "0", "0");
    const qint64 item = v.cardItem("C1", TestVenue::Massage, "5");
    // The limit itself: two uses in one day, the number the refusal below quotes.
    v.db().exec("UPDATE Card_Item_Prices SET TimesLimit = '1,2' WHERE ID = ?", {item});
    v.itemUse(item, "2", "40");
    v.working(A01, "40");
    SettleRequest r = v.request();
    r.cardNo = QStringLiteral("C1");
    r.cardItemMoney = m("40");
    r.cards = {cardPay("C1", "300", "0", "0")};
    r.cards[0].cardPriceMoney = m("40");
    r.cards[0].items = {CardItemSlot{item, TestVenue::Massage, false, m("5")}};
    const SettleResult res = v.settle(r);
    QVERIFY(res.settled);
    // Clears the picks made for the settled bill, so that the limit can be reached only through
    // uses already recorded.
    v.db().exec("DELETE FROM Card_Item_RecvTemp");
    const ItemPickScope scope{TestVenue::CashierCode, PricedVenue::Workstation, QStringLiteral("C1")};
    boxes.answer(box::vbOK);
    // Two uses are recorded for today, and one more would make three.
    QVERIFY(!CheckTimesLimit(v.db(), scope, item, m("1")));
    QCOMPARE(boxes.last().text, QStringLiteral("该项目目已在本日消费已超出2次，不允许再消费了"));

    const ReversalResult rev = v.reverse(res.billId);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    // Asks for two, not one: if the reversal had given back only one of the uses, 1 + 2 would
    // still be over the limit.
    QVERIFY(CheckTimesLimit(v.db(), scope, item, m("2")));
    VERIFY_BOXES(boxes);
}

// A deposit of 100 with 20 of it refunded earlier, 80 taken by the bill.
// With other movements its return is the deposit less them; moved by this
// bill alone, it is given back what the bill took.
void TestReversal::deposits_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("since");     // done at another workstation after the settlement
    QTest::addColumn<QString>("returned");  // Hand_Deposit.ReturnMoney after the reversal
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "other movements: back as before the settlement") << "" << "20";
        TestDb::newRow(e, "another bill moved 30 of it since")
            << "INSERT INTO Hand_Deposit_RecvList (SourceID, BillID, HandCode, PayMentCode, CurrencyID, Cy_Money,"
               " Left_Money) SELECT ID, 777, 'A01', '01', 1, -30, -30 FROM Hand_Deposit"
            << "50";
        // Lines entered with the deposit have no BillID, so this removes them and leaves just
        // those of the bill. There is nothing to add up then, and the return falls by what the
        // bill took: 100 - 80 = 20.
        TestDb::newRow(e, "moved by this bill alone") << "DELETE FROM Hand_Deposit_RecvList WHERE BillID IS NULL" << "20";
    }
}

// A deposit without payment lines, closed by the bill it was counted in, is
// open again with its earlier refund once the bill is reversed.
void TestReversal::bareDeposit()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    // Of the 30.5 received, 10 went back earlier, so 20.5 is open for the bill to count.
    v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 30.5, 10)");
    const qint64 dep = v.db().lastInsertId();
    v.working(A01, "50");
    SettleRequest r = v.request();
    r.splitMode = true;
    r.deposit = m("20.5");
    r.depositIds = {dep};
    // No locked row goes with this deposit, because it has no payment lines to mirror; the 50 of
    // the bill stands as cash.
    v.split(TestVenue::Cash, "50");
    const SettleResult res = v.settle(r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    // Closed by the settlement: 10 returned before plus the 20.5 counted here.
    QCOMPARE(v.rows("SELECT ReturnMoney FROM Hand_Deposit"), QStringList{"30.5"});

    const ReversalResult rev = v.reverse(res.billId);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    // 30.5 - 20.5 = 10. Setting the return to 0 would lose the earlier refund.
    QCOMPARE(v.rows("SELECT RecvMoney, ReturnMoney FROM Hand_Deposit"), QStringList{"30.5|10"});
    // Neither the settlement nor the reversal may leave a movement on a deposit that had none.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit_RecvList"), 0);
    VERIFY_BOXES(boxes);
}

void TestReversal::deposits()
{
    QFETCH(QString, engine);
    QFETCH(QString, since);
    QFETCH(QString, returned);
    Venue v(engine);
    ScriptedBoxes boxes;
    // The 20 in ReturnMoney matches the line of -20 entered below, so the lines add up to the 80
    // still open.
    v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 100, 20)");
    const qint64 dep = v.db().lastInsertId();
    v.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money)"
                " VALUES (?, 'A01', '01', 1, 100, 100), (?, 'A01', '01', 1, -20, -20)",
                {dep, dep});
    v.working(A01, "50");
    SettleRequest r = v.request();
    r.splitMode = true;
    r.deposit = m("80");
    r.depositIds = {dep};
    // The 80 left of the deposit is counted as cash and 30 is handed back, which pays the bill of
    // 50.
    v.split(TestVenue::Cash, "80", true);
    v.split(TestVenue::Cash, "-30");
    const SettleResult res = v.settle(r);
    QVERIFY(res.settled);
    // 20 refunded earlier plus the 80 taken by this bill: the deposit is closed.
    QCOMPARE(v.rows("SELECT ReturnMoney FROM Hand_Deposit"), QStringList{"100"});
    // Runs on another connection, between settlement and reversal. The first row has no statement
    // and reverses straight away.
    if (!since.isEmpty()) v.t.openAnother()->exec(since);

    const ReversalResult rev = v.reverse(res.billId);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    QCOMPARE(v.rows("SELECT RecvMoney, ReturnMoney FROM Hand_Deposit"), QStringList{"100|" + returned});
    // The bill's movements are removed, not offset by opposite lines; otherwise the next sum over
    // the deposit would still find them.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit_RecvList WHERE BillID = ?", {res.billId}), 0);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Other_RecvList"), 0);
    VERIFY_BOXES(boxes);
}

// Tags and boss tags are reopened by the bill: another bill the same
// cashier settled in the same second keeps its tags closed, and a return
// recorded after the checkout stays.
void TestReversal::handTagsByBill()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.v.issueHandTag(A02);
    v.db().exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList) VALUES ('A01', '/A01/'), ('A02', '/A02/')");
    v.working(A01, "10");
    SettleRequest r1 = v.request();
    // The first bill closes A01 without returning it, so the desk can record the return later. The
    // second bill below leaves this setting as request() gives it.
    r1.autoReturnHand = false;
    const SettleResult first = v.settle(r1);
    QVERIFY(first.settled);
    v.working(A02, "10");
    const SettleResult second = v.settle(v.request());
    QVERIFY(second.settled);
    // The second bill at the very same moment, and A01 returned at the desk later.
    {
        auto other = v.t.openAnother();
        // Gives the second bill and everything of its tag the first bill's exact time. Cashier and
        // second are now the same for both, and a reversal that searched by them would reopen A02
        // too.
        other->exec("UPDATE Bills SET RecvTime = ? WHERE BillID = ?", {first.payTime, second.billId});
        other->exec("UPDATE Hand_Send_Recv SET RecvTime = ?, BackTime = ?, LeaveTime = ? WHERE HandCode = 'A02'",
                    {first.payTime, first.payTime, first.payTime});
        other->exec("UPDATE Hand_Treat SET RecvTime = ? WHERE Pay_HandCode = 'A02'", {first.payTime});
        // A return long after the checkout: this BackTime is not the settlement's and must survive
        // the reversal.
        other->exec("UPDATE Hand_Send_Recv SET BackTime = '2030-01-01 09:00:00' WHERE HandCode = 'A01'");
    }
    // Read after the changes above, so the comparison at the end covers the rows as the reversal
    // finds them.
    const QStringList secondTags = v.rows("SELECT * FROM Hand_Send_Recv WHERE HandCode = 'A02'");

    const ReversalResult rev = v.reverse(first.billId);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    // Everything the bill wrote on the tag is empty again, while the later return keeps its time.
    QCOMPARE(v.rows("SELECT RecvUser, RecvTime, BillID, BackTime, LeaveUser, LeaveTime FROM Hand_Send_Recv"
                    " WHERE HandCode = 'A01'"),
             QStringList{"null|null|null|2030-01-01 09:00:00|null|null"});
    QCOMPARE(v.rows("SELECT * FROM Hand_Send_Recv WHERE HandCode = 'A02'"), secondTags);
    // A01's boss tag is open again; A02's stays closed with the very time both bills share.
    QCOMPARE(v.rows("SELECT Pay_HandCode, RecvUser, RecvTime FROM Hand_Treat ORDER BY Pay_HandCode"),
             (QStringList{"A01|null|null", QStringLiteral("A02|101|%1").arg(first.payTime)}));
    VERIFY_BOXES(boxes);
}

// A reversal that must not go on rolls back everything with its reason.
void TestReversal::refused_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("since"); // at another workstation after the checks
    QTest::addColumn<QString>("reason");
    // Whether the refusal must report the bill as reversed already. That holds just for a bill
    // whose row is gone; the other two refusals leave a bill that still stands.
    QTest::addColumn<bool>("gone");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "receivable collected") << "UPDATE Contract_ARList SET RecvTime = '2024-03-16 10:00:00'"
                                                  << receipts::ReceivableCollectedReason << false;
        TestDb::newRow(e, "hotel account gone") << "DELETE FROM HM_Accounts" << receipts::HotelPostingReason << false;
        TestDb::newRow(e, "bill reversed already") << "DELETE FROM Bills" << receipts::BillGoneReason << true;
    }
}

void TestReversal::refused()
{
    QFETCH(QString, engine);
    QFETCH(QString, since);
    QFETCH(QString, reason);
    QFETCH(bool, gone);
    // Traces all the tables a reversal writes, the cancel records and ledgers included, because a
    // refusal must not touch any of them.
    Venue v(engine, Written);
    ScriptedBoxes boxes;
    v.hotel();
    // One bill of 100 that gives each refusal its ground: 20 from the card, 30 owed by the
    // contract company, 40 posted to the hotel account and 10 in cash.
    v.card("C1", "100", "0", "0", 0, 1);
    v.working(A01, "100");
    SettleRequest r = v.request();
    r.cardNo = QStringLiteral("C1");
    r.cardMoney = m("20");
    r.cards = {cardPay("C1", "100", "0", "0")};
    r.contractId = 8;
    r.contractPayCode = Contract;
    r.contractMoney = m("30");
    r.hotelAccountId = 5;
    r.hotelMoney = m("40");
    r.hotelItemCode = QStringLiteral("QVRGZ");
    r.splitMode = true;
    v.split(Contract, "30");
    v.split(Hotel, "40");
    v.split(TestVenue::Cash, "10");
    const SettleResult res = v.settle(r);
    QVERIFY(res.settled);
    // Read while the bill can still be reversed. The change on the next line comes after it, so
    // ReverseBill has to find it out by itself and cannot rely on this input.
    const ReversalInput in = v.input(v.db(), res.billId);
    v.t.openAnother()->exec(since);
    // Taken after the other workstation's change; otherwise that change would be counted as a
    // trace of the reversal.
    const QString before = v.snapshot();

    const ReversalResult rev = receipts::ReverseBill(v.db(), in);
    QVERIFY(!rev.ok);
    QCOMPARE(rev.reason, reason);
    QCOMPARE(rev.alreadyReversed, gone);
    QCOMPARE(v.snapshot(), before);
    // The rollback has to end the transaction as well, or the connection would go on holding its
    // locks.
    QVERIFY(!v.db().inTransaction());
    VERIFY_BOXES(boxes);
}

// A bill of every kind at once, the reversal failing at each write in turn,
// the commit included: no trace; then it reverses.
void TestReversal::failureAtEachWrite()
{
    QFETCH(QString, engine);
    // The tables under watch are all those a reversal writes. The rows below give each of them
    // something to do; the list of tables near the end fails the test if one is no longer reached.
    Venue v(engine, Written);
    ScriptedBoxes boxes;
    v.hotel();
    v.v.issueHandTag(A01);
    v.db().exec("INSERT INTO Hand_Message (HandCode, Message) VALUES ('A01', '留言')");
    v.db().exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList) VALUES ('A01', '/A01/')");
    v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 50, 0)");
    const qint64 dep = v.db().lastInsertId();
    v.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money)"
                " VALUES (?, 'A01', '01', 1, 50, 50)",
                {dep});
    v.db().exec("INSERT INTO XiaoFei_Temp (HandCode, EmpCode, XiaoFei, UserCode) VALUES ('A01', '08', 5, '101')");
    const qint64 tip = v.db().lastInsertId();
    v.db().exec("INSERT INTO CardShare_Client_OptList (OptType, UseMoney, UseGiftMoney, SourceRunTime)"
                " VALUES (3, 10, 0, '2024-03-15 12:00:00')");
    const qint64 voucher = v.db().lastInsertId();
    v.db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (1, 5, 1, 0)");
    const qint64 mobile = v.db().lastInsertId();
    v.db().exec("INSERT INTO Other_Orders (HandCode, PriceID, RecvMoney) VALUES ('A01', '301', 15)");
    const qint64 other = v.db().lastInsertId();
    // Linked both ways, as a submitted order is: the line by Other_OrdersID, the order by
    // RecvOrderID.
    const qint64 otherLine = v.working(A01, "15", {other}, "Other_OrdersID");
    v.db().exec("UPDATE Other_Orders SET RecvOrderID = ?, RecvUser = '101' WHERE ID = ?", {otherLine, other});
    v.working(A01, "185", {TestVenue::Technician}, "EmpCode");
    v.card("C1", "100", "10", "0", 0, 1);
    const qint64 item = v.cardItem("C1", TestVenue::Massage, "3");
    v.itemUse(item, "1", "20");
    v.db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode) VALUES ('G001', 'A01')");
    v.db().exec("INSERT INTO HM_OtherSoftGZ (HM_ACID, State) VALUES (5, 0)");
    const qint64 bind = v.db().lastInsertId();
    v.db().exec("INSERT INTO HM_OtherSoftGZ_QVR (SourceID, HandCode, State) VALUES (?, 'A01', 0)", {bind});

    SettleRequest r = v.request();
    r.groupBookingNo = QStringLiteral("G001");
    r.deposit = m("50");
    r.depositIds = {dep};
    r.countedTipIds = {tip};
    r.empTips = m("5");
    r.companyTip = m("3");
    // The lines of 15 and 185 make 200; the tips of 5 and 3 bring the bill to 208.
    r.recvMoney += m("8");
    r.shouldMoney += m("8");
    // How the technician's tip was paid, and below it the same for the company tip. Both rows
    // carry the request's cashier and computer name.
    v.db().exec("INSERT INTO XiaoFei_RecvTemp_List (EmpCode, PayMentCode, XiaoFei_Money, Exchange_Money, SourceID,"
                " UserCode, Computer_Name) VALUES ('08', '01', 5, 5, 0, ?, ?)",
                {r.cashier, r.computerName});
    v.db().exec("INSERT INTO XiaoFei_Company_RecvTemp (PayMentCode, CurrencyID, XiaoFei_Money, Exchange_Money,"
                " UserCode, Computer_Name) VALUES ('01', 1, 3, 3, ?, ?)",
                {r.cashier, r.computerName});
    r.cardNo = QStringLiteral("C1");
    r.cardMoney = m("40");
    r.cardGiftMoney = m("10");
    r.cardItemMoney = m("20");
    r.billPoints = m("4");
    r.cards = {cardPay("C1", "100", "10", "0")};
    r.cards[0].cardPriceMoney = m("20");
    r.cards[0].items = {CardItemSlot{item, TestVenue::Massage, false, m("3")}};
    r.remoteCardMoney = m("10");
    r.remoteOptIds = {voucher};
    r.mobilePayMoney = m("5");
    r.mobilePays = {{mobile, m("5")}};
    r.weChatMoney = m("5");
    r.weChatPayCode = WeChat;
    r.contractId = 8;
    r.contractPayCode = Contract;
    r.contractMoney = m("25");
    r.hotelAccountId = 5;
    r.hotelMoney = m("20");
    r.hotelItemCode = QStringLiteral("QVRGZ");
    r.hotelBindId = qint32(bind);
    r.splitMode = true;
    v.split(TestVenue::Cash, "50", true);
    v.split(Contract, "25");
    v.split(Hotel, "20");
    v.split(TestVenue::Cash, "23");
    const SettleResult res = v.settle(r);
    QVERIFY(res.settled);
    // The yardstick is the settled state, not the one before settlement: after a failed reversal
    // the bill must stand exactly as settled.
    const QString settled = v.snapshot();

    int failAt = 0;
    int writes = 0;
    QString failedStatement;
    // Sees the statements of this connection, counts the writes and the commit, and throws at the
    // one whose number is failAt. Reads are not counted, and neither is a rollback, so undoing the
    // work is never made to fail.
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT";
        if (!write || ++writes != failAt) return;
        failedStatement = sql;
        throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    ReversalResult rev;
    QStringList failedAt;
    // Each round lets one more write through. If a reversal makes 60 writes, rounds 1 to 60 fail
    // in turn and round 61 succeeds and ends the loop. The bound of 200 stops a reversal that
    // never succeeds, and the check after the loop then fails.
    for (failAt = 1; failAt < 200; ++failAt) {
        // Counting starts again for each attempt, since a failed reversal begins from its first
        // write.
        writes = 0;
        rev = v.reverse(res.billId);
        if (rev.ok) break;
        // The error thrown by the observer comes back as the reason, and is not mistaken for a
        // bill that is gone.
        QCOMPARE(rev.reason, QStringLiteral("注入的故障"));
        QVERIFY(!rev.alreadyReversed);
        QVERIFY2(v.snapshot() == settled, qPrintable(QStringLiteral("a trace after failing at ") + failedStatement));
        failedAt << failedStatement;
    }
    v.db().setStatementObserver({});
    QVERIFY(rev.ok);
    // The last statement ahead of the commit has to be the insert of the commit key, so the key is
    // written in the same transaction as the changes it stands for.
    QVERIFY2(failedAt.value(failedAt.size() - 2).startsWith(commitkeyrows::Insert), qPrintable(failedAt.join(u'\n')));
    QCOMPARE(failedAt.last(), QStringLiteral("COMMIT"));
    // Proves that the failures really went through each of these tables. The word boundary
    // matters: an underscore counts as part of a word, so Bills is not satisfied by Cancel_Bills,
    // nor Orders by Center_Orders.
    for (const char* table : {"Cancel_Bills", "Cancel_Orders", "Orders", "Center_Orders", "Other_Orders",
                              "Group_Booking_HandCode", "Orders_MTList", "Bills", "Bills_Currency", "XiaoFei",
                              "XiaoFei_Temp", "XiaoFei_Company", "Other_RecvList", "Cards", "Card_UseList",
                              "Card_Item_Prices", "Card_Item_UseList", "CardShare_Client_OptList", "MobilePay_List",
                              "Hand_Deposit", "Hand_Deposit_RecvList", "Hand_Send_Recv", "Hand_Treat", "Hand_Message",
                              "Card_Read_Ago", "Contract_ARList", "HM_AC_Bills", "HM_OtherSoftGZ", "HM_OtherSoftGZ_QVR"})
        QVERIFY2(!failedAt.filter(QRegularExpression(QStringLiteral("\\b%1\\b").arg(table),
                                                     QRegularExpression::CaseInsensitiveOption))
                      .isEmpty(),
                 table);
    // After the many failed attempts the one that succeeded gave the card back once: its balance,
    // gift money, points and uses are those it was created with.
    QCOMPARE(v.rows("SELECT RemainNum, GiftMoney, JiFen, UseTimes FROM Cards"), QStringList{"100|10|0|1"});
    QCOMPARE(v.rows("SELECT ReturnMoney FROM Hand_Deposit"), QStringList{"0"});
    VERIFY_BOXES(boxes);
}

// Two workstations reverse the same bill at the same moment: exactly one
// does; the other finds it gone and changes nothing.
void TestReversal::twoWorkstationsOneBill()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.card("C1", "100", "10", "0", 0, 1);
    v.working(A01, "100");
    SettleRequest r = v.request();
    r.cardNo = QStringLiteral("C1");
    // The card falls from 100 to 40, so a second giving back would show as 160.
    r.cardMoney = m("60");
    r.cards = {cardPay("C1", "100", "10", "0")};
    const SettleResult res = v.settle(r);
    QVERIFY(res.settled);

    const db::ConnectionInfo info = v.t.info();
    ReversalResult results[2];
    QString errors[2];
    std::atomic<int> ready{0};
    // Each station opens its own connection and reads its input before it counts itself ready, so
    // both hold the bill as still standing when they go on. Errors are kept as text for the main
    // thread to check, because an exception that leaves a thread's function ends the program.
    auto station = [&](int n) {
        try {
            auto conn = db::Database::open(info);
            const ReversalInput in = v.input(*conn, res.billId);
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            results[n] = receipts::ReverseBill(*conn, in);
        } catch (const std::exception& e) {
            errors[n] = QString::fromUtf8(e.what());
        }
    };
    std::thread a(station, 0);
    std::thread b(station, 1);
    a.join();
    b.join();
    QVERIFY2(errors[0].isEmpty() && errors[1].isEmpty(), qPrintable(errors[0] + errors[1]));
    // Exactly one success: a sum of 0 would mean that they blocked each other, and 2 that the bill
    // was reversed twice.
    QCOMPARE(int(results[0].ok) + int(results[1].ok), 1);
    const ReversalResult& lost = results[0].ok ? results[1] : results[0];
    QVERIFY(lost.alreadyReversed);
    QCOMPARE(lost.reason, receipts::BillGoneReason);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Cancel_Bills"), 1);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Cancel_Orders"), 1);
    QCOMPARE(v.rows("SELECT RemainNum, UseTimes FROM Cards"), QStringList{"100|1"});
    // The use at settlement and one negating row. The station that lost wrote none.
    QCOMPARE(v.count("SELECT COUNT(*) FROM Card_UseList"), 2);
    QCOMPARE(v.rows("SELECT OrderID, BillID FROM Center_Orders"), QStringList{"0|0"});
    VERIFY_BOXES(boxes);
}

// A bill of tag A01 in group G001, paid with card C1, reversed while the
// tag's next bill, paid with the same card in the same group, is settled at
// another workstation that starts just before the reversal takes the card:
// one waits for the other, both end as they would alone, and the server
// counts no deadlock.
void TestReversal::settlementOfTheSameGroupTag()
{
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    // A connection besides the two that compete, handed to CrossedStation.
    auto watcher = v.t.openAnother();
    v.card("C1", "500", "0", "0", 0, 0);
    v.db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode) VALUES ('G001', 'A01')");
    // Adds a new line of 60 to A01 and builds the request for it. It is called once for each bill,
    // the second time after the first bill is settled, so each request has its own line.
    const auto groupCardBill = [&] {
        v.working(A01, "60");
        SettleRequest r = v.request();
        r.groupBookingNo = QStringLiteral("G001");
        r.cardNo = QStringLiteral("C1");
        r.cardMoney = m("60");
        r.cards = {cardPay("C1", "500", "0", "0")};
        return r;
    };
    const SettleResult first = v.settle(groupCardBill());
    QVERIFY(first.settled);
    const SettleRequest next = groupCardBill();
    const ReversalInput in = v.input(v.db(), first.billId);
    // The server's count so far. Other work may have added to it, so the test compares before and
    // after and does not expect 0.
    const qint64 deadlocks = countedDeadlocks(v.db());

    SettleResult settled;
    // The condition picks the moment at which the other workstation starts its settlement: the
    // first statement of the reversal that locks rows of Cards. The spaces around the name keep
    // out tables whose names merely begin like it, such as Card_UseList.
    CrossedStation other(
        v.db(), *watcher, v.t.info(),
        [&](const QString& sql) { return TestDb::locksRows(v.db(), sql) && sql.contains(QStringLiteral(" Cards ")); },
        [&](db::Database& d) { settled = SettleBill(d, next); });
    const ReversalResult rev = receipts::ReverseBill(v.db(), in);
    other.join();
    // If the condition never matched, the two would not have met and the checks below would prove
    // nothing.
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    QVERIFY2(settled.settled, qPrintable(settled.reason));
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    // A deadlock that the engine undid and the program ran again would still end in the right
    // figures, so both stations must have got through without a retry.
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    QCOMPARE(v.rows("SELECT BillID FROM Bills"), QStringList{QString::number(settled.billId)});
    // The same in either order. Reversal first: 440 + 60 = 500, then 500 - 60 = 440. Settlement
    // first: 440 - 60 = 380, then 380 + 60 = 440. One use remains, that of the new bill.
    QCOMPARE(v.rows("SELECT RemainNum, UseTimes FROM Cards"), QStringList{"440|1"});
    VERIFY_BOXES(boxes);
}

// Two shared-card vouchers or two mobile orders, K1 and K2, that a bill took
// (K2 first) and that are chosen, in their numbers' order, by another bill's
// cashier who read them before they were taken. K1's row has been written
// again since (a status refresh), so the engine now reaches K2 first. While
// a third workstation holds K1 a moment, the other bill's settlement queues
// for it, then the reversal releasing the first bill's: both end as they
// would alone (the stale choice refused) and the server counts no deadlock.
void TestReversal::releasedAgainstAStaleChoice_data()
{
    // No engine column, as the test opens pg itself. The reason differs by table because
    // settlement refuses a taken mobile order and a taken voucher in different words.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("mobile orders") << "MobilePay_List" << settlement::MobilePayTakenReason;
    QTest::newRow("shared-card vouchers") << "CardShare_Client_OptList" << settlement::VoucherTakenReason;
}

void TestReversal::releasedAgainstAStaleChoice()
{
    QFETCH(QString, table);
    QFETCH(QString, refusal);
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    auto watcher = v.t.openAnother();
    const bool mobile = table == QStringLiteral("MobilePay_List");
    const qint64 k1 = mobile ? v.mobileOrder("30") : v.voucher("30");
    const qint64 k2 = mobile ? v.mobileOrder("20") : v.voucher("20");
    // Builds a bill of 50 paid with two vouchers or two mobile orders, kept in the order given.
    // That order is the point of the test: the first bill passes K2 before K1, the stale one K1
    // before K2.
    const auto paidWith = [&](qint64 a, const char* am, qint64 b, const char* bm) {
        v.working(A01, "50");
        SettleRequest r = v.request();
        if (mobile) {
            r.mobilePays = {{a, m(am)}, {b, m(bm)}};
            r.mobilePayMoney = r.weChatMoney = m("50");
            r.weChatPayCode = WeChat;
        } else {
            r.remoteOptIds = {a, b};
            r.remoteCardMoney = m("50");
        }
        return r;
    };
    const SettleResult first = v.settle(paidWith(k2, "20", k1, "30"));
    QVERIFY(first.settled);
    // Changes no value, but PostgreSQL stores every update as a new version of the row. K1's
    // version is now the later one, so a read in storage order meets K2 before it.
    v.db().exec(QStringLiteral("UPDATE %1 SET ID = ID WHERE ID = ?").arg(table), {k1});
    // Names the same two rows that the first bill has just taken. Nothing is refused yet; that is
    // left to SettleBill.
    const SettleRequest stale = paidWith(k1, "30", k2, "20");
    const ReversalInput in = v.input(v.db(), first.billId);
    const qint64 deadlocks = countedDeadlocks(v.db());
    // The refused settlement shows its reason in a box, which needs an answer waiting.
    boxes.answer(box::vbOK);

    // Holds K1 from a third connection. The last value is the server process number of the
    // connection that reverses.
    HeldRows held(v.t.info(), table, QStringLiteral("ID"), {k1},
                  v.db().scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    SettleResult settled;
    // The other settlement starts at the first statement of the reversal that names the table
    // between spaces, so both reach for the same two rows while K1 is still held.
    CrossedStation other(
        v.db(), *watcher, v.t.info(), [&](const QString& sql) { return sql.contains(u' ' + table + u' '); },
        [&](db::Database& d) { settled = SettleBill(d, stale); });
    const ReversalResult rev = receipts::ReverseBill(v.db(), in);
    // Both helpers must have finished before their errors and the settlement's result are read,
    // since they are filled in while they run.
    other.join();
    held.join();
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QCOMPARE(held.error(), QString());
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    QVERIFY2(rev.ok, qPrintable(rev.reason));
    // The rows were still taken by the first bill when the stale choice reached them, so it is
    // refused, even though the reversal frees them in the same moment.
    QVERIFY(!settled.settled);
    QCOMPARE(settled.reason, refusal);
    // The column that names the taker differs between the two tables.
    const QString taken = mobile ? QStringLiteral("Recv_SourceID") : QStringLiteral("RecvBillID");
    // Both rows are free: the reversal let them go, and the refused settlement did not leave its
    // own number on either.
    QCOMPARE(v.rows(QStringLiteral("SELECT ID, %1 FROM %2 ORDER BY ID").arg(taken, table)),
             (QStringList{QString::number(k1) + "|null", QString::number(k2) + "|null"}));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, settlement::SettleFailureText(refusal));
}

// Supplies main and runs the slots. The moc include after it has to stay, because a class with
// Q_OBJECT declared in a .cpp file gets its generated code that way.
QTEST_MAIN(TestReversal)
#include "tst_reversal.moc"
