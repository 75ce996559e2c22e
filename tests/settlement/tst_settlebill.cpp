// Settling a hand tag end to end: selected and repriced by the main window's
// routine, then written by the settlement in one transaction.
#include "CommitKeyRows.h"
#include "CommitRelay.h"
#include "CrossedStation.h"
#include "ScriptedBoxes.h"
#include "SettleFixture.h"
#include "StopWaiting.h"
#include "checkout/PayBill.h"
#include "checkout/Tips.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/OrderImport.h"
#include "mainwin/SelectOrders.h"
#include "mainwin/WorkingBill.h"
#include "venue/BaseSchema.h"
#include "settlement/CheckAmounts.h"
#include "settlement/CheckTips.h"
#include "settlement/SettleSteps.h"

#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <optional>
#include <thread>

using settlement::SettleBill;
using settlement::SettleRequest;
using settlement::SettleResult;

namespace {

const QString Caption = QStringLiteral("结帐       --- 101");
const QString A01 = QStringLiteral("A01");
const QString A02 = QStringLiteral("A02");
const QString A03 = QStringLiteral("A03");
const QString Foreign = QStringLiteral("03"); // 港币, 0.9 a unit

// The tables a settlement writes, and the working tables it reads.
const QStringList Traced{"Bills", "Bills_Currency", "Orders", "Orders_MTList", "Center_Orders", "OrderTemp",
                         "OrderTemp_Calculate", "Other_Orders", "Other_RecvList", "XiaoFei", "XiaoFei_Company",
                         "XiaoFei_Temp", "Hand_Deposit", "Hand_Deposit_RecvList", "Hand_Send_Recv", "Hand_Treat",
                         "Hand_Message", "Loan_Info", "Card_Read_Ago", "Group_Booking_HandCode", "Error_Log"};

struct Venue : SettleVenue {
    explicit Venue(const QString& engine) : SettleVenue(engine, Traced)
    {
        db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES (?, '港币', 0.9)", {Foreign});
    }

    qint64 pending(const QString& hand, const QString& item, const char* num = "1", const QString& emp = {})
    {
        PricedVenue::Pending p;
        p.hand = hand;
        p.price = item;
        p.num = QString::fromUtf8(num);
        p.emp = emp;
        p.money = QVariant();
        return v.addPending(p);
    }

    // The tag taken into the cashier's working bill and repriced, and the
    // request the checkout window would hand over, paid in cash.
    SettleRequest select(const QString& tag)
    {
        mainwin::SelectOrders(tag, {}, false, Caption);
        SettleRequest r = request();
        r.acDepart = QStringLiteral("前台");
        r.caption = Caption;
        r.guestNum = 1;
        r.received = r.recvMoney;
        return r;
    }

    // A working line of the cashier built directly, with no room or
    // employee, with `held` order lines of the venue's order stations held by
    // it; returns its OrderID.
    qint64 working(const QString& hand, const QString& item, const char* num, const char* recv, int held = 1,
                   const QVariantList& extra = {}, const QString& extraColumns = {})
    {
        QVariantList values{QStringLiteral(""), QStringLiteral("")};
        values << extra;
        QString columns = QStringLiteral("HouseCode, EmpCode");
        if (!extraColumns.isEmpty()) columns += QStringLiteral(", ") + extraColumns;
        return SettleVenue::working(hand, item, num, recv, held, values, columns);
    }

    void split(const QString& pay, const char* recv, const char* home, bool locked = false)
    {
        db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, UserCode,"
                  " Computer_Name) VALUES (?, 1, ?, ?, ?, ?, ?)",
                  {pay, m(recv).toDb(), m(home).toDb(), locked ? 1 : 0, TestVenue::CashierCode, PricedVenue::Workstation});
    }
};

// The money read back from a row's column, as short text.
QString money(db::Database& d, const QString& sql, const QVariantList& params = {})
{
    const db::RecordSet rs = d.query(sql, params);
    return rs.isEmpty() ? QStringLiteral("none") : rs.first().money(rs.columns().first()).toString();
}

} // namespace

class TestSettleBill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cashBill_data() { ENGINE_DATA(); }
    void cashBill();
    void splitOverCurrencies_data() { ENGINE_DATA(); }
    void splitOverCurrencies();
    void tips_data();
    void tips();
    void mobileTipsBothModes_data();
    void mobileTipsBothModes();
    void deposit_data() { ENGINE_DATA(); }
    void deposit();
    void changedMeanwhile_data();
    void changedMeanwhile();
    void depositRefundedWhileWriting();
    void orderLines_data() { ENGINE_DATA(); }
    void orderLines();
    void orderLineGivenBack_data();
    void orderLineGivenBack();
    void lineExtras_data() { ENGINE_DATA(); }
    void lineExtras();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
    void codeAfterFailure_data();
    void codeAfterFailure();
    void twoWorkstationsOneBill_data();
    void twoWorkstationsOneBill();
    void linesTakenOutMeanwhile_data();
    void linesTakenOutMeanwhile();
    void unansweredCommit_data();
    void unansweredCommit();
};

