// The commit of a card issue: what it writes for one method, a split and
// arrears, the validity it sets, every refusal with nothing written, the
// supervisors it asks for, a failure at any write, and two workstations
// issuing one card.
#include "CommitKeyRows.h"
#include "CommitRelay.h"
#include "IssueFixture.h"
#include "KeptCommitTable.h"
#include "ScriptedBoxes.h"

#include "cardservice/KeptCardSlips.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"

#include <QTest>

using namespace cardservice;

namespace {

Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

const QString Confirm = QStringLiteral("是否确认要发行当前卡？");

IssuePlan planAt(const QString& time, const QString& saleUser = {}, const QList<QPair<QString, QString>>& auths = {})
{
    IssuePlan plan;
    plan.time = time;
    plan.checked.saleUser = saleUser;
    plan.checked.payAuthList = auths;
    return plan;
}

} // namespace

class TestCardIssue : public QObject {
    Q_OBJECT
private slots:
    void issues_data();
    void issues();
    void holderAndValidity_data();
    void holderAndValidity();
    void refusals_data();
    void refusals();
    void supervisors_data() { ENGINE_DATA(); }
    void supervisors();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
    void twoWorkstations();
    void unansweredCommit_data();
    void unansweredCommit();
    void keptCommit_data();
    void keptCommit();
};

// One press of "确认发行" paid as the row says; the record is keyed by its
// own ID, and its payment lines by it.
void TestCardIssue::issues_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("arrears");
    QTest::addColumn<bool>("split");
    QTest::addColumn<QString>("question");   // the collection question
    QTest::addColumn<QStringList>("payLines"); // Other_RecvList: code|Cy|Left
    QTest::addColumn<QString>("payList");
    QTest::addColumn<QStringList>("debts");    // Card_AC_QianKuan: OptType|OptMoney|QianKuanMoney|RecvTime
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("receipt");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "one method") << "100" << "0" << false << "是否确认已收款：100元 ?"
                                        << QStringList{"01|100|100"} << "现金(100)" << QStringList{} << "" << "收款说明：现金(100)";
        // The bank card's 0.3 is exact: 0.1 + 0.2 of a split line would not be in double.
        TestDb::newRow(e, "split, a method at 0 left out")
            << "100" << "0" << true << "是否确认已收款：100元 ?" << QStringList{"01|99.7|99.7", "02|0.3|0.3"}
            << "现金(99.7)、银行卡(0.3)" << QStringList{} << "" << "收款说明：现金(99.7)、银行卡(0.3)";
        TestDb::newRow(e, "arrears") << "60" << "40" << false << "是否确认已收款：60元，并欠款：40元 ?"
                                     << QStringList{"01|60|60"} << "现金(60)" << QStringList{"发行|100|40|null"}
                                     << "欠收40元" << "收款说明：现金(60)欠款金额：40；";
        TestDb::newRow(e, "all owed") << "0" << "100" << false << "是否确认已收款：0元，并欠款：100元 ?" << QStringList{}
                                      << "" << QStringList{"发行|100|100|null"} << "欠收100元"
                                      << "欠款金额：100；";
    }
}

