// The deposit taking and refund windows: their lists and modes, the card
// read "押金读手牌", a taking and a refund confirmed through the window with
// the receipt after the commit, the supervisor window's stand-in, a failed
// transaction that leaves the window for another try, and one told as not
// known: kept, settled by the station, never standing in for a later
// deposit, its receipt offered once found in.
#include "../cardservice/CaughtReceipts.h"
#include "CommitRelay.h"
#include "DepositVenue.h"
#include "KeptCommitTable.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "commitoutcome/CommitOutcome.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "handtags/DepositReceipt.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Deposit_Add.h"
#include "handtags/windows/frmHandCode_Deposit_Return.h"
#include "mainwin/TaskWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace handtags;

namespace {

QStringList entries(QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// The reader's answer to the window's request.
void present(db::Database& db, qint64 requestId, const QString& chip)
{
    db.exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?", {chip, requestId});
}

// A deposit window as the cashier opens it, its card reader not polled: its
// own message about a poll failing while the server is away is not what the
// kept commits' table is about.
void openWindow(std::unique_ptr<DepositEntryWindow>& window, bool refund)
{
    if (refund)
        window = std::make_unique<frmHandCode_Deposit_Return>();
    else
        window = std::make_unique<frmHandCode_Deposit_Add>();
    window->Timer1->StopReadCard();
}

// A taking and a refund on A01 (which holds an open deposit of 100) typed and
// confirmed in their window, as KeptCommitTable.h runs them: guest A's 30 (or
// a refund of 40), the same again, and guest B's 50 (a refund of 30). A
// window told "not known" stays for the next press, as the cashier keeps it;
// a new one opens otherwise.
keptcommits::KeptOperation keptOperationNamed(const QString& name, DepositVenue& v,
                                              std::unique_ptr<DepositEntryWindow>& window)
{
    using keptcommits::Told;
    const bool refund = name == "refund";
    keptcommits::KeptOperation op;
    op.kind = refund ? DepositRefundKind : DepositTakingKind;
    op.subject = A01;
    op.run = [&window, refund](int n) {
        const bool pressedAgain = window && window->Command1[0]->isEnabled();
        if (!pressedAgain) openWindow(window, refund);
        window->Text1->setText(A01);
        window->Text2->setText(refund ? (n == 2 ? "-30" : "-40") : (n == 2 ? "50" : "30"));
        const int keptBefore = int(KeptCommits::all().size());
        window->Command1[0]->click();
        if (!window->Command1[0]->isEnabled()) return Told::Done;
        return int(KeptCommits::all().size()) > keptBefore ? Told::Unknown : Told::Refused;
    };
    // The confirmation, then joining the open deposit (or refunding part of it).
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes).answer(box::vbYes); };
    op.done = [](int, ScriptedBoxes& b) { b.answer(box::vbOK); };
    op.written = [&v] { return v.count("SELECT COUNT(*) FROM Hand_Deposit_RecvList"); };
    op.slipOffers = 1;
    return op;
}

} // namespace

class TestDepositWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registered();
    void taking_data()
    {
        TestDb::addEngineColumn();
        TestDb::addEngineRows();
    }
    void taking();
    void split_data() { ENGINE_DATA(); }
    void split();
    void cardRead_data() { ENGINE_DATA(); }
    void cardRead();
    void refund_data() { ENGINE_DATA(); }
    void refund();
    void failedTransaction_data() { ENGINE_DATA(); }
    void failedTransaction();
    void keptCommit_data();
    void keptCommit();
    void keptReceipt_data();
    void keptReceipt();
};

void TestDepositWindows::registered()
{
    RegisterDepositWindows();
    QVERIFY(mainwin::TaskWindowAvailable(QStringLiteral("frmHandCode_Deposit_Add")));
    QVERIFY(mainwin::TaskWindowAvailable(QStringLiteral("frmHandCode_Deposit_Return")));
}