void TestSettleBill::cashBill()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2");
    v.pending(A01, TestVenue::Goods, "1", TestVenue::Technician); // a second line, with a technician
    const qint64 elsewhere = v.pending(A02, TestVenue::Goods);     // another guest's line stays pending
    v.db().exec("INSERT INTO Loan_Info (HandCode, ItemMoney, Loan_ModiTime) VALUES ('a01', 50, '2024-03-15 12:00:00')");
    v.db().exec("INSERT INTO Hand_Message (HandCode, Message, ModiTime) VALUES ('A01', '留言', '2024-03-15 12:00:00')");
    v.db().exec("INSERT INTO Hand_Message (HandCode, Message, ModiTime, CancelTime) VALUES ('A01', '作废', "
                "'2024-03-15 12:00:00', '2024-03-15 12:30:00')");
    v.db().exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList) VALUES ('A01', '/A01/A03/')");
    boxes.answer(box::vbOK); // the guest's message, shown when the tag is taken
    SettleRequest r = v.select(A01);
    QCOMPARE(r.orderIds.size(), 2);
    QCOMPARE(r.recvMoney, m("30"));
    r.remark = QStringLiteral("常客");
    r.guestNum = 2;
    r.change = m("0");

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    const QVariantList bill{res.billId};

    QCOMPARE(res.billCode, QStringLiteral("000001"));
    QCOMPARE(v.rows("SELECT BillCode, BillDate, Cliens, PaymentCode, CurrencyId, BookingNo, ContractID, PriceMode,"
                    " RecvTime, RecvUser, Depart_Name, Remark, CardNo, CardType FROM Bills"),
             QStringList{QStringLiteral("000001|%1|2|01|1||null|0|%2|101|前台|常客||").arg(res.workDate, res.payTime)});
    QCOMPARE(money(v.db(), "SELECT RecvMoney FROM Bills"), QStringLiteral("30"));
    QCOMPARE(money(v.db(), "SELECT ShouldMoney FROM Bills"), QStringLiteral("30"));
    QCOMPARE(money(v.db(), "SELECT Items FROM Bills"), QStringLiteral("3"));
    QCOMPARE(v.rows("SELECT PayMentCode, CurrencyID, Cy_Money, Left_Money, AuthUser FROM Bills_Currency WHERE BillID=?", bill),
             QStringList{"01|1|30|30|null"});

    // One settled line per working line; the order lines point to them.
    QCOMPARE(v.rows("SELECT o.ItemNum, o.RecvMoney, o.EmpName, o.BillCode, o.RecvTime, o.BookingNo, o.Recv_PriceType"
                    " FROM Orders o WHERE o.BillID=? ORDER BY o.ItemNum DESC", bill),
             (QStringList{QStringLiteral("2|20||000001|%1||0").arg(res.payTime),
                          QStringLiteral("1|10|张敏|000001|%1||0").arg(res.payTime)}));
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders c JOIN Orders o ON o.OrderID = c.OrderID"
                     " WHERE c.BillID=? AND o.BillID=?", {res.billId, res.billId}),
             2);
    QCOMPARE(v.rows("SELECT BillID, OrderID FROM Center_Orders WHERE ID=?", {elsewhere}), QStringList{"0|0"});

    // The tag is settled and returned, its loan, boss-tag record and open message closed.
    QCOMPARE(v.rows("SELECT RecvUser, RecvTime, BillID, BackTime, LeaveUser, LeaveTime FROM Hand_Send_Recv"),
             QStringList{QStringLiteral("101|%1|%2|%1|101|%1").arg(res.payTime).arg(res.billId)});
    QCOMPARE(v.rows("SELECT Return_UserCode, Return_ModiTime FROM Loan_Info"),
             QStringList{QStringLiteral("101|%1").arg(res.payTime)});
    QCOMPARE(v.rows("SELECT Message, BillID FROM Hand_Message ORDER BY ID"),
             (QStringList{QStringLiteral("留言|%1").arg(res.billId), "作废|null"}));
    QCOMPARE(v.rows("SELECT RecvUser, RecvTime FROM Hand_Treat"), QStringList{QStringLiteral("101|%1").arg(res.payTime)});

    // The working bill is gone, its deletion traced.
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Error_Log WHERE TextData = ?",
                     {QStringLiteral("收银Pay:Delete From OrderTemp Where  ( OrderID=%1 or  OrderID=%2) ")
                          .arg(r.orderIds[0])
                          .arg(r.orderIds[1])}),
             1);
    QCOMPARE(LastPay.BillID, qint32(res.billId));
    QCOMPARE(LastPay.HandCodes, A01);
    QCOMPARE(LastPay.EmpCodes, TestVenue::Technician);
    QCOMPARE(LastPay.HouseCodes, QString());
    QCOMPARE(LastPay.RecvMoney, QStringLiteral("30"));

    // A second bill gets the next code; with automatic return off the tag
    // is settled but stays out.
    v.v.issueHandTag(A02);
    SettleRequest second = v.select(A02);
    second.autoReturnHand = false;
    const SettleResult res2 = SettleBill(v.db(), second);
    QVERIFY2(res2.settled, qPrintable(res2.reason));
    QCOMPARE(res2.billCode, QStringLiteral("000002"));
    QCOMPARE(v.rows("SELECT BillID, BackTime FROM Hand_Send_Recv WHERE HandCode='A02'"),
             QStringList{QStringLiteral("%1|null").arg(res2.billId)});
}

void TestSettleBill::splitOverCurrencies()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2");
    SettleRequest r = v.select(A01);
    QCOMPARE(r.recvMoney, m("20"));
    r.splitMode = true;
    r.authPayList = {{Foreign, TestVenue::SupervisorCode}};
    v.split(TestVenue::Cash, "11", "11");
    v.split(Foreign, "10", "9");
    v.split(TestVenue::BankCard, "0", "0");

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money, Left_Money, AuthUser FROM Bills_Currency WHERE BillID=?"
                    " ORDER BY PayMentCode",
                    {res.billId}),
             (QStringList{"01|11|11|null", "03|10|9|901"}));
    QCOMPARE(money(v.db(), "SELECT RecvMoney FROM Bills"), QStringLiteral("20"));
    VERIFY_BOXES(boxes);
}

void TestSettleBill::tips_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("splitMode");
    QTest::addColumn<QString>("cardTip");
    QTest::addColumn<QString>("weChat");         // paid by WeChat, tips included
    QTest::addColumn<QStringList>("lines");      // Bills_Currency: PayMentCode|Cy_Money
    QTest::addColumn<QStringList>("technician"); // XiaoFei: EmpCode|PayMentCode|XiaoFei|Exchange_Money|BG
    QTest::addColumn<QStringList>("company");    // XiaoFei_Company: PayMentCode|XiaoFei
    QTest::addColumn<QStringList>("income");     // Other_RecvList: RecvType|PayMentCode|Cy_Money
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "split") << true << "0" << "0" << QStringList{"01|20"}
                                   << QStringList{"08|01|20|20|手法好", "08|02|10|10|手法好"} << QStringList{"01|15"}
                                   << QStringList{"技师小费|01|20", "技师小费|02|10", "公司小费|01|15"};
        TestDb::newRow(e, "one method") << false << "0" << "0" << QStringList{"01|20"} << QStringList{"08|01|30|30|手法好"}
                                        << QStringList{"01|15"} << QStringList{"技师小费|01|30", "公司小费|01|15"};
        TestDb::newRow(e, "one method, 10 of it from the card")
            << false << "10" << "0" << QStringList{"01|20"} << QStringList{"08|01|20|20|手法好", "08|09|10|10|手法好"}
            << QStringList{"01|15"} << QStringList{"技师小费|01|20", "技师小费|09|10", "公司小费|01|15"};
        // The mobile window proposes the amount still due, tips included:
        // what WeChat pays beyond the bill's own 20 pays the tips, booked
        // on WeChat, technicians' first.
        TestDb::newRow(e, "all by WeChat") << false << "0" << "65" << QStringList{"21|20"}
                                           << QStringList{"08|21|30|30|手法好"} << QStringList{"21|15"}
                                           << QStringList{"技师小费|21|30", "公司小费|21|15"};
        TestDb::newRow(e, "WeChat pays part of the company tip")
            << false << "0" << "55" << QStringList{"21|20"} << QStringList{"08|21|30|30|手法好"}
            << QStringList{"01|10", "21|5"} << QStringList{"技师小费|21|30", "公司小费|01|10", "公司小费|21|5"};
        TestDb::newRow(e, "card, then WeChat") << false << "10" << "40" << QStringList{"21|20"}
                                               << QStringList{"08|09|10|10|手法好", "08|21|20|20|手法好"}
                                               << QStringList{"01|15"}
                                               << QStringList{"技师小费|09|10", "技师小费|21|20", "公司小费|01|15"};
    }
}

