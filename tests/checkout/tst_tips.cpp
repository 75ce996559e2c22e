/*
 * Checks the tip rules below the windows, straight against the database: how a bill's tips are
 * formed and stamped, how they are shared out over card, cash and other methods, and which entries
 * are refused. Tests build a TipVenue, write rows for one till through its helpers, call the
 * checkout functions and read the split back as short strings. Message boxes are answered from a
 * script that must be filled before the call that asks. The tests of an unanswered COMMIT go
 * through a relay, need PostgreSQL and are skipped without it; the arithmetic tests use no
 * database.
 */
#include "CommitRelay.h"
#include "AsACashier.h"
#include "KeptCommitTable.h"
#include "LoadedWait.h"
#include "StopWaiting.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "checkout/PayBill.h"
#include "checkout/Tips.h"
#include "commitoutcome/CommitOutcome.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

#include <QScopeGuard>
#include <QTest>
#include <QUuid>

using namespace checkout;

namespace {

Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

const Till till{TestVenue::CashierCode, QStringLiteral("PC1")};
const QString Caption = QStringLiteral("收银结帐");
const QString Card = QStringLiteral("09");

// The test venue with the columns the start-up upgrade adds to the tip
// tables and the payment methods' exchange rates.
struct TipVenue {
    explicit TipVenue(const QString& engine) : t(engine)
    {
        t.share();
        TestVenue v(db());
        for (int step : {5, 31, 54, 146}) QVERIFY(upgrade::step(step)->run(db()));
        QVERIFY(MergeCurrency(db()));
    }
    db::Database& db() { return t.db(); }

    // A working line of the cashier; returns its OrderID.
    qint64 line(const QString& hand, const QString& emp, const QString& item, const char* num = "1")
    {
        db().exec("INSERT INTO OrderTemp (UserCode, HandCode, EmpCode, PriceId, ItemNum) VALUES (?, ?, ?, ?, ?)",
                  {TestVenue::CashierCode, hand, emp, item, m(num).toDb()});
        // The ID is what a BillFilter is made of, so a test can choose which lines count as the
        // bill.
        return db().lastInsertId();
    }
    // Enters a tip for a hand tag and technician and returns its ID. With `on` the row is written
    // over another connection, as a second workstation would do it.
    qint64 entered(const QString& hand, const QString& emp, const char* tip, const QVariant& remark = {},
                   db::Database* on = nullptr)
    {
        db::Database& d = on ? *on : db();
        d.exec("INSERT INTO XiaoFei_Temp (HandCode, EmpCode, XiaoFei, UserCode, Remark) VALUES (?, ?, ?, '101', ?)",
               {hand, emp, m(tip).toDb(), remark});
        return d.lastInsertId();
    }
    void tech(const QString& emp, const char* tip)
    {
        db().exec("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, UserCode, Computer_Name) VALUES (?, ?, ?, ?)",
                  {emp, m(tip).toDb(), till.user, till.computer});
    }
    // Received and home amounts are given apart, so foreign money can be entered: 100 dollars with
    // a home value of 700.
    void received(const QString& pay, const char* recv, const char* home)
    {
        db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, UserCode,"
                  " Computer_Name) VALUES (?, 1, ?, ?, ?, ?)",
                  {pay, m(recv).toDb(), m(home).toDb(), till.user, till.computer});
    }
    // Not part of the constructor, because cardShare() first needs a venue where this method is
    // missing.
    void cardMethod()
    {
        db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES (?, '贵宾卡付款', 1)", {Card});
    }
    // "emp:pay:source=currency/home" of the till's split lines, in that order.
    QStringList splitLines(const QString& table = QStringLiteral("XiaoFei_RecvTemp_List"))
    {
        // The company's split is read without technician and source, so both the column list and
        // the sort order depend on the table. For technicians the source sorts before the method,
        // which puts a card-paid line after the ordinary ones.
        const bool tech = table == QLatin1String("XiaoFei_RecvTemp_List");
        QStringList out;
        const db::RecordSet rs = db().query(
            QStringLiteral("SELECT %1 PayMentCode, XiaoFei_Money, Exchange_Money FROM %2 WHERE UserCode=? AND"
                           " Computer_Name=? AND Exchange_Money<>0 ORDER BY %3 PayMentCode")
                .arg(tech ? "EmpCode, SourceID," : "", table, tech ? "EmpCode, SourceID," : ""),
            {till.user, till.computer});
        for (const db::Row& r : rs)
            out << (tech ? r.text("EmpCode") + ':' + r.text("PayMentCode") + ':' + r.text("SourceID")
                         : r.text("PayMentCode"))
                       + '=' + r.money("XiaoFei_Money").toString() + '/' + r.money("Exchange_Money").toString();
        return out;
    }