// One method: the list holds the enabled home-currency methods; the typed
// tag is replaced by its stored form; after the commit only "退  出" is left
// and the receipt shows; a restricted method goes through the supervisor.
void TestDepositWindows::taking()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    CaughtReceipts caught;
    v.v.issueHandTag(A01);
    v.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, ExchangeRate, RoleList) "
                "VALUES ('04', '停用', 1, 1, ''), ('05', '挂帐', 0, NULL, ?)",
                {QString::number(TestVenue::SupervisorRole)});
    frmHandCode_Deposit_Add w;
    QCOMPARE(w.windowTitle(), QStringLiteral("登记押金"));
    QCOMPARE(entries(w.Combo1), (QStringList{"01 现金", "02 银行卡", "05 挂帐"}));
    QCOMPARE(w.PayMentCodes, (QStringList{"01", "02", "05"}));
    QCOMPARE(w.Combo1->currentIndex(), 0);
    QCOMPARE(v.rows("SELECT RequestType, Computer_Name FROM Request_Affirm WHERE ID = ?", {w.Timer1->requestId()}),
             QStringList{"押金读手牌|" + ReadComputerName()});
    QVERIFY(w.Timer1->isPolling());

    int asked = 0;
    w.Affirm = [&] { ++asked; return TestVenue::SupervisorCode; };
    w.Text1->setText("a01");
    w.Text2->setText("88.8");
    w.Combo1->setCurrentIndex(2);
    boxes.answer(box::vbYes).answer(box::vbOK).answer(box::vbOK);
    w.Command1[0]->click();
    QCOMPARE(boxes.texts(), (QStringList{"是否要确认客人（A01）以05 挂帐 支付押金：88.8 元？",
                                         "付款方式：挂帐 需要授权才可以操作,点击“确定”后授权刷卡。", "操作完成！"}));
    QCOMPARE(asked, 1);
    QCOMPARE(w.Text1->text(), QStringLiteral("A01"));
    QCOMPARE(w.Text3->toPlainText(), QStringLiteral("\n 未找到该手牌号的押金登记记录"));
    QCOMPARE(v.deposits(), QStringList{"88.8|0"});
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money, AuthUser FROM Other_RecvList"), QStringList{"05|88.8|901"});
    for (QWidget* input : std::initializer_list<QWidget*>{w.Text1, w.Text2, w.Text3, w.Combo1, w.Command1[0], w.Check1})
        QVERIFY(!input->isEnabled());
    QVERIFY(!w.MulitiPC_Control1->Enabled());
    QVERIFY(w.Command1[1]->isEnabled());
    QCOMPARE(caught.shown.size(), 1);
    QVERIFY(caught.shown.first().contains("剩余押金：88.8"));
    VERIFY_BOXES(boxes);
}

// Split mode: the amount box follows the grid's total; the tag typed in
// another case keeps split mode when it is replaced by its stored form; the
// split's methods become the lines; unticking brings the one method back.
void TestDepositWindows::split()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    CaughtReceipts caught;
    v.v.issueHandTag(A01);
    frmHandCode_Deposit_Return other; // its list, for the captions
    QCOMPARE(other.Check1->text(), QStringLiteral("多种方式退款"));

    frmHandCode_Deposit_Add w;
    w.show();
    w.Text1->setText("a01");
    w.Check1->click();
    QVERIFY(w.Check1->isChecked());
    QCOMPARE(w.Text2->text(), QStringLiteral("0"));
    QVERIFY(!w.Text2->isEnabled() && !w.Combo1->isEnabled());
    QVERIFY(!w.MulitiPC_Control1->isHidden() && w.Text3->isHidden());
    QCOMPARE(w.MulitiPC_Control1->C_Computer_Name, w.ComputerName);
    v.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 30, Exchange_Money = 30 WHERE PayMentCode = '01'");
    v.db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 2, Exchange_Money = 13 WHERE PayMentCode = ?", {Dollar});
    w.MulitiPC_Control1->TDBReQuery();
    QCOMPARE(w.Text2->text(), QStringLiteral("43"));

    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command1[0]->click();
    QCOMPARE(boxes.texts(), (QStringList{"是否要确认客人（A01）以以多种付款方式 支付押金：43 元？", "操作完成！"}));
    QVERIFY(w.Check1->isChecked());
    QCOMPARE(v.rows("SELECT PayMentCode, Cy_Money, Left_Money FROM Hand_Deposit_RecvList ORDER BY ID"),
             (QStringList{"01|30|30", "03|2|13"}));
    QCOMPARE(v.deposits(), QStringList{"43|0"});
    w.close();

    frmHandCode_Deposit_Add again;
    again.show();
    again.Check1->click();
    again.Check1->click();
    QCOMPARE(again.Text2->text(), QStringLiteral("0"));
    QVERIFY(again.Text2->isEnabled() && again.Combo1->isEnabled());
    QVERIFY(again.MulitiPC_Control1->isHidden() && !again.Text3->isHidden());
    // A new tag leaves split mode.
    again.Check1->click();
    again.Text1->setText("A02");
    QVERIFY(!again.Check1->isChecked());
    VERIFY_BOXES(boxes);
}