void TestCardIssue::issues()
{
    QFETCH(QString, engine);
    QFETCH(QString, received);
    QFETCH(QString, arrears);
    QFETCH(bool, split);
    QFETCH(QString, question);
    QFETCH(QStringList, payLines);
    QFETCH(QString, payList);
    QFETCH(QStringList, debts);
    QFETCH(QString, remark);
    QFETCH(QString, receipt);
    IssueVenue v(engine);
    ScriptedBoxes boxes;
    // An earlier record of the same cashier and second must not be taken for
    // this one: the clock is pinned, so that the issue is of that second.
    v.db().exec("INSERT INTO Card_ACList (CardNo, OptType, Item_Money, UserCode, ModiTime) VALUES ('X9', '发行', 5, ?, ?)",
                {TestVenue::CashierCode, wsclock::format(v.t.pinClock())});
    IssueForm f = IssueVenue::form();
    f.received = Money::parse(received);
    f.arrears = Money::parse(arrears);
    f.split = split;
    if (split) {
        v.split({{TestVenue::Cash, "99.6"}, {TestVenue::BankCard, "0.1"}, {TestVenue::Cash, "0.1"}, {TestVenue::BankCard, "0.2"},
                 {QStringLiteral("03"), "0"}});
        f.multiPayTotal = m("0.1") + m("0.2") + m("99.7");
    }
    boxes.answer(box::vbYes).answer(box::vbYes);
    const std::optional<IssuedCard> done = CommitIssue(v.db(), f, {});
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), (QStringList{Confirm, question}));
    QVERIFY(done);
    QCOMPARE(done->payMentList, payList);
    QCOMPARE(done->receiptText, receipt);
    const QStringList record{"P01", "金卡", "发行", received, "01", "101", remark, payList.isEmpty() ? "null" : payList};
    QCOMPARE(v.rows("SELECT CardNo, CardType, OptType, Item_Money, PayMentCode, UserCode, Remark, PayMentList FROM Card_ACList "
                    "WHERE ID = ?", {done->recordId}),
             QStringList{record.join(u'|')});
    QCOMPARE(v.rows("SELECT ModiTime FROM Card_ACList WHERE ID = ?", {done->recordId}), QStringList{done->time});
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money, Left_Money FROM Other_RecvList WHERE SourceID = ? AND RecvType = '贵宾卡发行' "
                    "AND RecvUser = '101' AND RecvTime = ? ORDER BY ID",
                    {done->recordId, done->time}),
             payLines);
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Other_RecvList WHERE SourceID <> ?", {done->recordId}), QStringList{"0"});
    QCOMPARE(v.rows("SELECT OptType, OptMoney, QianKuanMoney, RecvTime FROM Card_AC_QianKuan WHERE CardNo = 'P01' "
                    "AND ModiTime = ? AND UserCode = '101'",
                    {done->time}),
             debts);
    // The balances are the prepared card's: issue sells the card, it pays nothing in.
    QCOMPARE(v.rows("SELECT ReplDay, RemainNum FROM Cards WHERE CardNo = 'P01'"),
             QStringList{done->time.left(10) + "|500"});
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_VisualRequest"), QStringList{"0"});
}

// The card row afterwards: the holder's fields trimmed, sex and birthday,
// and the validity by the card type, at month ends too.
void TestCardIssue::holderAndValidity_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("autoSet");
    QTest::addColumn<int>("months");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("validity");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "a year from Jan 31") << 1 << 12 << "2024-01-31 10:15:00" << "2024-01-31 00:00:00|2025-01-31 00:00:00";
        TestDb::newRow(e, "a month from Jan 31, leap year") << 1 << 1 << "2024-01-31 10:15:00" << "2024-01-31 00:00:00|2024-02-29 00:00:00";
        TestDb::newRow(e, "a month from Jan 31") << 1 << 1 << "2023-01-31 23:59:59" << "2023-01-31 00:00:00|2023-02-28 00:00:00";
        TestDb::newRow(e, "a year from Feb 29") << 1 << 12 << "2024-02-29 08:00:00" << "2024-02-29 00:00:00|2025-02-28 00:00:00";
        TestDb::newRow(e, "not set at issue") << 0 << 12 << "2024-01-31 10:15:00" << "2020-01-01 00:00:00|2020-12-31 00:00:00";
        TestDb::newRow(e, "no months") << 1 << 0 << "2024-01-31 10:15:00" << "2020-01-01 00:00:00|2020-12-31 00:00:00";
    }
}