    TestDb t;
};

} // namespace

// Tests that touch the database run once per engine through the engine column. Plain arithmetic
// has its own rows without an engine, and the tests of a lost COMMIT name PostgreSQL themselves.
class TestTips : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formingTips_data() { ENGINE_DATA(); }
    void formingTips();
    void lateTipStaysOpen_data() { ENGINE_DATA(); }
    void lateTipStaysOpen();
    void cardShare_data() { ENGINE_DATA(); }
    void cardShare();
    void currencyShare_data();
    void currencyShare();
    void autoSplit_data() { ENGINE_DATA(); }
    void autoSplit();
    void companySplit_data() { ENGINE_DATA(); }
    void companySplit();
    void foreignMethod_data() { ENGINE_DATA(); }
    void foreignMethod();
    void entryChecks_data();
    void entryChecks();
    void addingTips_data() { ENGINE_DATA(); }
    void addingTips();
    void addingTipUnanswered_data();
    void addingTipUnanswered();
    void keptCommit_data();
    void keptCommit();
    void keptTipItsKeysGone_data();
    void keptTipItsKeysGone();
    void companyTipLimits_data();
    void companyTipLimits();
    void cellEdits_data();
    void cellEdits();
};

// Several kinds of tip are set up side by side, and just those that belong to the bill may reach
// the sum: fixed tips by quantity, and open tips whose tag and technician stand together on one
// line.
void TestTips::formingTips()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    ScriptedBoxes boxes;
    v.db().exec("UPDATE Prices SET XFMoney=10 WHERE PriceID=?", {TestVenue::Goods});
    // 08 on A01 three times (once with a fixed tip of 2 × 10); 09 on A02.
    const QList<qint64> ids{v.line("A01", "08", TestVenue::Goods, "2"), v.line("A01", "08", TestVenue::Ticket),
                            v.line("A01", "08", TestVenue::Ticket), v.line("A02", "09", TestVenue::Ticket)};
    // These two count. The second has its tag in lower case, so tags must match without regard to
    // case on both engines.
    const qint64 a = v.entered("A01", "08", "20", QStringLiteral("好"));
    const qint64 b = v.entered("a01", "08", "10");
    v.entered("A02", "08", "100");                    // tag and technician never on one line
    // Already on bill 5, so it must not be counted again; the next one is cancelled and drops out
    // too.
    v.db().exec("UPDATE XiaoFei_Temp SET BillID=5 WHERE ID=?", {v.entered("A01", "08", "7")});
    v.db().exec("UPDATE XiaoFei_Temp SET CancelTime='2026-01-01 10:00:00' WHERE ID=?", {v.entered("A01", "08", "9")});
    v.entered("A02", "09", "-5");                     // left out with a message
    boxes.answer(box::vbOK);
    v.tech("77", "999");                              // the till's old row goes

    TechnicianTips tips;
    // 2 × 10 fixed + 20 + 10 = 50. Technician 08 stands on A01 in three lines, but an entered tip
    // still counts once, not once per line.
    QCOMPARE(tips.LoadXiaoFei(v.db(), BillFilter{ids}, till, Caption), m("50"));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QStringLiteral("请注意：技师（09）计算的小费为负数(-5)，将不作处理！"));
    // One row is left: the old 77 was cleared, and 09 gets none because his sum is negative.
    const db::RecordSet rows = v.db().query("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp ORDER BY EmpCode");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().money("XiaoFei"), m("50"));
    // The IDs are kept for stamping later. The -5 that was left out is not among them, so it stays
    // unstamped.
    QCOMPARE(tips.countedTipIds(), (QList<qint64>{a, b}));
    // The remark of the first tip with its separator; the second tip has no remark and adds
    // nothing.
    QCOMPARE(tips.GetXiaoFeiRemark(v.db(), "08"), QStringLiteral("好/"));

    // No hand tag on the bill: only fixed tips, no filter, no remark.
    TechnicianTips plain;
    // 3 × 10 = 30. The line has no hand tag, so no entered tip can belong to it.
    QCOMPARE(plain.LoadXiaoFei(v.db(), BillFilter{{v.line("", "08", TestVenue::Goods, "3")}}, till, Caption), m("30"));
    QVERIFY(!plain.hasTipFilter());
    QCOMPARE(plain.GetXiaoFeiRemark(v.db(), "08"), QString());
    // With no tips counted there is nothing to stamp, and no row may get bill 9.
    QCOMPARE(plain.StampCountedTips(v.db(), 9), 0);

    // An empty bill forms nothing and clears the till's rows.
    QCOMPARE(plain.LoadXiaoFei(v.db(), BillFilter(), till, Caption), Money());
    // The 30 formed just before is gone, although the empty bill put nothing in its place.
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM XiaoFei_RecvTemp").toInt(), 0);
}

