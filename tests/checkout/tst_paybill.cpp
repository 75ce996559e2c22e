/*
 * Checks the money side of closing a bill: which price a line is charged at, the bill's totals and
 * summary text, the guest count, loans, deposits and card holds tied to its tags, and the payment
 * methods offered. A database test builds its own PayVenue for the engine named in its data row,
 * inserts lines or tag records, calls one or two checkout functions on p.db(), then compares what
 * they return or what they left in the tables. Guest count entry and receipt copies need no
 * database, so their tables have no engine column. Expected amounts are worked out by hand from
 * the inserted rows, so changing an inserted value means recomputing them.
 */
#include "PayFixture.h"
#include "checkout/PayBill.h"
#include "checkout/PayMethods.h"
#include "checkout/PayOpening.h"
#include "platform/settings/IniFile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace checkout;

namespace {
// Builds an exact amount from decimal text, so that no expected value passes through a
// floating-point number.
Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }
// Split lines are kept per cashier and computer together; the deposit test reads its rows back by
// both.
const Till till{TestVenue::CashierCode, QStringLiteral("PC1")};
} // namespace

// Qt Test runs the private slots in the order declared and pairs each with the slot of the same
// name ending in _data. A test that fetches "engine" needs that column from its _data slot, or
// QFETCH aborts.
class tst_PayBill : public QObject {
    Q_OBJECT
private slots:
    // Has its own _data body because it crosses the engines with price cases, where ENGINE_DATA()
    // serves tests that vary by engine alone.
    void priceKinds_data();
    void priceKinds();
    void standardPriceRestoresAllButBeautyAndOtherOrders_data() { ENGINE_DATA(); }
    void standardPriceRestoresAllButBeautyAndOtherOrders();
    void summaryAndTotals_data() { ENGINE_DATA(); }
    void summaryAndTotals();
    void defaultGuestNum_data();
    void defaultGuestNum();
    void guestCountEntry_data();
    void guestCountEntry();
    void loansOfTheBillsTags_data() { ENGINE_DATA(); }
    void loansOfTheBillsTags();
    void depositsBecomeLockedSplitLines_data() { ENGINE_DATA(); }
    void depositsBecomeLockedSplitLines();
    void preAuthorisedCard_data() { ENGINE_DATA(); }
    void preAuthorisedCard();
    void receiptCopies_data();
    void receiptCopies();
    void payMethodsAndCodes_data() { ENGINE_DATA(); }
    void payMethodsAndCodes();
};

// Each engine gets the same nine cases. The quantities and the two unit amounts, 10 and 9, are
// chosen so that the result shows which source was used.
void tst_PayBill::priceKinds_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVariant>("kindPrice"); // the item's price of the kind; null = empty
    QTest::addColumn<QString>("num");
    QTest::addColumn<int>("locked");
    QTest::addColumn<QString>("expected");
    for (const QString& e : TestDb::engines()) {
        // The drink's standard price is 10; the line's own amount (PriceMoney) 9 a unit.
        TestDb::newRow(e, "member price as the standard keeps the line's amount") << 1 << QVariant("10") << "2" << 0 << "18";
        // With no price of the kind the amount is 2 x 9 = 18 from PriceMoney, not 2 x 10 = 20 from
        // the standard price.
        TestDb::newRow(e, "empty member price keeps the standard amount") << 1 << QVariant() << "2" << 0 << "18";
        TestDb::newRow(e, "negative member price keeps the standard amount") << 1 << QVariant("-1") << "2" << 0 << "18";
        TestDb::newRow(e, "member price times quantity") << 1 << QVariant("7.5") << "2" << 0 << "15";
        // Zero is a real price, unlike null or a negative one: 2 x 0 = 0.
        TestDb::newRow(e, "a member price of 0 makes it free") << 1 << QVariant("0") << "2" << 0 << "0";
        TestDb::newRow(e, "group price") << 2 << QVariant("6") << "3" << 0 << "18";
        TestDb::newRow(e, "ticket price") << 3 << QVariant("4") << "3" << 0 << "12";
        // The fallback is the same for every mode tried here: 3 x 9 = 27.
        TestDb::newRow(e, "empty ticket price keeps the standard amount") << 3 << QVariant() << "3" << 0 << "27";
        // The lock wins over the kind's price: the amount stays at the 20 set beforehand, neither
        // 2 x 1 = 2 nor 2 x 9 = 18.
        TestDb::newRow(e, "a line locked by a rule keeps its amount") << 1 << QVariant("1") << "2" << 1 << "20";
    }
}