void TestCardIssue::holderAndValidity()
{
    QFETCH(QString, engine);
    QFETCH(int, autoSet);
    QFETCH(int, months);
    QFETCH(QString, time);
    QFETCH(QString, validity);
    IssueVenue v(engine);
    v.db().exec("UPDATE CardTypes SET AutoSetValidity = ?, ValiMonth = ?", {autoSet, months});
    v.db().exec("UPDATE Cards SET PassWord = 'old' WHERE CardNo = 'P01'");
    IssueForm f = IssueVenue::form();
    const char* typed[HolderFields] = {" 李四 ", "138 ", " 路1号", "备注 ", "教师", " 110", "100000", "a@b.cn", " Pw9 "};
    for (int i = 0; i < HolderFields; ++i) f.holder[i] = QString::fromUtf8(typed[i]);
    f.sexIndex = 2;
    f.hasBirthday = true;
    f.birthday = QDate(1990, 5, 6);
    f.printCardFace = true;
    v.db().exec("INSERT INTO Card_VisualRequest (SendType, SendValue, ComputerName) VALUES ('读卡', '', 'SY-01'), ('读卡', '', 'SY-02')");
    const IssuedCard done = WriteIssue(v.db(), f, planAt(time, QStringLiteral("E-08")));
    QCOMPARE(v.rows("SELECT StartDay, EndDay FROM Cards WHERE CardNo = 'P01'"), QStringList{validity});
    QCOMPARE(v.rows("SELECT ClientName, ReplName, ReplDay, Tele, Addr, Explain, ClientProfession, ClientIDNo, ClientPostCode, "
                    "ClientEMail, PassWord, ClientSex, Birthday FROM Cards WHERE CardNo = 'P01'"),
             QStringList{"李四|李四|" + time.left(10) + "|138|路1号|备注|教师|110|100000|a@b.cn|Pw9|1|1990-05-06 00:00:00"});
    QCOMPARE(v.rows("SELECT SaleUser, ModiTime FROM Card_ACList WHERE ID = ?", {done.recordId}), QStringList{"E-08|" + time});
    // The card-face request replaces this computer's earlier one.
    QCOMPARE(v.rows("SELECT SendType, ComputerName FROM Card_VisualRequest ORDER BY ComputerName"),
             (QStringList{"打印卡信息|SY-01", "读卡|SY-02"}));

    // The empty sex and an unticked birthday store Null; 女 stores 0.
    v.prepared(QStringLiteral("P02"));
    f = IssueVenue::form(QStringLiteral("P02"));
    WriteIssue(v.db(), f, planAt(time));
    v.prepared(QStringLiteral("P03"));
    f = IssueVenue::form(QStringLiteral("P03"));
    f.sexIndex = 1;
    WriteIssue(v.db(), f, planAt(time));
    QCOMPARE(v.rows("SELECT CardNo, ClientSex, Birthday, PassWord FROM Cards WHERE CardNo IN ('P02', 'P03') ORDER BY CardNo"),
             (QStringList{"P02|null|null|", "P03|0|null|"}));
}

// Each check refuses with its message and nothing is written; the Yes
// answers are those the checks before it ask for.
namespace {
enum Refusal {
    NoName, NoCard, Issued, Lost, PasswordRequired, Negative, AbovePrice, NotThePrice, SplitChanged,
    SplitTotal, NoMethod, SaleUserUnknown, NoIssueRight, NoPayRight, NoAtConfirm, NoAtCollection, AffirmClosed
};
}
Q_DECLARE_METATYPE(Refusal)

void TestCardIssue::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<int>("yes");
    QTest::addColumn<QString>("message");
    const QString lostOrIssued = CardLostOrIssuedText;
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no holder name") << NoName << 0 << "客户名称不能为空";
        TestDb::newRow(e, "no such card") << NoCard << 0 << "该卡号不存在";
        TestDb::newRow(e, "issued") << Issued << 0 << lostOrIssued;
        TestDb::newRow(e, "lost") << Lost << 0 << lostOrIssued;
        TestDb::newRow(e, "password required") << PasswordRequired << 0 << "发行贵宾卡时必须要设置密码";
        TestDb::newRow(e, "received below 0") << Negative << 1 << "实收不可以小于零!";
        TestDb::newRow(e, "received above the price") << AbovePrice << 1 << "实收金额不可以大于售价";
        TestDb::newRow(e, "received and arrears not the price") << NotThePrice << 1 << "实收加上欠收不等于售价";
        TestDb::newRow(e, "split changed behind the grid")
            << SplitChanged << 1 << "以多种付款方式及币种付款时，发现“付款方式及币种分配表有误，请退出后重来！";
        TestDb::newRow(e, "split total not received") << SplitTotal << 1 << "以多种付款及币种付款时，合计的本位币金额一定要等于实收金额！";
        TestDb::newRow(e, "no method") << NoMethod << 1 << "请选择收款方式";
        TestDb::newRow(e, "sale user typed as a name") << SaleUserUnknown << 2 << "所输入的销售人工号不存在";
        TestDb::newRow(e, "supervisor without the issue right") << NoIssueRight << 2 << "你无确认的权限";
        TestDb::newRow(e, "supervisor without the method's right") << NoPayRight << 2 << "你无确认的权限";
        TestDb::newRow(e, "No to the issue") << NoAtConfirm << 0 << "";
        TestDb::newRow(e, "No to the collection") << NoAtCollection << 1 << "";
        TestDb::newRow(e, "supervisor dialog closed") << AffirmClosed << 2 << "";
    }
}