// Stamping must go by the tips counted when the window was loaded, not by searching again for tag
// and technician; otherwise a tip entered meanwhile would be marked as settled without having been
// paid.
void TestTips::lateTipStaysOpen()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    const qint64 counted = v.entered("A01", "08", "30");
    TechnicianTips tips;
    QCOMPARE(tips.LoadXiaoFei(v.db(), BillFilter{{v.line("A01", "08", TestVenue::Ticket)}}, till, Caption), m("30"));

    // Another workstation enters a tip for the same pair while the window is open.
    std::unique_ptr<db::Database> other = v.t.openAnother();
    // Same tag and technician as the counted tip, so the ID is all that tells the two apart.
    const qint64 late = v.entered("A01", "08", "40", {}, other.get());

    // Returns how many tips were stamped: the 30 and not the 40.
    QCOMPARE(tips.StampCountedTips(v.db(), 77), 1);
    QCOMPARE(v.db().scalar("SELECT BillID FROM XiaoFei_Temp WHERE ID=?", {counted}).toLongLong(), 77);
    QVERIFY(v.db().scalar("SELECT BillID FROM XiaoFei_Temp WHERE ID=?", {late}).isNull());
    // Stamping again touches nothing: a counted tip is stamped once.
    QCOMPARE(tips.StampCountedTips(v.db(), 78), 0);
}

void TestTips::cardShare()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    ScriptedBoxes boxes;
    // Entered in reverse order on purpose: the share below must follow the technician codes, not
    // the order of entry.
    v.tech("02", "80");
    v.tech("01", "100");
    boxes.answer(box::vbOK);
    // Without the card method there is nothing to book the share on, so it is refused with a
    // message and no line is made.
    QVERIFY(!SetCardXiaoFei(v.db(), m("150"), till, Caption));
    QCOMPARE(boxes.last().text, QStringLiteral("用卡金额支付小费时，必须在收款方式中增加“贵宾卡付款”才可操作！"));
    QVERIFY(v.splitLines().isEmpty());

    v.cardMethod();
    QVERIFY(SetCardXiaoFei(v.db(), m("150"), till, Caption));
    // 150 covers the 100 of 01 in full; the 50 left goes to 02, short of his 80.
    QCOMPARE(v.splitLines(), (QStringList{"01:09:1=100/100", "02:09:1=50/50"}));
    QVERIFY(SetCardXiaoFei(v.db(), m("150"), till, Caption)); // unchanged amount keeps the lines
    QCOMPARE(v.splitLines().size(), 2);
    // A share of 0 takes the card-paid lines away again.
    QVERIFY(SetCardXiaoFei(v.db(), m("0"), till, Caption));
    QVERIFY(v.splitLines().isEmpty());
    VERIFY_BOXES(boxes);
}

// The share is home × freeCurrency / freeHome, rounded to two places and then to one. Where one
// place would leave 0, the value with two places stands.
void TestTips::currencyShare_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("freeHome");
    QTest::addColumn<QString>("freeCurrency");
    QTest::addColumn<QString>("share");
    QTest::newRow("home currency") << "50" << "200" << "200" << "50";
    // 10 × 100 / 700 = 1.42857, which becomes 1.43 and then 1.4.
    QTest::newRow("two then one place") << "10" << "700" << "100" << "1.4";
    // 0.3 × 100 / 700 = 0.04286, so 0.04; one place would make that 0 and lose the amount.
    QTest::newRow("one place would give 0") << "0.3" << "700" << "100" << "0.04";
    // 3.5 / 100 = 0.035 goes up to 0.04, which is then kept because one place would give 0.
    QTest::newRow("halves up at two places") << "3.5" << "100" << "1" << "0.04";
    // 25 / 100 = 0.25 goes up to 0.3; rounding halves to the even digit would give 0.2.
    QTest::newRow("halves up at one place") << "25" << "100" << "1" << "0.3";
}