void TestSettleBill::tips()
{
    QFETCH(QString, engine);
    QFETCH(bool, splitMode);
    QFETCH(QString, cardTip);
    QFETCH(QString, weChat);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, technician);
    QFETCH(QStringList, company);
    QFETCH(QStringList, income);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES ('09', '贵宾卡付款', 1)");
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES ('21', '微信支付', 1)");
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2", TestVenue::Technician);
    auto entered = [&](const QString& hand, const char* tip, const QString& remark) {
        v.db().exec("INSERT INTO XiaoFei_Temp (HandCode, EmpCode, XiaoFei, UserCode, Remark) VALUES (?, ?, ?, '101', ?)",
                    {hand, TestVenue::Technician, m(tip).toDb(), remark});
        return v.db().lastInsertId();
    };
    const qint64 counted = entered(A01, "30", QStringLiteral("手法好"));
    const qint64 otherGuest = entered(A03, "8", QString()); // the technician's tip from a guest not on this bill
    SettleRequest r = v.select(A01);

    const checkout::Till till{r.cashier, r.computerName};
    checkout::TechnicianTips tips;
    QCOMPARE(tips.LoadXiaoFei(v.db(), checkout::BillFilter{r.orderIds}, till, Caption), m("30"));
    r.countedTipIds = tips.countedTipIds();
    r.tipRemarks.insert(TestVenue::Technician, tips.GetXiaoFeiRemark(v.db(), TestVenue::Technician));
    r.empTips = m("30");
    r.companyTip = m("15");
    r.shouldMoney += m("45");
    r.recvMoney += m("45");
    r.splitMode = splitMode;
    r.cardTip = Money::parse(cardTip);
    if (splitMode) {
        // 08's 30: 20 in cash, 10 by bank card; the company's 15 in cash.
        v.db().exec("INSERT INTO XiaoFei_RecvTemp_List (EmpCode, PayMentCode, XiaoFei_Money, Exchange_Money, SourceID,"
                    " UserCode, Computer_Name) VALUES ('08', '01', 20, 20, 0, ?, ?), ('08', '02', 10, 10, 0, ?, ?)",
                    {till.user, till.computer, till.user, till.computer});
        v.db().exec("INSERT INTO XiaoFei_Company_RecvTemp (PayMentCode, CurrencyID, XiaoFei_Money, Exchange_Money,"
                    " UserCode, Computer_Name) VALUES ('01', 1, 15, 15, ?, ?)",
                    {till.user, till.computer});
        v.split(TestVenue::Cash, "55", "55");
        v.split(TestVenue::BankCard, "10", "10");
    }
    const Money mobile = Money::parse(weChat);
    if (mobile > Money()) {
        v.db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (1, ?, 1, 0)", {mobile.toDb()});
        r.mobilePays = {{v.db().lastInsertId(), mobile}};
        r.mobilePayMoney = r.weChatMoney = mobile;
        r.weChatPayCode = QStringLiteral("21");
    }

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    const QVariantList bill{res.billId};
    // The bill's own money has no tip in it; a method that only paid tips has no line.
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money FROM Bills_Currency WHERE BillID=?", bill), lines);
    QCOMPARE(money(v.db(), "SELECT RecvMoney FROM Bills"), QStringLiteral("20"));
    QCOMPARE(money(v.db(), "SELECT ShouldMoney FROM Bills"), QStringLiteral("20"));
    QCOMPARE(v.rows("SELECT EmpCode, PayMentCode, XiaoFei, Exchange_Money, BG FROM XiaoFei WHERE BillID=?"
                    " ORDER BY PayMentCode",
                    bill),
             technician);
    QStringList booked = v.rows("SELECT RecvType, PayMentCode, Cy_Money FROM Other_RecvList WHERE BillID=? AND SourceID=0",
                                bill);
    booked.sort();
    income.sort();
    QCOMPARE(booked, income);
    QCOMPARE(v.rows("SELECT PayMentCode, XiaoFei FROM XiaoFei_Company WHERE BillID=? ORDER BY PayMentCode", bill), company);
    QCOMPARE(v.rows("SELECT ID, BillID FROM XiaoFei_Temp ORDER BY ID"),
             (QStringList{QStringLiteral("%1|%2").arg(counted).arg(res.billId), QStringLiteral("%1|null").arg(otherGuest)}));
}

// A bill of 20 with a technician's tip of 30 (Kt of it from the card) and a
// company tip of 15, paid partly or wholly by WeChat: in single mode, or
// split after the mobile payment (F1), the cashier's splits covering only
// what the mobile money leaves (cash for the bill and the tips, the card's
// share of the tip). Both modes are accepted and book the same rows: the
// mobile money beyond the bill's own amount pays the tips, technicians'
// first, once, on WeChat.
void TestSettleBill::mobileTipsBothModes_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("splitMode");
    QTest::addColumn<QString>("cardTip");
    QTest::addColumn<QString>("weChat");
    QTest::addColumn<QStringList>("splits");     // split mode: cash taken|technician's tip in cash|company tip in cash
    QTest::addColumn<QStringList>("lines");      // Bills_Currency: PayMentCode|Cy_Money
    QTest::addColumn<QStringList>("technician"); // XiaoFei: EmpCode|PayMentCode|XiaoFei
    QTest::addColumn<QStringList>("company");    // XiaoFei_Company: PayMentCode|XiaoFei
    QTest::addColumn<QStringList>("income");     // Other_RecvList: RecvType|PayMentCode|Cy_Money
    struct Case {
        const char* name;
        const char* cardTip;
        const char* weChat;
        QStringList splits, lines, technician, company, income;
    };
    const Case cases[] = {
        {"no mobile payment", "0", "0", {"65", "30", "15"}, {"01|20"}, {"08|01|30"}, {"01|15"},
         {"技师小费|01|30", "公司小费|01|15"}},
        {"all by WeChat", "0", "65", {"0", "0", "0"}, {"21|20"}, {"08|21|30"}, {"21|15"},
         {"技师小费|21|30", "公司小费|21|15"}},
        {"WeChat pays part of the company tip", "0", "55", {"10", "0", "10"}, {"21|20"}, {"08|21|30"},
         {"01|10", "21|5"}, {"技师小费|21|30", "公司小费|01|10", "公司小费|21|5"}},
        {"WeChat pays part of the technician's tip", "0", "35", {"30", "15", "15"}, {"21|20"},
         {"08|01|15", "08|21|15"}, {"01|15"}, {"技师小费|01|15", "技师小费|21|15", "公司小费|01|15"}},
        {"card, then WeChat", "10", "40", {"15", "0", "15"}, {"21|20"}, {"08|09|10", "08|21|20"}, {"01|15"},
         {"技师小费|09|10", "技师小费|21|20", "公司小费|01|15"}},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            for (const bool split : {false, true})
                TestDb::newRow(e, qPrintable(QStringLiteral("%1, %2").arg(QString::fromUtf8(c.name),
                                                                        split ? QStringLiteral("split") : QStringLiteral("single"))))
                    << split << QString::fromUtf8(c.cardTip) << QString::fromUtf8(c.weChat) << c.splits << c.lines
                    << c.technician << c.company << c.income;
}