void tst_PayBill::priceKinds()
{
    QFETCH(QString, engine);
    QFETCH(int, mode);
    QFETCH(QVariant, kindPrice);
    QFETCH(QString, num);
    QFETCH(int, locked);
    QFETCH(QString, expected);
    PayVenue p(engine);
    // Mode 1 reads CardPrice, 2 GroupPrice and 3 FeePrice, so the price is put only in the column
    // that the mode under test should look at.
    const QString column = mode == 1 ? "CardPrice" : mode == 2 ? "GroupPrice" : "FeePrice";
    p.setPrice(TestVenue::Goods, column, kindPrice);
    PayVenue::Line l;
    l.num = num;
    // The amount due is 10 a unit while priceMoney below is 9 a unit. An untouched line therefore
    // shows 20 for two units and a recalculated one 18.
    l.should = QString::number(10 * num.toInt());
    l.recv = l.should; // before the kind: the amount due
    l.priceMoney = QString::number(9 * num.toInt());
    l.locked = locked;
    const qint64 id = p.line(l);
    ApplyPriceMode(p.db(), p.bill(), mode);
    QCOMPARE(p.recvOf(id), Money::parse(expected));
}

// One bill holds four kinds of line, so a single call shows which of them a price mode may
// rewrite. The amount 7 marks a line that was left alone.
void tst_PayBill::standardPriceRestoresAllButBeautyAndOtherOrders()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    p.setPrice(TestVenue::Goods, "CardPrice", "4");
    p.setPrice(PricedVenue::RoomFee, "CardPrice", "20");
    PayVenue::Line plain;
    plain.recv = "7";
    const qint64 a = p.line(plain);
    PayVenue::Line beauty;
    // This price code makes it a beauty line here, and no call in the test changes its amount
    // except the plain UPDATE.
    beauty.price = "999";
    beauty.recv = "7";
    const qint64 b = p.line(beauty);
    PayVenue::Line other;
    other.recv = "7";
    // A non-zero id marks a line that came from another subsystem. ApplyPriceMode skips it, but
    // RestoreRecvMoney does not.
    other.otherOrdersId = 3;
    const qint64 c = p.line(other);
    // A line with a room-price part: its item at member price, then the room's.
    PayVenue::Line room;
    // The 40 due is made of 10 for the item and 30 for the room, kept apart in priceMoney and
    // houseMoney so that each part can be repriced alone.
    room.should = "40";
    room.priceMoney = "10";
    room.housePriceId = PricedVenue::RoomFee;
    room.houseNum = "1";
    room.houseMoney = "30";
    const qint64 d = p.line(room);

    ApplyPriceMode(p.db(), p.bill(), StandardPrice);
    QCOMPARE(p.recvOf(a), m("10"));
    QCOMPARE(p.recvOf(b), m("7"));
    QCOMPARE(p.recvOf(c), m("7"));
    QCOMPARE(p.recvOf(d), m("40"));
    ApplyPriceMode(p.db(), p.bill(), MemberPrice);
    // Both parts change: the item at 4 plus one room unit at 20 gives 24.
    QCOMPARE(p.recvOf(d), m("24"));
    ApplyPriceMode(p.db(), p.bill(), StandardPrice);
    // Going back works from the stored parts, 10 + 30, and not from the 24 now in RecvMoney, so
    // modes can be switched repeatedly without drift.
    QCOMPARE(p.recvOf(d), m("40"));

    // Closing restores the other subsystems' lines too, never beauty lines.
    p.db().exec("UPDATE OrderTemp SET RecvMoney=1");
    // The UPDATE set all four lines to 1, so a line still at 1 was skipped by the restore and one
    // back at 10 was rewritten.
    RestoreRecvMoney(p.db(), p.bill());
    QCOMPARE(p.recvOf(b), m("1"));
    QCOMPARE(p.recvOf(c), m("10"));
}