// A card of a tag fills the tag and the panel and leaves split mode; an
// unknown card is refused; the request is made ready for the next card.
void TestDepositWindows::cardRead()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    v.db().exec("UPDATE HandKeys SET CardNo = 'K' || HandCode");
    v.deposit(A01, "60", "10", T1, {"01:60:60"});
    frmHandCode_Deposit_Return w;
    w.Check1->click();
    present(v.db(), w.Timer1->requestId(), "KA01");
    w.Timer1->Poll();
    QCOMPARE(w.Text1->text(), QStringLiteral("A01"));
    QVERIFY(!w.Check1->isChecked());
    QVERIFY(w.Text3->toPlainText().contains(" 剩余的金额为：50"));
    QVERIFY(w.Text3->toPlainText().endsWith("    现金       50 元"));
    QCOMPARE(v.rows("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {w.Timer1->requestId()}), QStringList{"null"});

    boxes.answer(box::vbOK);
    present(v.db(), w.Timer1->requestId(), "nobody");
    w.Timer1->Poll();
    QCOMPARE(boxes.last().text, QStringLiteral("非法手牌号！"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(boxes.last().title, QStringLiteral("押金退款"));
    QCOMPARE(w.Text1->text(), QStringLiteral("A01"));
    VERIFY_BOXES(boxes);
}

// The refund through its window: spread over both deposits, the receipt
// showing both; without the template the refund stays and the cashier is
// told.
void TestDepositWindows::refund()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    CaughtReceipts caught;
    v.deposit(A01, "100", "0", T1, {"01:100:100"});
    v.deposit(A01, "50", "0", T2, {"02:50:50"});
    frmHandCode_Deposit_Return w;
    QCOMPARE(w.windowTitle(), QStringLiteral("押金退款"));
    w.Text1->setText("A01");
    w.Text2->setText("-80");
    boxes.answer(box::vbYes).answer(box::vbYes).answer(box::vbOK);
    w.Command1[0]->click();
    QCOMPARE(boxes.texts(), (QStringList{"是否要确认客人（A01）以01 现金 退还押金：-80 元？",
                                         "当前所退还的金额只是押金的一部分，并未有退还所有的押金，是否继续？", "操作完成！"}));
    QCOMPARE(v.deposits(), (QStringList{"100|30", "50|50"}));
    QVERIFY(v.balanced());
    QVERIFY(!w.Command1[0]->isEnabled());
    QCOMPARE(caught.shown.size(), 1);
    QVERIFY(caught.shown.first().contains("剩余押金：70") && caught.shown.first().contains("剩余押金：0"));

    QTemporaryDir empty;
    report::setReportFolder(empty.path());
    frmHandCode_Deposit_Return again;
    again.Text1->setText("A01");
    again.Text2->setText("-70");
    boxes.answer(box::vbYes).answer(box::vbOK).answer(box::vbOK);
    again.Command1[0]->click();
    QCOMPARE(boxes.last().text, "没有找到报表文件 " + empty.path() + "/HandDeposit_Info.html ,不可以打印报表");
    QCOMPARE(v.deposits(), (QStringList{"100|100", "50|50"}));
    VERIFY_BOXES(boxes);
}

// A failure inside the transaction is shown with its reason; nothing is
// written and the window stays for another try, which then goes through.
void TestDepositWindows::failedTransaction()
{
    QFETCH(QString, engine);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    CaughtReceipts caught;
    v.v.issueHandTag(A01);
    frmHandCode_Deposit_Add w;
    w.Text1->setText("A01");
    w.Text2->setText("20");
    v.db().setStatementObserver([](const QString& sql, const QVariantList&) {
        if (sql.startsWith("INSERT INTO Other_RecvList")) throw db::DbError(QStringLiteral("注入的故障"), sql);
    });
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command1[0]->click();
    v.db().setStatementObserver({});
    QCOMPARE(boxes.last().text, QStringLiteral("系统出现错误，未能完成操作。原因：\n注入的故障"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(v.count("SELECT COUNT(*) FROM Hand_Deposit"), 0);
    QVERIFY(w.Command1[0]->isEnabled() && w.Text1->isEnabled());
    QCOMPARE(caught.shown.size(), 0);

    boxes.answer(box::vbYes).answer(box::vbOK);
    w.Command1[0]->click();
    QCOMPARE(v.deposits(), QStringList{"20|0"});
    QCOMPARE(caught.shown.size(), 1);
    VERIFY_BOXES(boxes);
}

void TestDepositWindows::keptCommit_data()
{
    keptcommits::addColumns();
    keptcommits::addRows({"taking", "refund"});
}

// Guest A's deposit of 30 on A01 told not known: guest B's 50 on A01 later is
// written unasked, and another 30 is asked about first (否 the default).
// PostgreSQL only: a SQLite file has no network to lose an answer on.
void TestDepositWindows::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(QString, name);
    QFETCH(int, scenario);
    RegisterDepositWindows();
    CommitRelay relay(CommitRelay::testServer());
    DepositVenue v(QStringLiteral("pg"));
    CaughtReceipts caught;
    ScriptedBoxes boxes;
    v.v.issueHandTag(A01);
    v.deposit(A01, "100", "0", T1, {"01:100:100"});
    std::unique_ptr<DepositEntryWindow> window;
    keptcommits::KeptOperation op = keptOperationNamed(name, v, window);
    // Only one found in offers its receipt (the table queues the answer to
    // the offer whatever the outcome).
    if (keptcommits::Scenario(scenario) == keptcommits::Scenario::NotInByReturn) op.slipOffers = 0;
    relay.share(v.t.info());
    // The first window opens before the COMMIT to be lost is armed: the card
    // read it starts commits a request of its own.
    openWindow(window, name == "refund");
    keptcommits::KeptCommitRun(op, relay, v.t.info(), boxes).run(keptcommits::Scenario(scenario));
}

// A taking or refund found in offers its receipt, 是 the default, and prints
// it from the deposits its write noted: a refund's every deposit on one.
void TestDepositWindows::keptReceipt_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<bool>("refund");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("printed");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "taking, 是: printed") << false << int(box::vbYes) << 1;
        TestDb::newRow(e, "refund, 是: both deposits on one") << true << int(box::vbYes) << 1;
        TestDb::newRow(e, "taking, 否: nothing") << false << int(box::vbNo) << 0;
    }
}