void TestSettleBill::mobileTipsBothModes()
{
    QFETCH(QString, engine);
    QFETCH(bool, splitMode);
    QFETCH(QString, cardTip);
    QFETCH(QString, weChat);
    QFETCH(QStringList, splits);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, technician);
    QFETCH(QStringList, company);
    QFETCH(QStringList, income);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES ('09', '贵宾卡付款', 1)");
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES ('21', '微信支付', 1)");
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2", TestVenue::Technician);
    v.db().exec("INSERT INTO XiaoFei_Temp (HandCode, EmpCode, XiaoFei, UserCode) VALUES (?, ?, 30, '101')",
                {A01, TestVenue::Technician});
    SettleRequest r = v.select(A01);
    const checkout::Till till{r.cashier, r.computerName};
    checkout::TechnicianTips tips;
    QCOMPARE(tips.LoadXiaoFei(v.db(), checkout::BillFilter{r.orderIds}, till, Caption), m("30"));
    r.countedTipIds = tips.countedTipIds();
    r.empTips = m("30");
    r.companyTip = m("15");
    r.shouldMoney += m("45");
    r.recvMoney += m("45");
    r.splitMode = splitMode;
    r.cardTip = Money::parse(cardTip);
    const Money mobile = Money::parse(weChat);
    if (mobile > Money()) {
        v.db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_IsPaid, R_IsFail) VALUES (1, ?, 1, 0)", {mobile.toDb()});
        r.mobilePays = {{v.db().lastInsertId(), mobile}};
        r.mobilePayMoney = r.weChatMoney = mobile;
        r.weChatPayCode = QStringLiteral("21");
    }
    // What the window still asks for: the amount received less the card's
    // tip and the mobile money.
    settlement::CheckContext context;
    context.mobilePaid = true;
    context.amountDue = r.recvMoney - r.cardTip - mobile;
    if (splitMode) {
        const QString cash = TestVenue::Cash;
        if (r.cardTip > Money())
            v.db().exec("INSERT INTO XiaoFei_RecvTemp_List (EmpCode, PayMentCode, XiaoFei_Money, Exchange_Money, SourceID,"
                        " UserCode, Computer_Name) VALUES (?, '09', ?, ?, 1, ?, ?)",
                        {TestVenue::Technician, r.cardTip.toDb(), r.cardTip.toDb(), till.user, till.computer});
        if (m(qPrintable(splits[1])) > Money())
            v.db().exec("INSERT INTO XiaoFei_RecvTemp_List (EmpCode, PayMentCode, XiaoFei_Money, Exchange_Money, SourceID,"
                        " UserCode, Computer_Name) VALUES (?, ?, ?, ?, 0, ?, ?)",
                        {TestVenue::Technician, cash, m(qPrintable(splits[1])).toDb(), m(qPrintable(splits[1])).toDb(),
                         till.user, till.computer});
        if (m(qPrintable(splits[2])) > Money())
            v.db().exec("INSERT INTO XiaoFei_Company_RecvTemp (PayMentCode, CurrencyID, XiaoFei_Money, Exchange_Money,"
                        " UserCode, Computer_Name) VALUES (?, 1, ?, ?, ?, ?)",
                        {cash, m(qPrintable(splits[2])).toDb(), m(qPrintable(splits[2])).toDb(), till.user, till.computer});
        if (m(qPrintable(splits[0])) > Money()) v.split(cash, qPrintable(splits[0]), qPrintable(splits[0]));
    }

    // Accepted: what the window's method (or the split) pays of the bill is
    // not below 0, and the tips' splits add up to what the mobile money leaves.
    settlement::SettleChecked checked;
    QVERIFY(settlement::CheckAmounts(v.db(), r, context, checked));
    QVERIFY(settlement::CheckTips(v.db(), r));
    VERIFY_BOXES(boxes);
    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    const QVariantList bill{res.billId};
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money FROM Bills_Currency WHERE BillID=? ORDER BY PayMentCode", bill), lines);
    QCOMPARE(v.rows("SELECT EmpCode, PayMentCode, XiaoFei FROM XiaoFei WHERE BillID=? ORDER BY PayMentCode", bill),
             technician);
    QCOMPARE(v.rows("SELECT PayMentCode, XiaoFei FROM XiaoFei_Company WHERE BillID=? ORDER BY PayMentCode", bill), company);
    QStringList booked = v.rows("SELECT RecvType, PayMentCode, Cy_Money FROM Other_RecvList WHERE BillID=? AND SourceID=0",
                                bill);
    booked.sort();
    income.sort();
    QCOMPARE(booked, income);
}

void TestSettleBill::deposit()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2");
    // An open deposit of 150 (100 cash, 50 bank card) and an earlier guest's closed one.
    v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 80, 80)");
    v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 150, 0)");
    const qint64 open = v.db().lastInsertId();
    v.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money)"
                " VALUES (?, 'A01', '01', 1, 100, 100), (?, 'A01', '02', 1, 50, 50)",
                {open, open});
    // One of 20.5 without payment lines: counted, so closed as well.
    v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 30.5, 10)");
    const qint64 bare = v.db().lastInsertId();
    SettleRequest r = v.select(A01);
    r.splitMode = true;
    r.deposit = m("170.5");
    r.depositIds = {open, bare};
    // The deposit's locked lines, and 130 of its cash given back.
    v.split(TestVenue::Cash, "100", "100", true);
    v.split(TestVenue::BankCard, "50", "50", true);
    v.split(TestVenue::Cash, "-130", "-130");

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    const QVariantList bill{res.billId};
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money FROM Bills_Currency WHERE BillID=? ORDER BY PayMentCode", bill),
             (QStringList{"01|-30", "02|50"}));
    QCOMPARE(v.rows("SELECT RecvMoney, ReturnMoney FROM Hand_Deposit ORDER BY ID"),
             (QStringList{"80|80", "150|150", "30.5|30.5"}));
    QCOMPARE(v.rows("SELECT SourceID, HandCode, PayMentCode, Cy_Money, Left_Money, UserCode, ModiTime, BG"
                    " FROM Hand_Deposit_RecvList WHERE BillID=? ORDER BY PayMentCode",
                    bill),
             (QStringList{QStringLiteral("%1|A01||-20.5|-20.5|101|%2|收银结帐").arg(bare).arg(res.payTime),
                          QStringLiteral("%1|A01|01|-100|-100|101|%2|收银结帐").arg(open).arg(res.payTime),
                          QStringLiteral("%1|A01|02|-50|-50|101|%2|收银结帐").arg(open).arg(res.payTime)}));
    QCOMPARE(v.rows("SELECT SourceID, RecvType, PayMentCode, Cy_Money FROM Other_RecvList WHERE BillID=?"
                    " ORDER BY PayMentCode",
                    bill),
             (QStringList{QStringLiteral("%1|押金|01|-100").arg(open), QStringLiteral("%1|押金|02|-50").arg(open)}));
}