void TestCardIssue::refusals()
{
    QFETCH(QString, engine);
    QFETCH(Refusal, refusal);
    QFETCH(int, yes);
    QFETCH(QString, message);
    IssueVenue v(engine);
    ScriptedBoxes boxes;
    IssueForm f = IssueVenue::form();
    IssueAsk ask;
    QString supervisor = TestVenue::WaiterCode;
    ask.affirm = [&] { return supervisor; };
    ask.checkSplitData = [] { return true; };
    switch (refusal) {
    case NoName: f.holder[Name] = QStringLiteral("  "); break;
    case NoCard: f.cardNo = QStringLiteral("P99"); break;
    case Issued: v.db().exec("UPDATE Cards SET ReplDay = '2025-02-01', LostDate = NULL"); break;
    case Lost: v.db().exec("UPDATE Cards SET ReplDay = '', LostDate = '2025-02-01 10:00:00'"); break;
    case PasswordRequired: SaveSystemSetup("收银", "发行贵宾卡时是否必须要设置密码", "是"); break;
    case Negative: f.received = m("-1"); f.arrears = m("101"); break;
    case AbovePrice: f.received = m("100.01"); break;
    case NotThePrice: f.received = m("60"); f.arrears = m("30"); break;
    case SplitChanged: f.split = true; f.multiPayTotal = f.received; ask.checkSplitData = [] { return false; }; break;
    case SplitTotal: f.split = true; f.multiPayTotal = m("99.99"); break;
    case NoMethod: f.payMentCode.clear(); break;
    case SaleUserUnknown:
        f.saleUserCodes = QStringList{TestVenue::CashierCode, TestVenue::SupervisorCode};
        f.saleUserText = TestVenue::CashierName;
        break;
    case NoIssueRight: SaveSystemSetup("收银", "允许发行贵宾卡的权限ID", "2"); break;
    case NoPayRight: v.db().exec("UPDATE PayMents SET RoleList = '2' WHERE PayMentCode = '01'"); break;
    case NoAtConfirm: break;
    case NoAtCollection: break;
    case AffirmClosed: SaveSystemSetup("收银", "允许发行贵宾卡的权限ID", "2"); supervisor.clear(); break;
    }
    for (int i = 0; i < yes; ++i) boxes.answer(box::vbYes);
    if (refusal == NoPayRight) boxes.answer(box::vbOK); // the notice before the supervisor dialog
    if (refusal == NoAtConfirm || refusal == NoAtCollection) boxes.answer(box::vbNo);
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    const QString before = v.snapshot();
    QVERIFY(!CommitIssue(v.db(), f, ask));
    VERIFY_BOXES(boxes);
    if (!message.isEmpty()) {
        QCOMPARE(boxes.last().text, message);
        QCOMPARE(boxes.last().title, IssueCaption);
        QCOMPARE(boxes.last().iconOf(), refusal == SplitChanged ? int(box::vbCritical) : int(box::vbInformation));
    }
    QCOMPARE(v.snapshot(), before);
}

// A supervisor for the issue right registers the card reader again. The
// payment methods ask on their own: the first method needing one shows its
// notice and the dialog, the second is covered by that supervisor (no new
// dialog), and a method the cashier may take is not marked.
void TestCardIssue::supervisors()
{
    QFETCH(QString, engine);
    IssueVenue v(engine);
    ScriptedBoxes boxes;
    SaveSystemSetup("收银", "允许发行贵宾卡的权限ID", "2, 9");
    v.db().exec("UPDATE PayMents SET RoleList = '2' WHERE PayMentCode IN ('01', '02')");
    venue::addPayMent(v.db(), QStringLiteral("05"), QStringLiteral("支票"));
    v.db().exec("UPDATE PayMents SET RoleList = '1,2' WHERE PayMentCode = '05'");
    int affirmed = 0;
    int registered = 0;
    IssueAsk ask;
    ask.affirm = [&] { ++affirmed; return TestVenue::SupervisorCode; };
    ask.startReadCard = [&] { ++registered; };
    IssueForm f = IssueVenue::form();
    f.split = true;
    f.multiPayTotal = m("100");
    v.split({{TestVenue::Cash, "50"}, {TestVenue::BankCard, "30"}, {QStringLiteral("05"), "20"}});
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    const std::optional<IssuedCard> done = CommitIssue(v.db(), f, ask);
    VERIFY_BOXES(boxes);
    QVERIFY(done);
    QCOMPARE(boxes.last().text, QStringLiteral("付款方式：现金 需要授权才可以操作,点击“确定”后授权刷卡。"));
    QCOMPARE(affirmed, 2);
    QCOMPARE(registered, 1);
    QCOMPARE(v.rows("SELECT PayMentCode, AuthUser FROM Other_RecvList WHERE SourceID = ? ORDER BY PayMentCode", {done->recordId}),
             (QStringList{"01|901", "02|901", "05|null"}));
}