void TestTips::currencyShare()
{
    QFETCH(QString, home);
    QFETCH(QString, freeHome);
    QFETCH(QString, freeCurrency);
    QFETCH(QString, share);
    QCOMPARE(CurrencyShare(Money::parse(home), Money::parse(freeHome), Money::parse(freeCurrency)).toString(), share);
}

void TestTips::autoSplit()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    v.cardMethod();
    // Tips of 300 in all, against 200 cash, 100 by bank card and the 50 of 03 already paid by
    // card.
    v.tech("01", "120");
    v.tech("02", "100");
    v.tech("03", "80");
    v.received(TestVenue::Cash, "200", "200");
    v.received(TestVenue::BankCard, "100", "100");
    // Another workstation's split is not this till's money.
    v.db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, UserCode,"
                " Computer_Name) VALUES ('01', 1, 1000, 1000, ?, 'PC2')", {till.user});
    // Written by hand and not with SetCardXiaoFei, which would deal the 50 to 01 first instead of
    // to 03.
    v.db().exec("INSERT INTO XiaoFei_RecvTemp_List (SourceID, EmpCode, PayMentCode, CurrencyID, XiaoFei_Money,"
                " Exchange_Money, UserCode, Computer_Name) VALUES (1, '03', ?, 1, 50, 50, ?, ?)",
                {Card, till.user, till.computer});
    // The automatic split fills lines that exist, so they must be opened for each technician
    // before it runs.
    for (const char* emp : {"01", "02", "03"}) OpenTipSplitLines(v.db(), till, emp);
    AutoSplitTechnicianTips(v.db(), till);
    // 01 takes 120 of the 200 cash. 02 takes the 80 left and 20 by bank card. 03 needs 80 - 50 =
    // 30, also by bank card. Had the 1000 of PC2 counted, all would have been cash.
    QCOMPARE(v.splitLines(), (QStringList{"01:01:0=120/120", "02:01:0=80/80", "02:02:0=20/20", "03:02:0=30/30",
                                          "03:09:1=50/50"}));
}

void TestTips::companySplit()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, ExchangeRate) VALUES ('05', '旧券', 1, 1)");
    // Takes 180 of the 200 cash once split, so the company's tip finds 20 in cash and must go on
    // to the bank card.
    v.tech("01", "180");
    v.received(TestVenue::Cash, "200", "200");
    v.received(TestVenue::BankCard, "100", "100");
    OpenTipSplitLines(v.db(), till, "01");
    AutoSplitTechnicianTips(v.db(), till);

    LoadCompanyRecvTemp(v.db(), till);
    LoadCompanyRecvTemp(v.db(), till); // a second opening keeps the rows
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM XiaoFei_Company_RecvTemp").toInt(), 3); // the unused method too
    QCOMPARE(CompanyTipTotal(v.db(), till), Money()); // a fresh dialog gives 0
    AutoSplitCompanyTip(v.db(), till, m("50"));
    QCOMPARE(v.splitLines("XiaoFei_Company_RecvTemp"), (QStringList{"01=20/20", "02=30/30"}));
    QCOMPARE(CompanyTipTotal(v.db(), till), m("50"));

    // Cancelling the company tip deletes the till's split.
    ScriptedBoxes boxes;
    // One answer for each of the two attempts to cancel: the first is declined, the second
    // confirmed.
    boxes.answer(box::vbNo).answer(box::vbYes);
    // 0 where a tip of 50 stands means cancelling it, so it asks first. After a No there is no
    // result and the split stays.
    QVERIFY(!EnterCompanyTip(v.db(), till, "0", m("50"), Caption));
    QCOMPARE(CompanyTipTotal(v.db(), till), m("50"));
    // An empty entry counts as 0 as well. The result is an amount of 0, which differs from the
    // empty optional that means nothing was changed.
    QCOMPARE(EnterCompanyTip(v.db(), till, "", m("50"), Caption), std::optional<Money>(Money()));
    QCOMPARE(boxes.last().text, QStringLiteral("是否要取消公司小费的录入？"));
    // The rows themselves go, those of 0 included, so the next opening starts afresh.
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM XiaoFei_Company_RecvTemp").toInt(), 0);
    VERIFY_BOXES(boxes);
}