// What each working line becomes: its settled line, its order lines, its
// time periods, the other subsystem's order it stands for.
void TestSettleBill::orderLines()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    // 3 charged and 2 free, periods 1 and 3 qualify (period 2 has no money);
    // two card items applied, the gift one first.
    const qint64 goods = v.working(A01, TestVenue::Goods, "3", "30", 2,
                                   {m("2").toDb(), 1, m("2").toDb(), m("20").toDb(), 2, m("1").toDb(), 0, 3,
                                    m("1").toDb(), m("10").toDb()},
                                   "FreeNum, MTID_1, MTNum_1, MTMoney_1, MTID_2, MTNum_2, MTMoney_2, MTID_3, MTNum_3, MTMoney_3");
    v.db().exec("INSERT INTO Card_Item_RecvTemp (OrderID, FreeBL, UserCode, Computer_Name) VALUES (?, 1, ?, ?), (?, 0, ?, ?)",
                {goods, TestVenue::CashierCode, PricedVenue::Workstation, goods, TestVenue::CashierCode,
                 PricedVenue::Workstation});
    // A generated room-fee line stands for no order line.
    v.working(A01, PricedVenue::RoomFee, "1", "30", 0, {goods, QStringLiteral("房费")}, "SourceID, HelpStr");
    // Another subsystem's order, held by its working line.
    v.db().exec("INSERT INTO Other_Orders (HandCode, PriceID, RecvMoney) VALUES ('A01', '301', 15)");
    const qint64 other = v.db().lastInsertId();
    const qint64 otherLine = v.working(A01, TestVenue::Goods, "1", "15", 0, {other}, "Other_OrdersID");
    v.db().exec("UPDATE Other_Orders SET RecvOrderID = ?, RecvUser = '101' WHERE ID = ?", {otherLine, other});
    SettleRequest r = v.request();
    r.priceKind = 3;
    r.groupBookingNo = QStringLiteral("G001");
    r.groupPayMode = 2;

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    const QVariantList bill{res.billId};
    QCOMPARE(v.rows("SELECT PriceId, ItemNum, PriceMoney, PriceRecvMoney, PriceMode, Recv_PriceType, Card_PriceMode,"
                    " WorkHour, BookingNo, Group_PayMode, Other_OrdersID FROM Orders WHERE BillID=? ORDER BY OrderID",
                    bill),
             (QStringList{"301|5|30|30|3|3|赠送|1|G001|2|null", "901|1|30|30|3|3|null|1|G001|2|null",
                          QStringLiteral("301|1|15|15|3|3|null|1|G001|2|%1").arg(other)}));
    const qint64 settled = v.db().scalar("SELECT MIN(OrderID) FROM Orders").toLongLong();
    QCOMPARE(v.rows("SELECT OrderID, BillID FROM Center_Orders"),
             (QStringList(2, QStringLiteral("%1|%2").arg(settled).arg(res.billId))));
    QCOMPARE(v.rows("SELECT OrderID, MTID, MTNum, MTMoney FROM Orders_MTList WHERE BillID=? ORDER BY MTID", bill),
             (QStringList{QStringLiteral("%1|1|2|20").arg(settled), QStringLiteral("%1|3|1|10").arg(settled)}));
    QCOMPARE(v.rows("SELECT RecvOrderID, RecvUser, RecvTime, RecvBillCode, RecvBillID FROM Other_Orders"),
             QStringList{QStringLiteral("%1|101|%2|000001|%3")
                             .arg(v.db().scalar("SELECT MAX(OrderID) FROM Orders").toLongLong())
                             .arg(res.payTime)
                             .arg(res.billId)});
}

// Two order lines of one item, taken as one working line of 2 units; another
// cashier gives one of them back, before the settlement or while it writes
// (PostgreSQL: SQLite lets one connection write at a time). The bill is
// refused whole, since the line given back is pending again; the tag taken
// again settles each order line once.
void TestSettleBill::orderLineGivenBack_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("whileWriting");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "given back before") << false;
        if (e == QLatin1String("pg")) TestDb::newRow(e, "given back while the bill is written") << true;
    }
}

void TestSettleBill::orderLineGivenBack()
{
    QFETCH(QString, engine);
    QFETCH(bool, whileWriting);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    const qint64 first = v.pending(A01, TestVenue::Goods);
    const qint64 second = v.pending(A01, TestVenue::Goods);
    const SettleRequest r = v.select(A01);
    QCOMPARE(r.orderIds.size(), 1);
    QCOMPARE(r.itemCount, m("2"));

    auto other = v.t.openAnother();
    const QString giveBack = QStringLiteral("UPDATE Center_Orders SET BillID = 0, OrderID = 0, Status = 0 WHERE ID = ?");
    if (whileWriting) {
        v.onceBefore("INSERT INTO Orders ", [&] { other->exec(giveBack, {first}); });
    } else {
        other->exec(giveBack, {first});
    }
    const QString before = v.snapshot();
    boxes.answer(box::vbOK);
    const SettleResult refused = SettleBill(v.db(), r);
    v.db().setStatementObserver({});
    QVERIFY(!refused.settled);
    QCOMPARE(refused.reason, settlement::LinesGoneReason);
    VERIFY_BOXES(boxes);
    if (!whileWriting) QCOMPARE(v.snapshot(), before);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
    QCOMPARE(v.rows("SELECT ID, BillID FROM Center_Orders ORDER BY ID"),
             (QStringList{QStringLiteral("%1|0").arg(first), QStringLiteral("%1|-1").arg(second)}));

    // The cashier gives the bill back and takes the tag again.
    CancelOrders(v.db(), r.orderIds.first());
    const SettleResult res = SettleBill(v.db(), v.select(A01));
    QVERIFY2(res.settled, qPrintable(res.reason));
    QCOMPARE(money(v.db(), "SELECT SUM(ItemNum) FROM Orders"), QStringLiteral("2"));
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE BillID = ?", {res.billId}), 2);
    VERIFY_BOXES(boxes);
}