// One Line object is reused, so a field not set again carries over from the line before: the last
// line keeps the quantity 1 given to the ticket.
void tst_PayBill::summaryAndTotals()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    PayVenue::Line l;
    p.line(l);
    l.num = "2";
    l.should = "20";
    l.recv = "15";
    p.line(l);
    l.price = TestVenue::Ticket;
    l.num = "1";
    l.should = "0";
    l.recv = "0";
    p.line(l);
    l.price = TestVenue::Massage;
    l.should = "98";
    l.recv = "98";
    p.line(l);
    // Quantities of one item are added up, 1 + 2 = 3 colas. The ticket line of amount 0 is absent
    // from the text although it still counts in the quantity below.
    QCOMPARE(ItemSummary(p.db(), p.bill()), QStringLiteral("中式足疗-1，可乐-3"));

    const db::RecordSet lines = LoadBillLines(p.db(), p.bill());
    QCOMPARE(lines.size(), 4);
    const BillTotals t = SumBill(lines, m("30"), m("5"));
    // 1 + 2 + 1 + 1 = 5, the free ticket included.
    QCOMPARE(t.quantity, m("5"));
    QCOMPARE(t.shouldMoney, m("128"));
    QCOMPARE(t.recvMoney, m("123"));
    // The discount is due less charged, 128 - 123 = 5.
    QCOMPARE(t.brokeMoney, m("5"));
    // The two extra amounts are added to both sides: 128 + 30 + 5 = 163 due and 123 + 30 + 5 = 158
    // to pay.
    QCOMPARE(t.labShould, m("163"));
    QCOMPARE(t.labRecv, m("158"));

    // Without lines the two extra amounts still have to be paid, 30 + 5 = 35, and there is no
    // discount.
    const BillTotals none = SumBill(db::RecordSet(), m("30"), m("5"));
    QCOMPARE(none.labRecv, m("35"));
    QCOMPARE(none.brokeMoney, Money());
    QCOMPARE(ItemSummary(p.db(), BillFilter()), QString());
}

// The cases agree with taking the larger of distinct tags and distinct technicians who have a
// quantity, and 0 when no line has a tag. "two tags" has two tags against one technician, so 2;
// the next has one tag against three, so 3.
void tst_PayBill::defaultGuestNum_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("lines"); // "hand/emp/num"
    QTest::addColumn<int>("guests");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "two tags") << QStringList{"A01//1", "A02/08/1", "A02//1"} << 2;
        TestDb::newRow(e, "one tag, three technicians") << QStringList{"A01/08/1", "A01/09/1", "A01/10/1"} << 3;
        TestDb::newRow(e, "a technician without quantity") << QStringList{"A01/08/0", "A01/09/0"} << 1;
        TestDb::newRow(e, "tag letters in either case") << QStringList{"a01//1", "A01//1"} << 1;
        TestDb::newRow(e, "no tag") << QStringList{"/08/1", "/09/1"} << 0;
    }
}

void tst_PayBill::defaultGuestNum()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, lines);
    QFETCH(int, guests);
    PayVenue p(engine);
    for (const QString& s : lines) {
        // split() keeps empty parts, so "A01//1" still yields three fields with an empty
        // technician, and "/08/1" an empty tag.
        const QStringList f = s.split('/');
        PayVenue::Line l;
        l.hand = f[0];
        l.emp = f[1];
        l.num = f[2];
        p.line(l);
    }
    QCOMPARE(DefaultGuestNum(p.db(), p.bill()), guests);
}