void TestTips::foreignMethod()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    // Leaves the dollar as the single method, so both splits have to use foreign money.
    v.db().exec("DELETE FROM PayMents");
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES ('03', '美元', 7)");
    v.received("03", "100", "700");
    v.tech("01", "0.3");
    OpenTipSplitLines(v.db(), till, "01");
    AutoSplitTechnicianTips(v.db(), till);
    // 0.3 at 7 is 0.043 dollars, kept as 0.04; the home side keeps the exact 0.3.
    QCOMPARE(v.splitLines(), QStringList{"01:03:0=0.04/0.3"});
    LoadCompanyRecvTemp(v.db(), till);
    AutoSplitCompanyTip(v.db(), till, m("10"));
    // 10 at 7 is 1.43 dollars, then 1.4 at one place, while the home side stays 10.
    QCOMPARE(v.splitLines("XiaoFei_Company_RecvTemp"), QStringList{"03=1.4/10"});
}

void TestTips::entryChecks_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<QString>("emp");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
    // Both fields are wrong here, and the message is about the technician: he is checked first.
    TestDb::newRow(e, "no technician") << "" << "abc" << "技师工号不能为空！";
    TestDb::newRow(e, "blank amount") << "08" << "  " << "小费金额不能为空！";
    TestDb::newRow(e, "zero") << "08" << "0" << "小费金额不能小于或等于零！";
    // Text that starts with no number reads as 0, so it gets the message for zero and not the one
    // for a wrong number.
    TestDb::newRow(e, "no number at all") << "08" << "abc" << "小费金额不能小于或等于零！";
    TestDb::newRow(e, "negative") << "08" << "-3" << "小费金额不能小于或等于零！";
    // The leading 5 passes the check against zero; the text as a whole is then refused as no
    // number.
    TestDb::newRow(e, "number then text") << "08" << "5元" << "小费金额必须要为数字！";
    }
}

void TestTips::entryChecks()
{
    QFETCH(QString, engine);
    QFETCH(QString, emp);
    QFETCH(QString, amount);
    QFETCH(QString, message);
    TipVenue v(engine);
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    QVERIFY(!AddTechnicianTip(v.db(), till, emp, amount, Caption));
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM XiaoFei_RecvTemp").toInt(), 0);
    // Exactly one message per refused entry: the checks stop at the first that fails.
    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(boxes.last().title, Caption);
}

void TestTips::addingTips()
{
    QFETCH(QString, engine);
    TipVenue v(engine);
    // 09 comes first and 08 stands on two lines, so the list below shows that codes are sorted and
    // given once.
    v.line("A01", "09", TestVenue::Ticket);
    v.line("A02", "08", TestVenue::Ticket);
    v.line("A03", "08", TestVenue::Ticket);
    QCOMPARE(TipTechnicians(v.db(), TestVenue::CashierCode), (QStringList{"08", "09"}));
    // 0 until the technician's job kind has a default tip.
    QCOMPARE(DefaultTipOf(v.db(), "08"), Money());
    v.db().exec("UPDATE JobKind SET DefaultXiaoFei=20 WHERE JobCode='01'");
    QCOMPARE(DefaultTipOf(v.db(), "08"), m("20"));

    ScriptedBoxes boxes;
    // Taken in pairs with the calls below. A first tip asks one question: No, then Yes. Once he
    // has a tip there are two: Yes and No for the 5, Yes and Yes for the 5.5.
    boxes.answer(box::vbNo).answer(box::vbYes).answer(box::vbYes).answer(box::vbNo).answer(box::vbYes).answer(box::vbYes);
    QVERIFY(!AddTechnicianTip(v.db(), till, "08", "30", Caption));
    QCOMPARE(XiaoFeiSum(v.db(), till), Money());
    QVERIFY(AddTechnicianTip(v.db(), till, "08", "30", Caption));
    QCOMPARE(boxes.shown().at(1).text, QStringLiteral("是否要新增技师：08 的小费金额：30"));
    QVERIFY(!AddTechnicianTip(v.db(), till, "08", "5", Caption)); // has a tip: No
    QVERIFY(AddTechnicianTip(v.db(), till, "08", "5.5", Caption));
    QCOMPARE(boxes.last().text, QStringLiteral("技师(08) 的已有小费金额，是否还新增？"));
    // 30 + 5.5; the two declined entries left nothing.
    QCOMPARE(XiaoFeiSum(v.db(), till), m("35.5"));
    // A further tip raises the technician's row instead of making a second one.
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM XiaoFei_RecvTemp").toInt(), 1);
    VERIFY_BOXES(boxes);
}