// What a settled line closes beside its order lines, and when a hand tag
// is closed.
void TestSettleBill::lineExtras()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    for (const venue::TableDef& t : venue::baseSchema())
        if (t.optionalGroup == QLatin1String("beauty"))
            for (const QString& sql : venue::createStatements(t, v.db().dialect())) v.db().exec(sql);
    v.v.issueHandTag(A01);
    v.v.issueHandTag(A02);
    v.working(A01, TestVenue::Goods, "1", "10");
    v.working(QStringLiteral("a01"), TestVenue::Goods, "1", "10"); // the same tag in other letters
    v.working(A02, TestVenue::Goods, "1", "10");
    v.pending(A02, TestVenue::Goods); // A02 still has a line to pay
    // A beauty-salon line: two orders, one paid with the card's item (5 left, 2 used).
    const qint64 beauty = v.working(A01, QStringLiteral("999"), "1", "80", 0);
    v.db().exec("INSERT INTO mr_O_Orders (OrderID, PriceID, ItemNum, FreeBl, CardNo) VALUES (?, 'M1', 2, 1, ''),"
                " (?, 'M2', 1, 0, 'C9')",
                {beauty, beauty});
    v.db().exec("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, RemainNum) VALUES ('C001', '美容', 'M1', 1, 5)");
    // Group tags, and pre-authorisations of the tag 71 and 73 hours ago and a cancelled one.
    v.db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode) VALUES ('G001', 'A01'), ('G001', 'A03')");
    const QString now = v.db().scalar("SELECT GETDATE()").toString().left(19);
    auto hoursAgo = [&](int h) { return QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss").addSecs(-h * 3600).toString("yyyy-MM-dd HH:mm:ss"); };
    v.db().exec("INSERT INTO Card_Read_Ago (CardNo, HandCode, ModiTime) VALUES ('C001', 'A01', ?), ('C001', 'A01', ?)",
                {hoursAgo(71), hoursAgo(73)});
    v.db().exec("INSERT INTO Card_Read_Ago (CardNo, HandCode, ModiTime, CancelTime) VALUES ('C001', 'A01', ?, ?)",
                {hoursAgo(1), hoursAgo(0)});
    // A shared-card voucher too.
    v.db().exec("INSERT INTO CardShare_Client_OptList (OptType, UseMoney, SourceRunTime, RecvBillID)"
                " VALUES (3, 0, '2024-03-15 12:00:00', 0)");
    const qint64 voucher = v.db().lastInsertId();
    SettleRequest r = v.request();
    r.cardNo = QStringLiteral("C001");
    r.cardTypeName = QStringLiteral("金卡");
    r.remoteOptIds = {voucher};
    r.groupBookingNo = QStringLiteral("G001");
    r.contractId = 7;
    r.priceKind = 2;

    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT CardNo, CardType, Remark, BookingNo, ContractID, PriceMode FROM Bills"),
             QStringList{"C001/远程卡|金卡|金卡 |G001|7|2"});
    QCOMPARE(v.rows("SELECT HandCode, RecvUser FROM Group_Booking_HandCode ORDER BY HandCode"),
             (QStringList{"A01|101", "A03|null"}));
    QCOMPARE(v.rows("SELECT BillID FROM Card_Read_Ago ORDER BY ID"),
             (QStringList{QString::number(res.billId), "null", "null"}));
    const qint64 settledBeauty = v.db().scalar("SELECT OrderID FROM Orders WHERE PriceId='999'").toLongLong();
    QCOMPARE(v.rows("SELECT OrderID, RecvUser, CardNo FROM mr_O_Orders ORDER BY ID"),
             (QStringList{QStringLiteral("%1|101|C001").arg(settledBeauty), QStringLiteral("%1|101|C9").arg(settledBeauty)}));
    QCOMPARE(v.rows("SELECT RemainNum FROM Card_Item_Prices"), QStringList{"3"});
    QCOMPARE(v.rows("SELECT CardNo, PriceType, PriceID, UseNum, RemainNum, Last_RemainNum, BillID, BillCode, FreeBL"
                    " FROM Card_Item_UseList"),
             QStringList{QStringLiteral("C001|美容|M1|2|3|5|%1|%2|1").arg(res.billId).arg(res.billCode)});
    // A01 closed once, at its first line; A02 has a pending line and stays out.
    QCOMPARE(v.rows("SELECT HandCode, BillID FROM Hand_Send_Recv ORDER BY HandCode"),
             (QStringList{QStringLiteral("A01|%1").arg(res.billId), "A02|null"}));
    QCOMPARE(LastPay.HandCodes, QStringLiteral("A01,A02"));
}

// Another workstation changed what the bill settles after the checks: the
// settlement rolls back with its reason and leaves everything as it was.
void TestSettleBill::changedMeanwhile_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "order lines released") << "UPDATE Center_Orders SET BillID=0, OrderID=0" << settlement::LinesGoneReason;
        TestDb::newRow(e, "order lines settled elsewhere")
            << "UPDATE Center_Orders SET BillID=77, OrderID=77" << settlement::LinesGoneReason;
        TestDb::newRow(e, "working line gone") << "DELETE FROM OrderTemp" << settlement::LinesGoneReason;
        TestDb::newRow(e, "deposit partly refunded")
            << "UPDATE Hand_Deposit SET ReturnMoney=30" << settlement::DepositChangedReason;
        TestDb::newRow(e, "entered tip cancelled")
            << "UPDATE XiaoFei_Temp SET CancelTime='2024-03-15 15:00:00'" << settlement::TipsChangedReason;
        TestDb::newRow(e, "entered tip settled by another bill")
            << "UPDATE XiaoFei_Temp SET BillID=77" << settlement::TipsChangedReason;
    }
}

void TestSettleBill::changedMeanwhile()
{
    QFETCH(QString, engine);
    QFETCH(QString, change);
    QFETCH(QString, reason);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2");
    v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 100, 0)");
    const qint64 dep = v.db().lastInsertId();
    v.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money)"
                " VALUES (?, 'A01', '01', 1, 100, 100)",
                {dep});
    v.db().exec("INSERT INTO XiaoFei_Temp (HandCode, EmpCode, XiaoFei, UserCode) VALUES ('A01', '08', 5, '101')");
    const qint64 tip = v.db().lastInsertId();
    SettleRequest r = v.select(A01);
    r.splitMode = true;
    r.deposit = m("100");
    r.depositIds = {dep};
    r.countedTipIds = {tip};
    v.split(TestVenue::Cash, "100", "100", true);
    v.split(TestVenue::Cash, "-80", "-80");

    v.db().exec(change);
    const QString before = v.snapshot();
    boxes.answer(box::vbOK);
    LastPay.BillID = 99; // what a rollback empties
    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY(!res.settled);
    QCOMPARE(res.reason, reason);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, settlement::SettleFailureText(reason));
    QCOMPARE(boxes.last().title, QStringLiteral("提示"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(LastPay.BillID, 0);
    QCOMPARE(v.snapshot(), before);
}

// Another workstation refunds part of a counted deposit while the bill is
// written, just before the settlement closes it: the settlement rolls back
// and the refund stands.
void TestSettleBill::depositRefundedWhileWriting()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2");
    v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 100, 0)");
    const qint64 dep = v.db().lastInsertId();
    SettleRequest r = v.select(A01);
    r.deposit = m("100");
    r.depositIds = {dep};

    auto other = v.t.openAnother();
    const auto done = v.onceBefore("UPDATE Hand_Deposit ", [&] {
        other->exec("UPDATE Hand_Deposit SET ReturnMoney = ReturnMoney + 30 WHERE ID = ?", {dep});
    });
    boxes.answer(box::vbOK);
    const SettleResult res = SettleBill(v.db(), r);
    v.db().setStatementObserver({});
    QVERIFY(*done);
    QVERIFY(!res.settled);
    QCOMPARE(res.reason, settlement::DepositChangedReason);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.rows("SELECT RecvMoney, ReturnMoney FROM Hand_Deposit"), QStringList{"100|30"});
    QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE BillID = -1"), 1);
}