// Three outcomes are told apart: Refused, Confirm for a count that is possible but unusual, and
// Accepted. Rounding goes to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4.
void tst_PayBill::guestCountEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("guests");
    QTest::newRow("below 0 refused") << "-2" << int(GuestCountEntry::Refused) << 0;
    QTest::newRow("0 asks") << "0" << int(GuestCountEntry::Confirm) << 0;
    QTest::newRow("no number asks as 0") << "abc" << int(GuestCountEntry::Confirm) << 0;
    QTest::newRow("12 asks") << "12" << int(GuestCountEntry::Confirm) << 12;
    QTest::newRow("3 taken") << "3" << int(GuestCountEntry::Accepted) << 3;
    QTest::newRow("9 taken") << "9" << int(GuestCountEntry::Accepted) << 9;
    QTest::newRow("half to even down") << "2.5" << int(GuestCountEntry::Accepted) << 2;
    QTest::newRow("half to even up") << "3.5" << int(GuestCountEntry::Accepted) << 4;
    // 3000000000 is above 2147483647, the largest 32-bit int, and must be refused instead of
    // wrapping to some other count.
    QTest::newRow("beyond a whole number refused") << "3000000000" << int(GuestCountEntry::Refused) << 0;
}

void tst_PayBill::guestCountEntry()
{
    QFETCH(QString, typed);
    QFETCH(int, verdict);
    QFETCH(int, guests);
    const GuestCountEntry e = CheckGuestCount(typed);
    QCOMPARE(int(e.verdict), verdict);
    // A refused entry carries no count worth reading; the 0 in those data rows only fills the
    // column.
    if (e.verdict != GuestCountEntry::Refused) QCOMPARE(e.guests, guests);
    // The question quotes the amount as Money read it, so text that is no number is asked about as
    // an amount and not echoed.
    if (e.verdict == GuestCountEntry::Confirm)
        QCOMPARE(e.question, QStringLiteral("你确定实际客人数为: ") + Money::parse(typed).toString() + QStringLiteral(" 人吗?"));
}

void tst_PayBill::loansOfTheBillsTags()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    auto loan = [&](const QString& hand, const char* amount, bool returned) {
        // The return time is spliced into the SQL because a bound parameter cannot be a function
        // call such as GETDATE(); NULL there means the loan is still open.
        p.db().exec(QStringLiteral("INSERT INTO Loan_Info (HandCode, ItemMoney, Loan_ModiTime, Return_ModiTime)"
                                   " VALUES (?, ?, GETDATE(), %1)").arg(returned ? "GETDATE()" : "NULL"),
                    {hand, m(amount).toDb()});
    };
    loan("A01", "100", false);
    // Lower case on purpose: this loan must count for tag A01.
    loan("a01", "50", false);
    loan("A01", "30", true);
    loan("A02", "70", false);
    loan("A03", "999", false);
    PayVenue::Line l;
    p.line(l);
    l.hand = "A02";
    p.line(l);
    const BillTags tags = TagsOfLines(LoadBillLines(p.db(), p.bill()));
    QCOMPARE(tags.handCodes, (QStringList{"A01", "A02"}));
    // 100 + 50 for A01 and 70 for A02 make 220. The returned 30 and the 999 of A03, a tag not on
    // the bill, stay out.
    const Money loans = OpenLoanMoney(p.db(), tags.handCodes);
    QCOMPARE(loans, m("220"));
    QCOMPARE(AppendNote(QStringLiteral("美容卡付金额为：80"), LoanNote(loans)),
             QStringLiteral("美容卡付金额为：80\n借款总额：220"));
    // With no note before it the text stands alone, without a leading line break.
    QCOMPARE(AppendNote({}, LoanNote(loans)), QStringLiteral("借款总额：220"));
    QCOMPARE(OpenLoanMoney(p.db(), {"B01"}), Money());
}