void TestDepositWindows::keptReceipt()
{
    QFETCH(QString, engine);
    QFETCH(bool, refund);
    QFETCH(int, answer);
    QFETCH(int, printed);
    DepositVenue v(engine);
    ScriptedBoxes boxes;
    CaughtReceipts caught;
    const qint64 older = v.deposit(A01, "100", "30", T1, {"01:100:100"});
    const qint64 newer = v.deposit(A01, "50", "50", T2, {"02:50:50"});
    CommitOutcomeUnknown unknown(refund ? DepositRefundOperation : DepositTakingOperation);
    if (refund)
        unknown.setNoted(std::make_shared<const QVector<qint64>>(QVector<qint64>{newer, older}));
    else
        unknown.setNoted(std::make_shared<const qint64>(older));
    KeptCommit kept;
    kept.particulars = refund ? DepositRefundRequest(A01, Money::fromInt(-80), "01 现金")
                              : DepositTakingRequest(A01, Money::fromInt(30), "01 现金");
    kept.caption = refund ? DepositReturnCaption : DepositAddCaption;
    kept.slip = DepositSlip(unknown);
    boxes.answer(answer);
    OfferDepositSlip(v.db(), kept);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{KeptSlipQuestion(kept)});
    QCOMPARE(boxes.last().defaultButton(), 0);
    QCOMPARE(caught.shown.size(), printed);
    if (printed) {
        QVERIFY2(caught.shown.first().contains("剩余押金：70"), qPrintable(caught.shown.first()));
        QCOMPARE(caught.shown.first().contains("剩余押金：0"), refund);
    }
    QCOMPARE(v.deposits(), (QStringList{"100|30", "50|50"}));
}

QTEST_MAIN(TestDepositWindows)
#include "tst_deposit_windows.moc"