// The COMMIT of a technician's tip goes unanswered. A first tip makes the
// technician's row, a later one adds to it; either way the row is stamped by
// the try: its answer lost, the stamp is found and the tip added; the COMMIT
// lost, nothing is added and the failure reaches the window. PostgreSQL only.
void TestTips::addingTipUnanswered_data()
{
    QTest::addColumn<bool>("second");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("sum");  // the technician's tips after
    QTest::addColumn<int>("ends");     // 0 added, 1 a lost connection
    using F = CommitRelay::Fault;
    QTest::newRow("first, answer lost: added") << false << int(F::AnswerLost) << "30" << 0;
    QTest::newRow("first, commit lost: not added") << false << int(F::CommitLost) << "0" << 1;
    QTest::newRow("second, answer lost: added") << true << int(F::AnswerLost) << "35" << 0;
    QTest::newRow("second, commit lost: not added") << true << int(F::CommitLost) << "30" << 1;
}

void TestTips::addingTipUnanswered()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, second);
    QFETCH(int, fault);
    QFETCH(QString, sum);
    QFETCH(int, ends);
    KeptCommits::clear();
    CommitRelay relay(CommitRelay::testServer());
    TipVenue v(QStringLiteral("pg"));
    v.line("A02", "08", TestVenue::Ticket);
    // The earlier tip is written before the relay is armed, so the fault cannot hit this write.
    if (second) v.tech("08", "30");
    db::Database& tillDb = relay.share(v.t.info());
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes);
    if (second) boxes.answer(box::vbYes);
    relay.arm(CommitRelay::Fault(fault));
    int got = 0;
    try {
        // No row expects 2, so a plain refusal fails the comparison with `ends` instead of passing
        // for a lost connection.
        if (!AddTechnicianTip(tillDb, till, "08", second ? "5" : "30", Caption)) got = 2;
    } catch (const db::DbError& e) {
        // The connection was lost, but the outcome is known: the stamp was looked up and not
        // found, so the tip certainly did not go in.
        QVERIFY(e.lostConnection() && !e.commitOutcomeUnknown());
        got = 1;
    }
    // Shows that the fault really struck; without it the rows with a lost answer would pass on an
    // ordinary COMMIT.
    QCOMPARE(relay.fired(), 1);
    QCOMPARE(got, ends);
    // Each case was cleared up at once, so nothing is left to be looked up later.
    QVERIFY(KeptCommits::all().isEmpty());
    QCOMPARE(XiaoFeiSum(tillDb, till), Money::parse(sum));
    // One row for him, however many tips it holds.
    QCOMPARE(tillDb.scalar("SELECT COUNT(*) FROM XiaoFei_RecvTemp").toInt(), ends == 1 && !second ? 0 : 1);
    VERIFY_BOXES(boxes);
}

void TestTips::keptCommit_data()
{
    keptcommits::addColumns();
    // keptCommit() tells the two apart by how the name begins, so a renamed row must still start
    // with "tip added" for the second kind.
    keptcommits::addRows({"technician's first tip", "tip added to the technician's"});
}

// A tip of 30 for technician 08 told not known, as KeptCommitTable.h runs
// it: the first, which makes his row, or one added to his row of 10; the
// other request tips 20. PostgreSQL only.
void TestTips::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    using keptcommits::Told;
    const bool added = name.startsWith("tip added");
    CommitRelay relay(CommitRelay::testServer());
    TipVenue v(QStringLiteral("pg"));
    v.line("A02", "08", TestVenue::Ticket);
    if (added) v.tech("08", "10");
    ScriptedBoxes boxes;
    keptcommits::KeptOperation op;
    // Kind and subject together are what an open commit is found by; the isOpen() call below has
    // to use the same pair.
    op.kind = TipAddKind;
    op.subject = QStringLiteral("08");
    op.run = [&v, added](int n) {
        // The till's earlier tips gone with a checkout settled meanwhile,
        // kept aside to be counted; a tip of 10 given again where a tip adds
        // to it. Not while the server is away.
        if (n > 0 && !KeptCommits::isOpen(TipAddKind, QStringLiteral("08"))) {
            v.db().tryExec("UPDATE XiaoFei_RecvTemp SET Computer_Name = 'settled' WHERE Computer_Name = ?", {till.computer});
            if (added)
                v.db().tryExec("INSERT INTO XiaoFei_RecvTemp (EmpCode, XiaoFei, UserCode, Computer_Name) VALUES ('08', 10, ?, ?)",
                               {till.user, till.computer});
        }
        // AddTechnicianTip() returns false both for a refusal and for an unknown outcome. A list
        // of kept commits that grew during the call marks the second.
        const qsizetype kept = KeptCommits::all().size();
        if (AddTechnicianTip(v.db(), till, "08", n == 2 ? "20" : "30", Caption)) return Told::Done;
        return KeptCommits::all().size() > kept ? Told::Unknown : Told::Refused;
    };
    // Where he has a tip, also whether to add to it.
    op.asked = [added](int, ScriptedBoxes& b) {
        b.answer(box::vbYes);
        if (added) b.answer(box::vbYes);
    };
    // The rows a tip went into.
    op.written = [&v] {
        // Above 10 leaves out the starting row of 10, while 20, 30 or 10 + 30 = 40 count. The
        // computer is not part of the search, so rows set aside as 'settled' are still found.
        return v.db().scalar("SELECT COUNT(*) FROM XiaoFei_RecvTemp WHERE EmpCode = '08' AND XiaoFei > 10").toInt();
    };
    relay.share(v.t.info());
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