// Deposits paid for a tag become ready-made split lines of the payment, one per payment method,
// locked against change.
void tst_PayBill::depositsBecomeLockedSplitLines()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    auto deposit = [&](const QString& hand, const char* recv, const char* back) {
        p.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES (?, ?, ?)",
                    {hand, m(recv).toDb(), m(back).toDb()});
        // The new deposit's id is the SourceID that ties its receipts to it, so it must be read
        // before the next insert.
        return p.db().lastInsertId();
    };
    auto receipt = [&](qint64 source, const QString& pay, const char* cy, const char* home) {
        p.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money)"
                    " VALUES (?, 'A01', ?, 1, ?, ?)",
                    {source, pay, m(cy).toDb(), m(home).toDb()});
    };
    const qint64 d1 = deposit("A01", "300", "0");
    receipt(d1, TestVenue::Cash, "200", "200");
    receipt(d1, TestVenue::Cash, "100", "100");
    const qint64 d2 = deposit("A01", "500", "100");
    receipt(d2, TestVenue::BankCard, "500", "500");
    // A part paid back is a negative receipt, which leaves 500 - 100 = 400 on the bank card.
    receipt(d2, TestVenue::BankCard, "-100", "-100");
    // Fully returned, 50 - 50 = 0, so it is not open. If its cash receipt were counted, cash would
    // come to 350.
    const qint64 settled = deposit("A01", "50", "50");
    receipt(settled, TestVenue::Cash, "50", "50");
    deposit("A02", "80", "0");
    // Another till's split stays as it is.
    p.db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode,"
                " Computer_Name) VALUES ('01', 1, 5, 5, 0, '102', 'PC2')");

    const OpenDeposits open = LoadOpenDeposits(p.db(), {"a01"});
    QCOMPARE(open.ids, (QList<qint64>{d1, d2}));
    // What remains of the two open deposits: 300 + (500 - 100) = 700.
    QCOMPARE(open.total, m("700"));
    // Four receipts give two lines, since the cash receipts of 200 and 100 are merged into one of
    // 300.
    QCOMPARE(InsertDepositSplitLines(p.db(), open, till), 2);

    const db::RecordSet rows = p.db().query(
        "SELECT PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL FROM Recv_Temp_MultiPC"
        " WHERE UserCode=? AND Computer_Name=? ORDER BY PayMentCode",
        {till.user, till.computer});
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).text("PayMentCode"), TestVenue::Cash);
    QCOMPARE(rows.at(0).money("Recv_Money"), m("300"));
    QCOMPARE(rows.at(1).text("PayMentCode"), TestVenue::BankCard);
    QCOMPARE(rows.at(1).money("Exchange_Money"), m("400"));
    for (const db::Row& r : rows) {
        QCOMPARE(r.toInt("CurrencyID"), 1);
        QCOMPARE(r.toInt("LockBL"), 1);
    }
    QVERIFY(LoadOpenDeposits(p.db(), {"B01"}).isEmpty());
    // The other till's line plus the two inserted; nothing was removed.
    QCOMPARE(p.db().scalar("SELECT COUNT(*) FROM Recv_Temp_MultiPC").toInt(), 3);
}