// A failure at any write of the transaction, its commit included, leaves
// no trace, and the message names the reason.
void TestCardIssue::failureAtEachWrite()
{
    QFETCH(QString, engine);
    IssueVenue v(engine);
    ScriptedBoxes boxes;
    v.db().exec("INSERT INTO Card_VisualRequest (SendType, SendValue, ComputerName) VALUES ('读卡', '', 'SY-01')");
    v.db().exec("UPDATE PayMents SET RoleList = '2' WHERE PayMentCode = '02'");
    IssueForm f = IssueVenue::form();
    f.received = m("70");
    f.arrears = m("30");
    f.split = true;
    f.multiPayTotal = m("70");
    f.printCardFace = true;
    v.split({{TestVenue::Cash, "50"}, {TestVenue::BankCard, "20"}});
    const IssuePlan plan = planAt(QStringLiteral("2025-03-01 09:00:00"), {}, {{TestVenue::BankCard, TestVenue::SupervisorCode}});

    const QString before = v.snapshot();
    int failAt = 0;
    int writes = 0;
    QString failed;
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        const QString s = sql.trimmed().toUpper();
        const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s.startsWith("DELETE") || s == "COMMIT";
        if (!write || ++writes != failAt) return;
        failed = sql;
        throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    QStringList failedAt;
    std::optional<IssuedCard> done;
    for (failAt = 1; failAt < 50 && !done; ++failAt) {
        writes = 0;
        failed.clear();
        try {
            done = WriteIssue(v.db(), f, plan);
        } catch (const db::DbError& e) {
            QCOMPARE(e.reason(), QStringLiteral("注入的故障"));
            QVERIFY2(v.snapshot() == before, qPrintable("a trace after failing at " + failed));
            failedAt << failed.section(u' ', 0, 2);
        }
    }
    v.db().setStatementObserver({});
    QVERIFY(done);
    for (const char* table : {"Cards", "Card_AC_QianKuan", "Card_ACList", "Other_RecvList", "Card_VisualRequest"})
        QVERIFY2(!failedAt.filter(QString::fromLatin1(table), Qt::CaseInsensitive).isEmpty(), table);
    QCOMPARE(failedAt.mid(failedAt.size() - 2), (QStringList{commitkeyrows::Insert, "COMMIT"}));
    QCOMPARE(v.rows("SELECT PayMentCode, AuthUser FROM Other_RecvList WHERE SourceID = ? ORDER BY PayMentCode", {done->recordId}),
             (QStringList{"01|null", "02|901"}));

    // Through the commit, the cashier reads the reason.
    v.prepared(QStringLiteral("P02"));
    f.cardNo = QStringLiteral("P02");
    f.split = false;
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    const QString beforeCommit = v.snapshot();
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (sql.trimmed().startsWith("INSERT INTO Card_ACList")) throw db::DbError(QStringLiteral("磁盘已满"), sql);
    });
    QVERIFY(!CommitIssue(v.db(), f, {}));
    v.db().setStatementObserver({});
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QStringLiteral("发行不成功，原因：磁盘已满"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(v.snapshot(), beforeCommit);
}

// Two workstations issue one card: the second to write finds it issued,
// rolls back and says so; the card keeps the first holder.
void TestCardIssue::twoWorkstations()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG");
    IssueVenue v(QStringLiteral("pg"));
    ScriptedBoxes boxes;
    std::unique_ptr<db::Database> other = v.t.openAnother();
    IssueForm first = IssueVenue::form();
    first.holder[Name] = QStringLiteral("先到");
    first.userCode = TestVenue::SupervisorCode;
    first.computerName = first.pcName = QStringLiteral("SY-02");
    IssueForm second = IssueVenue::form();
    second.received = m("60");
    second.arrears = m("40");
    bool ran = false;
    // The other workstation commits its issue after this one's checks, just
    // before this one writes the card.
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (ran || !sql.trimmed().startsWith("UPDATE Cards")) return;
        ran = true;
        WriteIssue(*other, first, planAt(QStringLiteral("2025-03-01 09:00:00")));
    });
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    QVERIFY(!CommitIssue(v.db(), second, {}));
    v.db().setStatementObserver({});
    VERIFY_BOXES(boxes);
    QVERIFY(ran);
    QCOMPARE(boxes.last().text, CardLostOrIssuedText);
    QCOMPARE(v.rows("SELECT ClientName, ReplDay FROM Cards WHERE CardNo = 'P01'"), QStringList{"先到|2025-03-01"});
    QCOMPARE(v.rows("SELECT UserCode, Item_Money FROM Card_ACList"), QStringList{"901|100"});
    QCOMPARE(v.rows("SELECT COUNT(*) FROM Card_AC_QianKuan"), QStringList{"0"});
    QCOMPARE(v.rows("SELECT PayMentCode, SourceID FROM Other_RecvList"),
             QStringList{"01|" + v.db().scalar("SELECT ID FROM Card_ACList").toString()});
}