void TestTips::keptTipItsKeysGone_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("his row stamped again by his next tip") << false;
    QTest::newRow("his row deleted with a checkout") << true;
}

// A tip of 30 for technician 08 went in, its answer lost and the server
// away until the cashier stopped waiting: kept. Then the table of keys is
// dropped, and his row is stamped again by a later tip, or deleted with a
// checkout. Looked up by its own record, the tip's stamp is gone: the
// station cannot tell, and never says it was not done. PostgreSQL only: a
// SQLite file has no network to lose an answer on.
void TestTips::keptTipItsKeysGone()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, deleted);
    KeptCommits::clear();
    // Runs on every way out, also when a failed check returns early, so the kept tip does not
    // reach the next test.
    const auto forget = qScopeGuard([] { KeptCommits::clear(); });
    CommitRelay relay(CommitRelay::testServer());
    TipVenue v(QStringLiteral("pg"));
    v.line("A02", "08", TestVenue::Ticket);
    db::Database& tillDb = relay.share(v.t.info());
    ScriptedBoxes boxes;
    {
        const StationsHold hold;
        StopWaiting stop;
        // The call returns the display that was in place. The guard after it is destroyed before
        // `stop`, so the pointer to `stop` is withdrawn while it still exists.
        CommitWaitDisplay* display = setCommitWaitDisplay(&stop);
        const auto restore = qScopeGuard([&] { setCommitWaitDisplay(display); });
        relay.arm(CommitRelay::Fault::AnswerLost, true);
        // Yes to adding the tip, then OK to the message that its outcome is not known.
        boxes.answer(box::vbYes).answer(box::vbOK);
        QVERIFY(!AddTechnicianTip(tillDb, till, "08", "30", Caption));
    }
    QVERIFY(KeptCommits::isOpen(TipAddKind, QStringLiteral("08")));
    // A copy, because the list is read again later and the message is compared with the mark the
    // tip had now.
    const KeptCommit kept = KeptCommits::all().first();
    QVERIFY(commitkeys::isKey(kept.commit.key));
    relay.comeBack();

    // A connection of its own, not the relay's, to see and change what the server really holds.
    const auto other = v.t.openAnother();
    // The tip did go in, although the call returned false. This is why a later "not done" would be
    // untrue.
    QCOMPARE(Money::fromDb(other->scalar("SELECT XiaoFei FROM XiaoFei_RecvTemp WHERE EmpCode = '08'")), m("30"));
    // The first proof of the COMMIT goes with this table; the change to his row below removes the
    // second, its stamp.
    other->exec("DROP TABLE Commit_Keys");
    if (deleted)
        other->exec("DELETE FROM XiaoFei_RecvTemp WHERE UserCode = ? AND Computer_Name = ?", {till.user, till.computer});
    else
        other->exec("UPDATE XiaoFei_RecvTemp SET XiaoFei = XiaoFei + 5, CommitMark = ? WHERE EmpCode = '08'",
                    {QUuid::createUuid().toString(QUuid::WithoutBraces)});
    // From here on the script holds just what the later lookups tell.
    boxes.clear();
    // Passes until it is told (the server may take a moment to end the
    // session that was sent the COMMIT), then one more, which tells nothing.
    const auto told = [&] {
        // A pass of lookups over the open commits, run by the waiting macro again and again until
        // one gives a result.
        asACashier([&] { return KeptCommits::settleOpen(tillDb); });
        // The first test also guards the second: while the tip is open the list has an entry, so
        // first() is allowed.
        return !KeptCommits::isOpen(TipAddKind, QStringLiteral("08"))
            || KeptCommits::all().first().cannotTell != CannotTellWhy::None;
    };
    QTRY_VERIFY_WITH_TIMEOUT(told(), kLoadedWaitMs);
    asACashier([&] { return KeptCommits::settleOpen(tillDb); });
    VERIFY_BOXES(boxes);

    QVERIFY(KeptCommits::isOpen(TipAddKind, QStringLiteral("08")));
    // The reason kept is that the record can be rewritten, so its missing stamp proves nothing.
    // The tip stays open.
    QCOMPARE(KeptCommits::all().first().cannotTell, CannotTellWhy::RecordRewritable);
    const QStringList texts = boxes.texts();
    const QStringList log = keptcommits::keptLogRows(*other);
    QStringList wrong;
    // Messages and log are both searched for the wordings that would claim the tip was not done.
    for (const QString& text : texts + log)
        if (text.contains(QStringLiteral("小费没有完成")) || text.contains(QStringLiteral("，没有完成：")))
            wrong << text;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    // One message over all passes, since the last pass must add none. It has to name the tip's
    // mark and say that a missing record does not prove failure.
    QVERIFY2(texts.size() == 1 && texts.first().contains(MarkText(kept.commit.mark))
                 && texts.first().contains(QStringLiteral("没有这条记录不能说明没有完成")),
             qPrintable(texts.join(u'\n')));
}