// A failure at each write of the transaction in turn, the commit included:
// no trace, the bill still open; then the same request settles.
void TestSettleBill::failureAtEachWrite()
{
    QFETCH(QString, engine);
    Venue v(engine);
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2", TestVenue::Technician);
    v.pending(A01, TestVenue::Ticket);
    v.db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney) VALUES ('A01', 100, 0)");
    const qint64 dep = v.db().lastInsertId();
    v.db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money)"
                " VALUES (?, 'A01', '01', 1, 100, 100)",
                {dep});
    v.db().exec("INSERT INTO XiaoFei_Temp (HandCode, EmpCode, XiaoFei, UserCode) VALUES ('A01', '08', 5, '101')");
    const qint64 tip = v.db().lastInsertId();
    v.db().exec("INSERT INTO Loan_Info (HandCode, ItemMoney) VALUES ('A01', 50)");
    v.db().exec("INSERT INTO Hand_Message (HandCode, Message) VALUES ('A01', '留言')");
    v.db().exec("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList) VALUES ('A01', '/A01/')");
    boxes.answer(box::vbOK); // the guest's message
    SettleRequest r = v.select(A01);
    r.splitMode = true;
    r.deposit = m("100");
    r.depositIds = {dep};
    r.countedTipIds = {tip};
    r.empTips = m("5");
    r.companyTip = m("3");
    r.recvMoney += m("8");
    r.shouldMoney += m("8");
    v.db().exec("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, UserCode, Computer_Name) VALUES ('08', 5, ?, ?)",
                {r.cashier, r.computerName});
    v.db().exec("INSERT INTO XiaoFei_RecvTemp_List (EmpCode, PayMentCode, XiaoFei_Money, Exchange_Money, SourceID,"
                " UserCode, Computer_Name) VALUES ('08', '01', 5, 5, 0, ?, ?)",
                {r.cashier, r.computerName});
    v.db().exec("INSERT INTO XiaoFei_Company_RecvTemp (PayMentCode, CurrencyID, XiaoFei_Money, Exchange_Money,"
                " UserCode, Computer_Name) VALUES ('01', 1, 3, 3, ?, ?)",
                {r.cashier, r.computerName});
    v.split(TestVenue::Cash, "100", "100", true);
    v.split(TestVenue::Cash, (r.recvMoney - m("100")).toString().toUtf8().constData(),
            (r.recvMoney - m("100")).toString().toUtf8().constData());

    const QString before = v.snapshot();
    int failAt = 0;
    int writes = 0;
    QString failedStatement;
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        const bool write = (s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT")
                        && !s.contains("ERROR_LOG"); // the trace ignores its own failures
        if (!write || ++writes != failAt) return;
        failedStatement = sql;
        throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    SettleResult res;
    QStringList failedAt;
    VERIFY_BOXES(boxes);
    for (failAt = 1; failAt < 200; ++failAt) {
        writes = 0;
        failedStatement.clear();
        const int shown = boxes.shown().size();
        res = SettleBill(v.db(), r);
        QCOMPARE(boxes.shown().size(), shown + (res.settled ? 0 : 1));
        if (res.settled) break;
        QCOMPARE(res.reason, QStringLiteral("注入的故障"));
        QCOMPARE(boxes.last().text, settlement::SettleFailureText(QStringLiteral("注入的故障")));
        QCOMPARE(LastPay.BillID, 0);
        QVERIFY2(v.snapshot() == before, qPrintable(QStringLiteral("a trace after failing at ") + failedStatement));
        failedAt << failedStatement.section(u' ', 0, 2);
    }
    v.db().setStatementObserver({});
    QVERIFY(res.settled);
    boxes.clear();
    // Every kind of write was hit, the commit last.
    for (const char* table : {"Bills", "Bills_Currency", "Hand_Deposit", "Hand_Deposit_RecvList", "Other_RecvList",
                              "XiaoFei", "XiaoFei_Temp", "XiaoFei_Company", "Orders", "Center_Orders", "Loan_Info",
                              "Hand_Send_Recv", "Hand_Treat", "Hand_Message", "OrderTemp", "OrderTemp_Calculate"})
        QVERIFY2(failedAt.filter(QRegularExpression(QStringLiteral("\\b%1\\b").arg(table),
                                                    QRegularExpression::CaseInsensitiveOption))
                     .size()
                     > 0,
                 table);
    // The key once, before the bill (out of the bill numbering's hold); the commit last.
    QCOMPARE(failedAt.count(commitkeyrows::Insert), 1);
    QVERIFY(failedAt.indexOf(commitkeyrows::Insert) < failedAt.indexOf(QStringLiteral("INSERT INTO Bills")));
    QCOMPARE(failedAt.last(), QStringLiteral("COMMIT"));
    // The rolled-back tries gave their code back.
    QCOMPARE(res.billCode, QStringLiteral("000001"));
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 1);
}

void TestSettleBill::codeAfterFailure_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("code");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "default numbering: the same code again") << "0" << "000001";
        TestDb::newRow(e, "never reused: the next code") << "1" << "000002";
    }
}

void TestSettleBill::codeAfterFailure()
{
    QFETCH(QString, engine);
    QFETCH(QString, mode);
    QFETCH(QString, code);
    Venue v(engine);
    ScriptedBoxes boxes;
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("结帐单流水号模式"), mode);
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods);
    const SettleRequest r = v.select(A01);
    v.db().setStatementObserver([](const QString& sql, const QVariantList&) {
        if (sql.trimmed().startsWith("INSERT INTO Orders", Qt::CaseInsensitive)) throw db::DbError("断线");
    });
    boxes.answer(box::vbOK);
    QVERIFY(!SettleBill(v.db(), r).settled);
    v.db().setStatementObserver({});
    const SettleResult res = SettleBill(v.db(), r);
    QVERIFY2(res.settled, qPrintable(res.reason));
    QCOMPARE(res.billCode, code);
    VERIFY_BOXES(boxes);
}

// One cashier's working bill settled at two workstations at once: one bill,
// the other rolls back with its message.
void TestSettleBill::twoWorkstationsOneBill_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("default numbering") << "0";
    QTest::newRow("codes never reused") << "1";
}

void TestSettleBill::twoWorkstationsOneBill()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    QFETCH(QString, mode);
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("结帐单流水号模式"), mode);
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2");
    v.pending(A01, TestVenue::Goods, "1", TestVenue::Technician);
    const SettleRequest r = v.select(A01);
    boxes.answer(box::vbOK);

    const db::ConnectionInfo info = v.t.info();
    SettleResult results[2];
    QString errors[2];
    std::atomic<int> ready{0};
    auto station = [&](int n) {
        try {
            auto conn = db::Database::open(info);
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            results[n] = SettleBill(*conn, r);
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
    const SettleResult& failed = results[0].settled ? results[1] : results[0];
    QCOMPARE(failed.reason, settlement::LinesGoneReason);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 1);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Orders"), 2);
    QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE BillID = (SELECT BillID FROM Bills)"), 2);
}

// The cashier's working bill of two lines settled while another workstation
// takes lines out of it: one line, just as the settlement writes the order
// lines it holds; or the whole bill, line after line (the main window
// opening under the same cashier elsewhere), while a third workstation holds
// the first line a moment, so that the settlement queues behind the release.
// The first line was repriced since: the engine reaches it after the second.
// Both take a working line before what it holds, and the lines in key order:
// one waits for the other, both end as they would alone (the bill settled
// and nothing left to take out; or the order lines back to pending and the
// bill refused), neither runs again, and the server counts no deadlock.
void TestSettleBill::linesTakenOutMeanwhile_data()
{
    QTest::addColumn<bool>("wholeBill");
    QTest::newRow("one line taken out") << false;
    QTest::newRow("the working bill released") << true;
}