// The connection goes at the issue's COMMIT: its answer lost, the record is
// found and the issue is done; the COMMIT lost, a lost connection with the
// card still unissued. PostgreSQL only: a SQLite file has no network to lose
// an answer on.
void TestCardIssue::unansweredCommit_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("answer lost: done") << int(CommitRelay::Fault::AnswerLost);
    QTest::newRow("commit lost: not done") << int(CommitRelay::Fault::CommitLost);
}

void TestCardIssue::unansweredCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, fault);
    CommitRelay relay(CommitRelay::testServer());
    IssueVenue v(QStringLiteral("pg"));
    const QString before = v.snapshot();
    db::Database& till = relay.share(v.t.info());
    relay.arm(CommitRelay::Fault(fault));
    const QString time = QStringLiteral("2026-03-15 10:00:00");
    if (fault == int(CommitRelay::Fault::CommitLost)) {
        try {
            WriteIssue(till, IssueVenue::form(), planAt(time));
            QFAIL("issued with its COMMIT lost");
        } catch (const db::DbError& e) {
            QVERIFY(e.lostConnection() && !e.commitOutcomeUnknown());
        }
        QCOMPARE(relay.fired(), 1);
        QCOMPARE(v.snapshot(), before);
        return;
    }
    const IssuedCard done = WriteIssue(till, IssueVenue::form(), planAt(time));
    QCOMPARE(relay.fired(), 1);
    QCOMPARE(v.rows("SELECT ID, CardNo FROM Card_ACList"), QStringList{QString::number(done.recordId) + "|P01"});
    QCOMPARE(v.rows("SELECT ReplDay FROM Cards WHERE CardNo = 'P01'"), QStringList{time.left(10)});
}

// An issue told as not known (its COMMIT unanswered, the server away until
// the cashier stops waiting) leaves the form filled, and is kept, as
// KeptCommitTable.h runs it. A card is issued once: there is no other issue
// of it to tell apart. PostgreSQL only: a SQLite file has no network to lose
// an answer on.
void TestCardIssue::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    addRows({"issue"}, onceOnlyScenarios());
}

void TestCardIssue::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, scenario);
    RegisterKeptCardServiceSlips();
    CommitRelay relay(CommitRelay::testServer());
    IssueVenue v(QStringLiteral("pg"));
    relay.share(v.t.info());
    ScriptedBoxes boxes;
    keptcommits::KeptOperation op;
    op.kind = IssueKind;
    op.subject = "P01";
    op.written = [&] { return v.db().scalar("SELECT COUNT(*) FROM Card_ACList WHERE CardNo = 'P01'").toInt(); };
    op.run = [&](int) {
        // The issue reversed meanwhile (the card unissued again): it may be
        // issued again. Not while the server is away.
        v.db().tryExec("UPDATE Cards SET ReplDay = NULL WHERE CardNo = 'P01'");
        const bool keptBefore = KeptCommits::isOpen(IssueKind, "P01");
        const std::optional<IssuedCard> done = CommitIssue(db::AdoConn(), IssueVenue::form(), {});
        return done                                                   ? keptcommits::Told::Done
               : !keptBefore && KeptCommits::isOpen(IssueKind, "P01") ? keptcommits::Told::Unknown
                                                                      : keptcommits::Told::Refused;
    };
    // "是否确认要发行当前卡？", "是否确认已收款：100元 ?"
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes).answer(box::vbYes); };
    op.slipOffers = 1;
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

QTEST_MAIN(TestCardIssue)
#include "tst_cardissue.moc"