void TestTips::companyTipLimits_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");
    // Kept apart from "0", which is a real result: the tip is set to nothing.
    QTest::addColumn<QString>("result"); // empty: nothing changes
    for (const QString& e : TestDb::engines()) {
    TestDb::newRow(e, "below 0") << "-1" << "公司小费金额不可以小于零！" << "";
    TestDb::newRow(e, "above 10000") << "10000.01" << "公司小费金额太大了！" << "";
    // The upper limit itself is allowed; 10000.01 is the first amount refused.
    TestDb::newRow(e, "10000 itself") << "10000" << "" << "10000";
    // Here the number at the start is taken, whereas a technician's tip typed as "5元" is refused.
    TestDb::newRow(e, "leading number") << "20元" << "" << "20";
    // Reads as 0, but with no tip entered yet there is nothing to cancel, so no question is asked.
    TestDb::newRow(e, "no number, no tip yet") << "abc" << "" << "0";
    }
}

void TestTips::companyTipLimits()
{
    QFETCH(QString, engine);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(QString, result);
    TipVenue v(engine);
    ScriptedBoxes boxes;
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    // The company tip so far is 0, which is what keeps the question about cancelling away.
    const auto got = EnterCompanyTip(v.db(), till, answer, Money(), Caption);
    QCOMPARE(got ? got->toString() : QString(), result);
    QCOMPARE(boxes.shown().isEmpty() ? QString() : boxes.last().text, message);
    VERIFY_BOXES(boxes);
}

// A typed amount gives both sides of a split line: the cell it was typed in and the other one
// converted at the rate. A refused text gives no result.
void TestTips::cellEdits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("home");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("result"); // "currency/home", empty when refused
    QTest::newRow("negative refused") << "-5" << false << "1" << "";
    // The whole text must be a number; a leading 5 is not enough.
    QTest::newRow("not a number refused") << "5x" << true << "1" << "";
    QTest::newRow("zero clears both") << "0" << false << "7" << "0/0";
    QTest::newRow("rate 1 copies") << "12.5" << true << "1" << "12.5/12.5";
    // 10.3 × 7 = 72.1, which becomes 72 with the rounding mode 2 passed below. The typed side is
    // not rounded.
    QTest::newRow("foreign rounded to whole units") << "10.3" << false << "7" << "10.3/72";
    // A rate of 0 could not convert in either direction, so 8 is copied as with rate 1.
    QTest::newRow("rate not above 0 counts as 1") << "8" << false << "0" << "8/8";
}

void TestTips::cellEdits()
{
    QFETCH(QString, text);
    QFETCH(bool, home);
    QFETCH(QString, rate);
    QFETCH(QString, result);
    const auto got = EditSplitAmount(text, home ? SplitColumn::Home : SplitColumn::Currency, Money::parse(rate), 2);
    QCOMPARE(got ? got->currency.toString() + '/' + got->home.toString() : QString(), result);
}

// No windows here, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestTips)
#include "tst_tips.moc"