void TestSettleBill::linesTakenOutMeanwhile()
{
    QFETCH(bool, wholeBill);
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("two workstations are tried on PostgreSQL");
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    auto watcher = v.t.openAnother();
    const qint64 first = v.working(A01, TestVenue::Goods, "1", "10");
    v.working(A01, TestVenue::Goods, "1", "10");
    v.db().exec("UPDATE OrderTemp SET RecvMoney = RecvMoney WHERE OrderID = ?", {first});
    SettleRequest r = v.request();
    r.received = r.recvMoney;
    const qint64 deadlocks = countedDeadlocks(v.db());
    if (wholeBill) boxes.answer(box::vbOK);

    std::optional<HeldRows> held;
    if (wholeBill)
        held.emplace(v.t.info(), QStringLiteral("OrderTemp"), QStringLiteral("OrderID"), QVariantList{first},
                     v.db().scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    CrossedStation other(
        v.db(), *watcher, v.t.info(),
        [&](const QString& sql) {
            return wholeBill ? TestDb::locksRows(v.db(), sql) && sql.contains(QStringLiteral(" OrderTemp "))
                             : sql.startsWith(QStringLiteral("UPDATE Center_Orders"));
        },
        [&](db::Database& d) {
            if (wholeBill)
                mainwin::ReleaseOrderTemp(d);
            else
                CancelOrders(d, first);
        });
    const SettleResult res = SettleBill(v.db(), r);
    other.join();
    if (held) {
        held->join();
        QCOMPARE(held->error(), QString());
    }
    QVERIFY(other.started());
    QCOMPARE(other.error(), QString());
    QCOMPARE(countedDeadlocks(v.db()), deadlocks);
    QCOMPARE(other.retries(), 0);
    QCOMPARE(v.db().transactionRetries(), 0);
    VERIFY_BOXES(boxes);
    QCOMPARE(v.count("SELECT COUNT(*) FROM OrderTemp"), 0);
    if (wholeBill) {
        QVERIFY(!res.settled);
        QCOMPARE(res.reason, settlement::LinesGoneReason);
        QCOMPARE(v.count("SELECT COUNT(*) FROM Bills"), 0);
        QCOMPARE(v.rows("SELECT BillID, OrderID FROM Center_Orders"), (QStringList{"0|0", "0|0"}));
    } else {
        QVERIFY2(res.settled, qPrintable(res.reason));
        QCOMPARE(v.count("SELECT COUNT(*) FROM Center_Orders WHERE BillID = ?", {res.billId}), 2);
    }
}

// The connection goes at the settlement's COMMIT: the COMMIT reaches the
// server and only its answer is lost, or the COMMIT itself is lost. Either
// way the cashier is told the truth once the bill is looked up: settled as
// any settled bill, or not settled with the working bill as it was, and a
// second try settles it exactly once. With the server away until the
// cashier stops waiting, neither: the outcome is unknown, for the caller to
// keep and then tell.
// PostgreSQL only: a SQLite file has no network between the station and its
// database.
void TestSettleBill::unansweredCommit_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("away");
    QTest::addColumn<bool>("settled");
    QTest::newRow("answer lost: the bill is in") << int(CommitRelay::Fault::AnswerLost) << false << true;
    QTest::newRow("commit lost: the bill is not") << int(CommitRelay::Fault::CommitLost) << false << false;
    QTest::newRow("answer lost, the server away: not known") << int(CommitRelay::Fault::AnswerLost) << true << true;
}

void TestSettleBill::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, fault);
    QFETCH(bool, away);
    QFETCH(bool, settled);
    // Before the venue, so that the station's connection through it ends first.
    CommitRelay relay(db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG")));
    Venue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.pending(A01, TestVenue::Goods, "2");
    v.pending(A01, TestVenue::Ticket);
    const SettleRequest r = v.select(A01);
    QCOMPARE(r.orderIds.size(), 2);
    const QVariantList lines{r.orderIds[0], r.orderIds[1]};

    // The station's shared connection now goes through the relay.
    db::Database& till = db::setAdoConn(db::Database::open(relay.through(v.t.info())));
    relay.arm(CommitRelay::Fault(fault), away);
    // Not settled: told so. Not known: told by the caller once it has kept it.
    if (!settled && !away) boxes.answer(box::vbOK);
    // The cashier stops waiting for a server that stays away.
    StopWaiting stop;
    CommitWaitDisplay* display = away ? setCommitWaitDisplay(&stop) : nullptr;
    const SettleResult res = SettleBill(till, r);
    if (away) setCommitWaitDisplay(display);
    QCOMPARE(relay.fired(), 1);
    QCOMPARE(res.outcomeUnknown, away);
    QCOMPARE(res.settled, settled && !away);
    VERIFY_BOXES(boxes);
    const QString working = QStringLiteral("SELECT COUNT(*) FROM OrderTemp WHERE OrderID IN (?, ?)");
    if (away) {
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(res.reason, CommitUnknownText(settlement::SettleOperation));
        QVERIFY(LastPay.BillID == 0);
        // What the window keeps for the same working bill's next settle command.
        QVERIFY(res.unknown && res.unknown->commit());
        // The server back: the bill is in, as the cashier was told it may be.
        relay.comeBack();
        db::Database& back = db::setAdoConn(db::Database::open(relay.through(v.t.info())));
        QCOMPARE(back.scalar("SELECT COUNT(*) FROM Bills").toInt(), 1);
        QCOMPARE(back.scalar(working, lines).toInt(), 0);
        return;
    }
    if (settled) {
        // What any settled bill gives the window: its ID, code and summary.
        QCOMPARE(TestDb::rowsOf(till, "SELECT BillID, BillCode FROM Bills"),
                 QStringList{QStringLiteral("%1|%2").arg(res.billId).arg(res.billCode)});
        QVERIFY(!res.billCode.isEmpty());
        QCOMPARE(LastPay.BillID, qint32(res.billId));
        QCOMPARE(till.scalar(working, lines).toInt(), 0);
        return;
    }
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().contains(QStringLiteral("结帐未成功")), qPrintable(boxes.texts().first()));
    QCOMPARE(till.scalar("SELECT COUNT(*) FROM Bills").toInt(), 0);
    QCOMPARE(till.scalar(working, lines).toInt(), 2);
    QVERIFY(LastPay.BillID == 0);
    // The same request, tried again, settles once.
    const SettleResult again = SettleBill(till, r);
    QVERIFY2(again.settled, qPrintable(again.reason));
    QCOMPARE(till.scalar("SELECT COUNT(*) FROM Bills").toInt(), 1);
    QCOMPARE(till.scalar(working, lines).toInt(), 0);
}

QTEST_MAIN(TestSettleBill)
#include "tst_settlebill.moc"