// Each of the first five cards breaks exactly one condition, so the first check shows that every
// condition alone is enough to rule a card out.
void tst_PayBill::preAuthorisedCard()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    auto card = [&](const QString& no, const QString& hand, int hoursAgo, const QVariant& idCard, const QVariant& billId,
                    bool cancelled) {
        // The hours are bound as a negative number so that DATEADD moves back from now.
        p.db().exec(QStringLiteral("INSERT INTO Card_Read_Ago (CardNo, IDCardNo, HandCode, ModiTime, BillID, CancelTime)"
                                   " VALUES (?, ?, ?, DATEADD('hour', ?, GETDATE()), ?, %1)")
                        .arg(cancelled ? "GETDATE()" : "NULL"),
                    {no, idCard, hand, -hoursAgo, billId});
    };
    // 73 hours old is too old, while GOOD below at 71 hours is accepted; the limit lies between
    // them.
    card("OLD", "A01", 73, "X1", QVariant(), false);
    card("USED", "A01", 1, "X2", 7, false);
    card("CANCELLED", "A01", 1, "X3", QVariant(), true);
    card("NOCHIP", "A01", 1, "", QVariant(), false);
    card("OTHER", "A02", 1, "X4", QVariant(), false);
    QCOMPARE(PreAuthorisedCard(p.db(), {"A01"}), QString());
    // A BillID of 0 means unused just as null does.
    card("GOOD", "A01", 71, "X5", 0, false);
    card("NEWER", "a01", 2, "X6", QVariant(), false);
    // Of two usable cards the more recent one is returned, here the one 2 hours old, although its
    // tag was stored in lower case.
    QCOMPARE(PreAuthorisedCard(p.db(), {"A01"}), QStringLiteral("NEWER"));
    QCOMPARE(PreAuthorisedCard(p.db(), {}), QString());
}

// Values outside the accepted range fall back to 1 copy, not to the nearest bound: 7 gives 1, not
// 5.
void tst_PayBill::receiptCopies_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("pages");
    QTest::newRow("7 is too many") << "7" << "1";
    QTest::newRow("whole part") << "3.9" << "3";
    QTest::newRow("empty") << "" << "1";
    QTest::newRow("5") << "5" << "5";
    QTest::newRow("0") << "0" << "1";
}

void tst_PayBill::receiptCopies()
{
    QFETCH(QString, stored);
    QFETCH(QString, pages);
    QTemporaryDir dir;
    // The settings go into a temporary folder, removed when dir goes out of scope, so each row
    // starts without a file.
    const settings::IniFile ini(dir.filePath("sys.ini"));
    // For the empty case the key is not written at all, which tests a missing setting.
    if (!stored.isEmpty()) ini.write("收银结帐单", "打印结帐单的页数", stored);
    QCOMPARE(ReceiptCopies(ini), pages);
    // The corrected value is also written back: after reading 3.9 the setting itself holds 3.
    QCOMPARE(ini.read("收银结帐单", "打印结帐单的页数"), pages);

    // The guest count option is off until it has been saved once.
    QVERIFY(!GuestCountOption(ini));
    SaveGuestCountOption(ini, true);
    QVERIFY(GuestCountOption(ini));
}

void tst_PayBill::payMethodsAndCodes()
{
    QFETCH(QString, engine);
    PayVenue p(engine);
    // Three additions to the two methods the venue already has: one with a rate of 0.9, one
    // disabled, and one without a rate that shares its name with code 01.
    p.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, ExchangeRate) VALUES"
                " ('03', '港币', 0, 0.9), ('04', '停用', 1, 1), ('05', '现金', 0, NULL)");
    QStringList entries;
    for (const PayMethod& pm : LoadPayMethods(p.db())) entries << pm.entry();
    // The methods at 0.9 and with Use_Disabled set are left out; a null rate does not keep 05 off
    // the list.
    QCOMPARE(entries, (QStringList{"01 现金", "02 银行卡", "05 现金"}));
    // Two methods bear this name, and the lower code is returned.
    QCOMPARE(GetPayMentCode(p.db(), {}, "现金"), QStringLiteral("01"));
    QCOMPARE(GetPayMentCode(p.db(), "02", {}), QStringLiteral("02"));
    // A given code decides alone: an unknown one returns empty and does not fall back to the name.
    QCOMPARE(GetPayMentCode(p.db(), "99", "现金"), QString());
}

// No window or font is needed here, so the guiless runner is enough. The .moc include must follow
// because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_PayBill)
#include "tst_paybill.moc"
