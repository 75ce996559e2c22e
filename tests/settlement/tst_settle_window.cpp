// The checkout window's settle command and its toolbar's company tip: a tag
// settled from the window, the receipt by the print setting, refusals.
#include "CommandFixture.h"
#include "CommitRelay.h"
#include "KeptCommitTable.h"
#include "MiniApp.h"
#include "PayGateway.h"
#include "PricedVenue.h"
#include "PayWindowDriver.h"
#include "ScriptedBoxes.h"
#include "StopWaiting.h"
#include "TestDb.h"
#include "app/Migrations.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "checkout/windows/frmPay.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/SelectOrders.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/WorkingBill.h"
#include "checkout/PayRecords.h"
#include "mobilepay/Gateway.h"
#include "mobilepay/GatewayHttp.h"
#include "mobilepay/windows/frmMobilePay.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "platform/printing/Printing.h"
#include "platform/printing/ReportTemplate.h"
#include "receipts/printing/ReceiptPrint.h"
#include "settlement/RoomStatus.h"
#include "settlement/SettleBill.h"
#include "settlement/windows/SettleCommand.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPagedPaintDevice>
#include <QStandardItemModel>
#include <QTableView>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace {

Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }
const QString Caption = QStringLiteral("结帐       --- 101");
const QString Confirm = QStringLiteral("确认收到:");

struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        if (!MergeCurrency(db())) qFatal("currency merge failed");
        LoadSystemSet();
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        receipts::RegisterReceipts();
        settlement::RegisterSettleCommand();
        previous = report::setPreviewHandler([this](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget&) {
            previews << doc.toPlainText();
        });
        // The printer: what another workstation sees while it prints.
        previousPrinter = report::setPrinterHandler([this](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget&) {
            const auto other = t.openAnother();
            printed << doc.toPlainText();
            billsSeenMeanwhile = other->scalar("SELECT COUNT(*) FROM Bills").toInt();
            openWhilePrinting = db().inTransaction();
            if (printerFails) throw report::ReportError(QStringLiteral("缺纸"));
        });
        LastPay.clear();
        OrderTempWhere.clear();
    }
    ~Venue()
    {
        report::setPreviewHandler(previous);
        report::setPrinterHandler(previousPrinter);
    }
    db::Database& db() { return t.db(); }
    qint64 count(const QString& table, const QString& where = QStringLiteral("1=1"))
    {
        return db().scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toLongLong();
    }
    // Tag A01 with a drink and a ticket, taken into the cashier's working bill.
    void selectTag()
    {
        PricedVenue::Pending drink;
        drink.money = QStringLiteral("60");
        v.addPending(drink);
        PricedVenue::Pending ticket;
        ticket.price = TestVenue::Ticket;
        ticket.money = QVariant();
        v.addPending(ticket);
        mainwin::SelectOrders(TestVenue::HandTag, {}, false, Caption);
        // What the main window's pay command hands to the checkout.
        for (const db::Row& row : v.workingBill()) OrderTempWhere << row.toInt("OrderID");
        QCOMPARE(OrderTempWhere.size(), 2);
    }
    void printSetting(const QString& value) { SaveSystemSetup(QStringLiteral("printsys"), QStringLiteral("print"), value); }

    TestDb t;
    PricedVenue v;
    QStringList previews;
    report::PrintDevice previous;
    QStringList printed;
    bool printerFails = false;
    int billsSeenMeanwhile = -1;
    bool openWhilePrinting = true;
    report::PrintDevice previousPrinter;
};


// F8 on the checkout window `w` of tag A01, the window left open as the
// cashier leaves it after "not known" (KeptCommitTable.h). A working bill is
// settled once: no other settlement of its lines, and none to ask about
// again once one is found in.
keptcommits::KeptOperation keptSettlement(frmPay& w, db::Database& direct)
{
    using keptcommits::Told;
    keptcommits::KeptOperation op;
    op.kind = settlement::SettleKind;
    op.subject = settlement::WorkingBillSubject(w.orderIds());
    op.written = [&direct] { return direct.scalar("SELECT COUNT(*) FROM Bills").toInt(); };
    op.asked = [](int, ScriptedBoxes& b) { b.answer(box::vbYes); }; // 确认收到
    op.run = [&w](int) {
        const qsizetype kept = KeptCommits::all().size();
        QTest::keyClick(&w, Qt::Key_F8);
        if (w.BillPaid) return Told::Done;
        return KeptCommits::all().size() > kept ? Told::Unknown : Told::Refused;
    };
    return op;
}

} // namespace

class tst_SettleWindow : public QObject {
    Q_OBJECT
private slots:
    void settlesTheTag_data();
    void settlesTheTag();
    void receiptByPrintSetting_data();
    void receiptByPrintSetting();
    void refusedSettlementChangesNothing_data();
    void refusedSettlementChangesNothing();
    void changeOfTheAmountTyped_data();
    void changeOfTheAmountTyped();
    void settlementCutByTheServer_data() { ENGINE_DATA(); }
    void settlementCutByTheServer();
    void companyTipBox_data();
    void companyTipBox();
    void preBillFromTheToolbar_data() { ENGINE_DATA(); }
    void preBillFromTheToolbar();
    void miniAppPaymentSettlesAtOnce_data() { ENGINE_DATA(); }
    void miniAppPaymentSettlesAtOnce();
    void mobilePaymentPaysTheTip_data();
    void mobilePaymentPaysTheTip();
    void roomAskedForTheBill_data() { ENGINE_DATA(); }
    void roomAskedForTheBill();
    void roomStatusAfterTheCommit_data();
    void roomStatusAfterTheCommit();
    void keptCommit_data();
    void keptCommit();
    void settledWhereTheCashierIs_data();
    void settledWhereTheCashierIs();
    void settledAfterTheCheckoutEnded_data();
    void settledAfterTheCheckoutEnded();
    void mobileOrderFoundInReachesTheCheckout_data();
    void mobileOrderFoundInReachesTheCheckout();
};

void tst_SettleWindow::settlesTheTag_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("split");
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + "/cash")) << e << false;
        QTest::newRow(qPrintable(e + "/split")) << e << true;
    }
}

// Cash through Enter in the change box, or split over cash and bank card
// through F8: one bill whose payment lines cover it, the working bill gone,
// the order lines settled, LastPay filled, the window closed.
void tst_SettleWindow::settlesTheTag()
{
    QFETCH(QString, engine);
    QFETCH(bool, split);
    Venue p(engine);
    ScriptedBoxes boxes;
    p.selectTag();
    p.printSetting(QStringLiteral("2"));
    frmPay w;
    open(w);
    const Money total = Money::parse(w.LabRecvMoney->text());
    QVERIFY(total > Money());
    if (split) {
        w.Check2->setChecked(true);
        typeInSplit(w, splitRow(w, TestVenue::Cash), "50");
        typeInSplit(w, splitRow(w, TestVenue::BankCard), "+");
        QCOMPARE(w.Text4[1]->text(), QStringLiteral("0"));
        boxes.answer(box::vbYes);
        QTest::keyClick(&w, Qt::Key_F8);
    } else {
        typeReceived(w, QStringLiteral("500"), true);
        QCOMPARE(Money::parse(w.Text4[1]->text()), m("500") - total);
        boxes.answer(box::vbYes);
        QTest::keyClick(w.Text4[1], Qt::Key_Return);
    }
    QVERIFY(boxes.last().text.startsWith(Confirm));
    VERIFY_BOXES(boxes);

    QVERIFY(w.BillPaid);
    QVERIFY(!w.isVisible());
    QCOMPARE(p.count("Bills"), 1);
    const qint64 billId = p.db().scalar("SELECT BillID FROM Bills").toLongLong();
    QCOMPARE(qint64(LastPay.BillID), billId);
    QCOMPARE(LastPay.HandCodes, TestVenue::HandTag);
    QCOMPARE(Money::parse(LastPay.RecvMoney), total);
    QCOMPARE(p.count("OrderTemp"), 0);
    QCOMPARE(p.count("Center_Orders", QStringLiteral("BillID=%1").arg(billId)), 2);
    QCOMPARE(Money::fromDb(p.db().scalar("SELECT SUM(Left_Money) FROM Bills_Currency WHERE BillID=?", {billId})), total);
    QCOMPARE(p.count("Bills_Currency"), split ? 2 : 1);
    if (split)
        QCOMPARE(Money::fromDb(p.db().scalar("SELECT Left_Money FROM Bills_Currency WHERE PayMentCode=?", {TestVenue::Cash})),
                 m("50"));
    QVERIFY(p.previews.isEmpty()); // setting "2": no receipt
}

void tst_SettleWindow::receiptByPrintSetting_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<bool>("printerFails");
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + "/printer")) << e << "1" << false << false;
        QTest::newRow(qPrintable(e + "/printer fails")) << e << "1" << false << true;
        QTest::newRow(qPrintable(e + "/preview")) << e << "0" << true << false;
        QTest::newRow(qPrintable(e + "/other value")) << e << "3" << true << false;
    }
}

// After the commit the receipt goes to the printer and the window closes, or
// to the preview and the window stays open, locked: F8 again does nothing.
// The printer prints a bill already committed, with no transaction open; a
// print that fails is told, the bill stays settled and the print uncounted.
void tst_SettleWindow::receiptByPrintSetting()
{
    QFETCH(QString, engine);
    QFETCH(QString, setting);
    QFETCH(bool, preview);
    QFETCH(bool, printerFails);
    Venue p(engine);
    ScriptedBoxes boxes;
    p.selectTag();
    p.printSetting(setting);
    p.printerFails = printerFails;
    frmPay w;
    open(w);
    boxes.answer(box::vbYes);
    if (printerFails) boxes.answer(box::vbOK);
    QTest::keyClick(&w, Qt::Key_F8);
    VERIFY_BOXES(boxes);
    QCOMPARE(p.count("Bills"), 1);
    QVERIFY(w.BillPaid);
    QCOMPARE(w.isVisible(), preview);
    const QString code = p.db().scalar("SELECT BillCode FROM Bills").toString();
    const int printCount = p.db().scalar("SELECT COALESCE(PrintCount, 0) FROM Bills").toInt();
    if (!preview) {
        QVERIFY(p.previews.isEmpty());
        QCOMPARE(p.printed.size(), 1);
        QVERIFY2(p.printed.first().contains(code), qPrintable(p.printed.first()));
        QCOMPARE(p.billsSeenMeanwhile, 1);
        QVERIFY(!p.openWhilePrinting);
        if (printerFails)
            QCOMPARE(boxes.last().text, QStringLiteral("打印时出错，原因：\r\n缺纸"));
        QCOMPARE(printCount, printerFails ? 0 : 1);
        QCOMPARE(p.count("RecvTemp") > 0, !printerFails);
        return;
    }
    QCOMPARE(printCount, 1);
    QCOMPARE(p.previews.size(), 1);
    QVERIFY2(p.previews.first().contains(code), qPrintable(p.previews.first()));
    QVERIFY(!w.tdbgrdItem->isEnabled());
    QVERIFY(!w.Text4[0]->isEnabled());
    QVERIFY(!w.Check2->isEnabled());
    QCOMPARE(w.model->rowCount(), 0);

    // Settled: a second settlement is refused, saying so.
    boxes.answer(box::vbOK).answer(box::vbOK);
    QTest::keyClick(&w, Qt::Key_F8);
    w.Toolbar2_ButtonClick(6);
    QCOMPARE(boxes.shown().size(), 3);
    QCOMPARE(boxes.texts().mid(1), QStringList(2, QStringLiteral("本单已结帐，不能重复结帐！")));
    QCOMPARE(p.count("Bills"), 1);
    QCOMPARE(p.previews.size(), 1);
    w.Toolbar2_ButtonClick(7);
    QVERIFY(!w.isVisible());
    VERIFY_BOXES(boxes);
}

void tst_SettleWindow::refusedSettlementChangesNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("message");
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + "/declined")) << e << QString() << Confirm;
        QTest::newRow(qPrintable(e + "/quote in remark")) << e << QStringLiteral("it's") << QStringLiteral("备注不能包含有引号");
    }
}

// A check that refuses (or the cashier's No) writes nothing and leaves the
// window open with its bill; the same window then settles it.
void tst_SettleWindow::refusedSettlementChangesNothing()
{
    QFETCH(QString, engine);
    QFETCH(QString, remark);
    QFETCH(QString, message);
    Venue p(engine);
    ScriptedBoxes boxes;
    p.selectTag();
    p.printSetting(QStringLiteral("2"));
    frmPay w;
    open(w);
    w.text1_10->setText(remark);
    boxes.answer(remark.isEmpty() ? box::vbNo : box::vbOK);
    QTest::keyClick(&w, Qt::Key_F8);
    QVERIFY(boxes.last().text.startsWith(message));
    QVERIFY(!w.BillPaid);
    QVERIFY(w.isVisible());
    QCOMPARE(p.count("Bills"), 0);
    QCOMPARE(p.count("Bills_Currency"), 0);
    QCOMPARE(p.count("OrderTemp"), 2);
    QCOMPARE(p.count("Center_Orders", "BillID=-1"), 2);
    QCOMPARE(LastPay.BillID, 0);

    w.text1_10->clear();
    boxes.answer(box::vbYes);
    w.Toolbar2_ButtonClick(6);
    QCOMPARE(p.count("Bills"), 1);
    QVERIFY(!w.isVisible());
    VERIFY_BOXES(boxes);
}

void tst_SettleWindow::changeOfTheAmountTyped_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("entered"); // typed into 收到 and taken by Enter first; "" = none
    QTest::addColumn<QString>("typed");   // then typed over it, F8 at once
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + "/typed without Enter")) << e << QString() << "500";
        QTest::newRow(qPrintable(e + "/changed after Enter")) << e << "300" << "500";
        QTest::newRow(qPrintable(e + "/no amount")) << e << QString() << "abc";
    }
}

// F8 right after the amount received is typed, without Enter in 收到: the
// question and the bill state the change of that amount, never of the one
// before it (the guest would be short by the difference). What is no amount
// gets Enter's message and settles nothing.
void tst_SettleWindow::changeOfTheAmountTyped()
{
    QFETCH(QString, engine);
    QFETCH(QString, entered);
    QFETCH(QString, typed);
    Venue p(engine);
    ScriptedBoxes boxes;
    p.selectTag();
    p.printSetting(QStringLiteral("2"));
    frmPay w;
    open(w);
    const Money total = Money::parse(w.LabRecvMoney->text());
    if (!entered.isEmpty()) {
        typeReceived(w, entered, true);
        QCOMPARE(Money::parse(w.Text4[1]->text()), Money::parse(entered) - total);
    }
    typeReceived(w, typed, false);
    if (typed == u"abc") {
        boxes.answer(box::vbOK);
        QTest::keyClick(w.Text4[0], Qt::Key_F8);
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("输入收到金额错误，请重新输入!")});
        QVERIFY(!w.BillPaid);
        QVERIFY(w.isVisible());
        QCOMPARE(p.count("Bills"), 0);
        QCOMPARE(p.count("OrderTemp"), 2);
        return;
    }
    const Money change = Money::parse(typed) - total;
    QVERIFY(change > Money());
    boxes.answer(box::vbYes);
    QTest::keyClick(w.Text4[0], Qt::Key_F8);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QStringLiteral("确认收到:") + typed + QStringLiteral("元, 并找零:") + change.toString()
                                    + QStringLiteral("元, 完成结帐吗？"));
    QVERIFY(w.BillPaid);
    QCOMPARE(p.count("Bills"), 1);
    QCOMPARE(Money::fromDb(p.db().scalar("SELECT ShouldLeft FROM Bills")), change);
}

// The server ends the connection inside the settlement's transaction
// (PostgreSQL; SQLite fails the statement instead): nothing of the bill is
// written, the working bill stays, the cashier reads why in the station's
// words, and the same command settles the bill on the connection opened again.
void tst_SettleWindow::settlementCutByTheServer()
{
    QFETCH(QString, engine);
    Venue p(engine);
    ScriptedBoxes boxes;
    p.selectTag();
    p.printSetting(QStringLiteral("2"));
    frmPay w;
    open(w);
    auto other = p.t.openAnother();
    const QVariant pid = engine == u"pg" ? p.db().scalar("SELECT pg_backend_pid()") : QVariant();
    bool cut = false;
    p.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (cut || !sql.trimmed().startsWith(QLatin1String("INSERT INTO Bills"), Qt::CaseInsensitive)) return;
        cut = true;
        if (engine == u"pg")
            other->exec("SELECT pg_terminate_backend(?, 5000)", {pid});
        else
            throw db::DbError::engineFailure(QStringLiteral("disk I/O error"), sql, QStringLiteral("10"), false);
    });
    boxes.answer(box::vbYes).answer(box::vbOK);
    QTest::keyClick(&w, Qt::Key_F8);
    p.db().setStatementObserver({});
    QVERIFY(cut);
    const QString told = boxes.last().text;
    QVERIFY2(told.contains(QStringLiteral("结帐未成功")), qPrintable(told));
    QVERIFY2(told.contains(engine == u"pg" ? QStringLiteral("连接断开") : QStringLiteral("数据库没有接受")), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("terminating")) && !told.contains(QStringLiteral("I/O")), qPrintable(told));
    QVERIFY(!w.BillPaid);
    QVERIFY(w.isVisible());
    QCOMPARE(p.count("Bills"), 0);
    QCOMPARE(p.count("Bills_Currency"), 0);
    QCOMPARE(p.count("OrderTemp"), 2);
    QCOMPARE(p.count("Center_Orders", "BillID=-1"), 2);
    // The engine's words went to the error log.
    QVERIFY(p.count("Error_Log", "TextData LIKE '%数据库出错%'") >= 1);

    boxes.answer(box::vbYes);
    w.Toolbar2_ButtonClick(6);
    QCOMPARE(p.count("Bills"), 1);
    QCOMPARE(p.count("OrderTemp"), 0);
    QVERIFY(w.BillPaid);
    VERIFY_BOXES(boxes);
}

void tst_SettleWindow::companyTipBox_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("current");  // the company tip before
    QTest::addColumn<QString>("typed");    // "" = cancelled
    QTest::addColumn<int>("cancelAnswer"); // 0: no question expected
    QTest::addColumn<QString>("message");  // "" = none
    QTest::addColumn<QString>("after");
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + "/limit")) << e << "0" << "10000" << 0 << "" << "10000";
        QTest::newRow(qPrintable(e + "/above")) << e << "0" << "10000.01" << 0 << "公司小费金额太大了！" << "0";
        QTest::newRow(qPrintable(e + "/negative")) << e << "20" << "-1" << 0 << "公司小费金额不可以小于零！" << "20";
        QTest::newRow(qPrintable(e + "/no number, none set")) << e << "0" << "abc" << 0 << "" << "0";
        QTest::newRow(qPrintable(e + "/cancel, keep")) << e << "20" << "" << int(box::vbNo) << "" << "20";
        QTest::newRow(qPrintable(e + "/cancel, remove")) << e << "20" << "" << int(box::vbYes) << "" << "0";
    }
}

void tst_SettleWindow::companyTipBox()
{
    QFETCH(QString, engine);
    QFETCH(QString, current);
    QFETCH(QString, typed);
    QFETCH(int, cancelAnswer);
    QFETCH(QString, message);
    QFETCH(QString, after);
    Venue p(engine);
    ScriptedBoxes boxes;
    p.selectTag();
    frmPay w;
    open(w);
    w.LabComXF->setText(current);
    w.ShowSumMoney();
    p.db().exec("INSERT INTO XiaoFei_Company_RecvTemp (UserCode, Computer_Name, PayMentCode, XiaoFei_Money, Exchange_Money)"
                " VALUES (?, ?, ?, 20, 20)",
                {CurUserCode, w.ComputerName, TestVenue::Cash});
    const Money before = Money::parse(w.LabRecvMoney->text());

    boxes.answerText(typed);
    if (cancelAnswer) boxes.answer(cancelAnswer);
    if (!message.isEmpty()) boxes.answer(box::vbOK);
    QTest::keyClick(&w, Qt::Key_F4);
    QCOMPARE(boxes.shown().first().text, QStringLiteral("请输入公司小费的金额："));
    QCOMPARE(boxes.shown().first().defaultText, current);
    if (!message.isEmpty()) QCOMPARE(boxes.last().text, message);
    if (cancelAnswer) QCOMPARE(boxes.last().text, QStringLiteral("是否要取消公司小费的录入？"));
    VERIFY_BOXES(boxes);
    QCOMPARE(w.LabComXF->text(), after);
    QCOMPARE(Money::parse(w.LabRecvMoney->text()) - before, Money::parse(after) - Money::parse(current));
    QCOMPARE(p.count("XiaoFei_Company_RecvTemp"), cancelAnswer == box::vbYes ? 0 : 1);
}

// F5 prints the working bill with the window's company tip to the preview
// and settles nothing; a quote in the remark stops it before anything is written.
void tst_SettleWindow::preBillFromTheToolbar()
{
    QFETCH(QString, engine);
    Venue p(engine);
    ScriptedBoxes boxes;
    p.selectTag();
    frmPay w;
    open(w);
    w.LabComXF->setText(QStringLiteral("15"));
    QTest::keyClick(&w, Qt::Key_F5);
    QCOMPARE(p.previews.size(), 1);
    QVERIFY2(p.previews.first().contains(QStringLiteral("预结单")), qPrintable(p.previews.first()));
    QVERIFY2(p.previews.first().contains(QStringLiteral("公司小费")), qPrintable(p.previews.first()));
    QVERIFY(p.count("RecvTemp") > 0);
    QCOMPARE(p.count("Bills"), 0);
    QVERIFY(!w.BillPaid);

    p.db().exec("DELETE FROM RecvTemp");
    w.text1_10->setText(QStringLiteral("\"VIP\""));
    boxes.answer(box::vbOK);
    QTest::keyClick(&w, Qt::Key_F5);
    QCOMPARE(boxes.last().text, QStringLiteral("备注不能包含有引号"));
    QCOMPARE(p.previews.size(), 1);
    QCOMPARE(p.count("RecvTemp"), 0);
    VERIFY_BOXES(boxes);
}

void tst_SettleWindow::roomStatusAfterTheCommit_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup"); // what room 101 has before
    QTest::addColumn<int>("typeId");
    QTest::addColumn<QString>("endTime");
    QTest::addColumn<int>("rows101"); // status rows of room 101 after
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + "/marked")) << e << "" << 5 << "2024-03-15 16:00:00" << 1;
        QTest::newRow(qPrintable(e + "/no end")) << e << "" << 5 << "" << 1;
        QTest::newRow(qPrintable(e + "/open line")) << e << "open line" << 5 << "" << 0;
        QTest::newRow(qPrintable(e + "/status of the type")) << e << "status 5" << 5 << "" << 1;
        QTest::newRow(qPrintable(e + "/other type")) << e << "status 6" << 5 << "" << 2;
        QTest::newRow(qPrintable(e + "/no type")) << e << "" << 0 << "" << 0;
    }
}

// The settled bill's rooms get the automatic status unless still in use or
// already marked; room 102 is always free.
void tst_SettleWindow::roomStatusAfterTheCommit()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(int, typeId);
    QFETCH(QString, endTime);
    QFETCH(int, rows101);
    Venue p(engine);
    const QString payTime = QStringLiteral("2024-03-15 14:05:00");
    if (setup == QLatin1String("open line")) {
        PricedVenue::Pending l;
        l.house = TestVenue::Room;
        p.v.addPending(l);
    } else if (setup.startsWith(QLatin1String("status"))) {
        p.db().exec("INSERT INTO House_OtherStatus (HouseCode, TypeID, Remark, StartTime, UserCode, ModiTime)"
                    " VALUES (?, ?, 'x', ?, 'sys', ?)",
                    {TestVenue::Room, setup.section(u' ', 1).toInt(), payTime, payTime});
    }
    const int before = int(p.count("House_OtherStatus"));
    const int added = settlement::MarkRoomStatuses(p.db(), TestVenue::Room + "," + TestVenue::OtherRoom + ",", typeId,
                                                   endTime, payTime);
    QCOMPARE(p.count("House_OtherStatus", QStringLiteral("HouseCode='%1'").arg(TestVenue::Room)), qint64(rows101));
    QCOMPARE(p.count("House_OtherStatus"), qint64(before + added));
    if (typeId == 0) {
        QCOMPARE(added, 0);
        return;
    }
    const db::RecordSet r = p.db().query("SELECT TypeID, Remark, StartTime, EndTime, UserCode, ModiTime FROM House_OtherStatus"
                                         " WHERE HouseCode=?",
                                         {TestVenue::OtherRoom});
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.first().toInt("TypeID"), qint64(typeId));
    QCOMPARE(r.first().text("Remark"), QStringLiteral("收银结帐加入"));
    QCOMPARE(r.first().text("StartTime"), payTime);
    QCOMPARE(r.first().isNull("EndTime"), endTime.isEmpty());
    if (!endTime.isEmpty()) QCOMPARE(r.first().text("EndTime"), endTime);
    QCOMPARE(r.first().text("UserCode"), QStringLiteral("sys"));
}

// The guest paid the whole bill in the mini-app: the mobile-payment window
// closes as paid and the checkout settles at once, asking nothing.
void tst_SettleWindow::miniAppPaymentSettlesAtOnce()
{
    QFETCH(QString, engine);
    Venue p(engine);
    ScriptedBoxes boxes;
    p.selectTag();
    p.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName) VALUES ('21', '微信支付')");
    p.db().exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName, Subject, SecretKey) "
                "VALUES ('微信', '21', '商户', '消费', 'k')");
    frmPay w;
    open(w);
    const Money due = w.Get_NowMoney(false);
    mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), [&] {
        p.db().exec("INSERT INTO MobilePay_List (Payway, PayMoney, R_OrderID, R_IsPaid, R_IsFail) VALUES (3, ?, 'W1', 1, 0)",
                    {due.toDb()});
        MobilePayItem item;
        item.ID = qint32(p.db().lastInsertId());
        item.Payway = 3;
        item.PayMoney = due;
        MobilePays = {item};
        MobilePaidFlag = -1;
        MobileRPayMode = QStringLiteral("手机支付");
    });
    w.CmdMobilePay->click();
    mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), {});
    QCOMPARE(p.count("Bills"), 1);
    QVERIFY(w.BillPaid);
    QCOMPARE(p.count("MobilePay_List", "Recv_SourceID IS NOT NULL"), 1);
    QCOMPARE(MobilePaidFlag, 0);
    VERIFY_BOXES(boxes);
}

void tst_SettleWindow::mobilePaymentPaysTheTip_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("miniApp");
    QTest::addColumn<bool>("split");
    for (const QString& e : TestDb::engines()) {
        QTest::newRow(qPrintable(e + "/pay code, then F8")) << e << false << false;
        QTest::newRow(qPrintable(e + "/pay code, then split (F1) and F8")) << e << false << true;
        QTest::newRow(qPrintable(e + "/mini-app, settled at once")) << e << true << false;
    }
}

// A technician's tip of 50 on the tag, and the guest pays by WeChat the
// whole amount the mobile window proposes, tips included: through the
// gateway with a scanned pay code, or in the mini-app. The bill settles; its
// WeChat line is the bill's own amount, the tip is booked once, on WeChat
// too, and nothing is booked on the window's method (cash). Split after the
// payment (F1), the split has nothing left to take and settles alike.
void tst_SettleWindow::mobilePaymentPaysTheTip()
{
    QFETCH(QString, engine);
    QFETCH(bool, miniApp);
    QFETCH(bool, split);
    Venue p(engine);
    ScriptedBoxes boxes;
    PayGateway gateway;
    gateway.options().merchants = {{QStringLiteral("商户"), QStringLiteral("消费"), QStringLiteral("k")}};
    QVERIFY(gateway.listen());
    mobilepay::SaveGatewayEndpoint(p.db(), {gateway.baseAddress(), QStringLiteral("CashierPay")});
    mobilepay::HttpGateway http([]() -> db::Database& { return db::AdoConn(); });
    p.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName) VALUES ('21', '微信支付')");
    p.db().exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName, Subject, SecretKey) "
                "VALUES ('微信', '21', '商户', '消费', 'k')");
    PricedVenue::Pending massage;
    massage.emp = TestVenue::Technician;
    massage.money = QStringLiteral("206");
    p.v.addPending(massage);
    p.db().exec("INSERT INTO XiaoFei_Temp (HandCode, EmpCode, XiaoFei, UserCode) VALUES (?, ?, 50, '101')",
                {TestVenue::HandTag, TestVenue::Technician});
    mainwin::SelectOrders(TestVenue::HandTag, {}, false, Caption);
    for (const db::Row& row : p.v.workingBill()) OrderTempWhere << row.toInt("OrderID");
    p.printSetting(QStringLiteral("2"));
    frmPay w;
    open(w);
    QCOMPARE(w.LabEmpXF->text(), QStringLiteral("50"));
    const Money total = Money::parse(w.LabRecvMoney->text()); // tip included
    QVERIFY(total > m("50"));

    Money proposed;
    mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), [&] {
        proposed = MobilePayMoney;
        mobilepay::frmMobilePay mobile(&w, &http);
        QTimer::singleShot(0, &mobile, [&] {
            if (miniApp) {
                QVERIFY(miniapp::payByPhone(p.db(), PricedVenue::Workstation, QStringLiteral("W1"), true) > 0);
                mobile.TimerWxAPP_Timer();
            } else {
                boxes.answer(box::vbOK); // "支付成功"
                mobile.TxtReadCode->setText(QStringLiteral("134567890123456789"));
                mobile.CmdReadCode_Click();
            }
        });
        mobile.exec();
    });
    const auto unregister = qScopeGuard([] { mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), {}); });
    QTest::keyClick(&w, Qt::Key_F9);
    QCOMPARE(proposed, total);
    QCOMPARE(w.TxtMobilePayMoney->text(), total.toString());
    if (!miniApp) {
        QCOMPARE(boxes.last().text, QStringLiteral("支付成功"));
        QVERIFY(!w.BillPaid);
        QCOMPARE(Money::parse(w.Text4[0]->text()), Money());
        boxes.answer(box::vbYes); // "确认收到:0元, …"
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        if (split) {
            QTest::keyClick(&w, Qt::Key_F1);
            QVERIFY(w.Check2->isChecked());
        }
        QTest::keyClick(&w, Qt::Key_F8);
    }
    VERIFY_BOXES(boxes);
    QVERIFY(w.BillPaid);

    const QVariantList bill{p.db().scalar("SELECT BillID FROM Bills")};
    QCOMPARE(TestDb::rowsOf(p.db(), "SELECT PayMentCode, Cy_Money FROM Bills_Currency WHERE BillID=?", bill),
             QStringList{"21|" + (total - m("50")).toString()});
    QCOMPARE(TestDb::rowsOf(p.db(), "SELECT EmpCode, PayMentCode, XiaoFei FROM XiaoFei WHERE BillID=?", bill),
             QStringList{"08|21|50"});
    QCOMPARE(TestDb::rowsOf(p.db(), "SELECT RecvType, PayMentCode, Cy_Money FROM Other_RecvList WHERE BillID=?", bill),
             QStringList{"技师小费|21|50"});
    QCOMPARE(p.count("MobilePay_List", QStringLiteral("Recv_SourceID=%1").arg(bill.first().toLongLong())), 1);
    QCOMPARE(Money::fromDb(p.db().scalar("SELECT SUM(PayMoney) FROM MobilePay_List")), total);
}

// A room asked for its bill: opening the checkout tells the room the amount.
void tst_SettleWindow::roomAskedForTheBill()
{
    QFETCH(QString, engine);
    Venue p(engine);
    ScriptedBoxes boxes;
    p.selectTag();
    p.db().exec("UPDATE Houses SET ComputerName = 'KZ-1', ControlerCode = '07' WHERE HouseCode = '101'");
    InfoKind = QStringLiteral("上房买单");
    InfoHouseCode = QStringLiteral("101");
    {
        frmPay w;
        open(w);
        w.close();
    }
    InfoKind.clear();
    InfoHouseCode.clear();
    QCOMPARE(p.count("Control_PlayVoice", "ComputerName = 'KZ-1' AND MachineNo = '7' AND PlayList = '47'"), 1);
    VERIFY_BOXES(boxes);
}

void tst_SettleWindow::keptCommit_data()
{
    using namespace keptcommits;
    addColumns();
    addRows({"settlement"}, {Scenario::SettledByReturn, Scenario::NotInByReturn, Scenario::StillAway});
}

void tst_SettleWindow::keptCommit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(int, scenario);
    CommitRelay relay(CommitRelay::testServer());
    Venue p(QStringLiteral("pg"));
    p.selectTag();
    p.printSetting(QStringLiteral("0")); // the receipt to the preview
    relay.share(p.t.info());
    const auto direct = p.t.openAnother();
    frmPay w;
    open(w);
    ScriptedBoxes boxes;
    const keptcommits::KeptOperation op = keptSettlement(w, *direct);
    keptcommits::KeptCommitRun(op, relay, p.t.info(), boxes).run(keptcommits::Scenario(scenario));
    if (QTest::currentTestFailed()) return;
    // Settled once, its receipt once, wherever it came from.
    QVERIFY(w.BillPaid);
    QCOMPARE(p.previews.size(), 1);
}

// The settlement's COMMIT goes unanswered, the server away until the
// cashier stops waiting: told not known, and once the station finds it in,
// it is shown as settled wherever the cashier is. Its checkout window still
// open, the window finishes as after any settlement (its receipt, locked);
// closed, the receipt is printed from the bill and the main window shows
// the bill as its last settled one. LastPay holds it either way, and F8
// afterwards settles nothing, saying so. The receipt follows the cashier's closing of
// the notice that tells it. PostgreSQL only: a SQLite file has no network
// to lose an answer on.
void tst_SettleWindow::settledWhereTheCashierIs_data()
{
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("read"); // the notice read a while, or closed at once
    QTest::newRow("its window still open") << false << true;
    QTest::newRow("its window closed") << true << true;
    QTest::newRow("its window still open, the notice closed at once") << false << false;
    QTest::newRow("its window closed, the notice closed at once") << true << false;
}

void tst_SettleWindow::settledWhereTheCashierIs()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, closed);
    QFETCH(bool, read);
    CommitRelay relay(CommitRelay::testServer());
    Venue p(QStringLiteral("pg"));
    const auto forget = qScopeGuard([] {
        KeptCommits::clear();
        SetSettledMeanwhileHandler({});
        mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), {});
    });
    p.selectTag();
    p.printSetting(QStringLiteral("0")); // the receipt to the preview
    relay.share(p.t.info());
    const auto direct = p.t.openAnother();
    QList<PayResult> mainWindow;
    SetSettledMeanwhileHandler([&](const PayResult& last) { mainWindow << last; });
    frmPay w;
    open(w);
    const Money total = Money::parse(w.LabRecvMoney->text());

    StopWaiting stop;
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    relay.arm(CommitRelay::Fault::AnswerLost, true);
    CommitWaitDisplay* display = setCommitWaitDisplay(&stop);
    QTest::keyClick(&w, Qt::Key_F8);
    setCommitWaitDisplay(display);
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts().last(), CommitUnknownText(settlement::SettleOperation));
    QVERIFY(w.isVisible() && !w.BillPaid);
    QCOMPARE(LastPay.BillID, 0);
    int payWindows = 0;
    mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), [&payWindows] { ++payWindows; });
    if (!closed) {
        // While it is not known, the window takes no payment (the guest may
        // have paid already): the phone's is refused, the earlier one named.
        boxes.clear();
        boxes.answer(box::vbOK);
        display = setCommitWaitDisplay(&stop);
        QTest::keyClick(&w, Qt::Key_F9);
        setCommitWaitDisplay(display);
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.texts(), QStringList{KeptStillUnknownText(KeptCommits::all().last())});
        QCOMPARE(payWindows, 0);
    }
    if (closed) w.close();

    // The station's own settling, once the server is back. The cashier
    // reads its notice first: the receipt's preview, which would cover it,
    // waits for its closing, the bill shown settled meanwhile.
    boxes.clear();
    boxes.holdNotices(read);
    CommitSettler settler(std::chrono::milliseconds(100));
    relay.comeBack();
    p.t.reconnectPausesOver();
    QTRY_VERIFY_WITH_TIMEOUT(!KeptCommits::isOpen(settlement::SettleKind, settlement::WorkingBillSubject(OrderTempWhere)),
                             60000);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts().size(), 1); // the notice that it went in
    const qint64 billId = direct->scalar("SELECT BillID FROM Bills").toLongLong();
    const QString code = direct->scalar("SELECT BillCode FROM Bills").toString();
    QCOMPARE(direct->scalar("SELECT COUNT(*) FROM OrderTemp").toInt(), 0);
    QCOMPARE(qint64(LastPay.BillID), billId);
    QCOMPARE(LastPay.HandCodes, TestVenue::HandTag);
    QCOMPARE(Money::parse(LastPay.RecvMoney), total);
    if (read) {
        QCOMPARE(boxes.noticesHeld(), 1);
        QCOMPARE(p.previews.size(), 0);
        QCOMPARE(mainWindow.size(), closed ? 1 : 0);
        QCOMPARE(w.BillPaid, !closed);
        if (!closed) {
            // Locked at once, only its receipt waiting for the notice:
            // nothing in it pays the bill again, neither a button nor a key.
            QVERIFY(w.isVisible());
            for (QWidget* c : std::initializer_list<QWidget*>{w.tdbgrdItem, w.combo2_1, w.Check2, w.Text4[0], w.Text4[1],
                                                              w.Command1, w.Text6[1], w.CmdRemoteCard, w.CmdMobilePay,
                                                              w.Frame2, w.CmdContract[0], w.CmdSelHMS[0]})
                QVERIFY2(!c->isEnabled(), qPrintable(c->metaObject()->className()));
            for (int i = 2; i <= 6; ++i) QVERIFY2(!w.Buttons[i]->isEnabled(), qPrintable(w.Buttons[i]->text()));
            QVERIFY(w.Buttons[7]->isEnabled()); // 退  出
            const Qt::Key payKeys[] = {Qt::Key_F9, Qt::Key_F12, Qt::Key_F11, Qt::Key_F8};
            for (Qt::Key k : payKeys) {
                boxes.answer(box::vbOK);
                QTest::keyClick(&w, k);
            }
            VERIFY_BOXES(boxes);
            QCOMPARE(boxes.texts().mid(1), QStringList(4, QStringLiteral("本单已结帐，不能重复结帐！")));
            QCOMPARE(payWindows, 0);
            QCOMPARE(boxes.noticesHeld(), 1);
            QCOMPARE(p.previews.size(), 0);
        }
        boxes.closeNotices();
    }
    QCOMPARE(p.previews.size(), 1);
    QVERIFY2(p.previews.first().contains(code), qPrintable(p.previews.first()));
    if (closed) {
        QCOMPARE(mainWindow.size(), 1);
        QCOMPARE(qint64(mainWindow.first().BillID), billId);
        QCOMPARE(mainWindow.first().RecvMoney, LastPay.RecvMoney);
        QVERIFY(!w.BillPaid);
        return;
    }
    QVERIFY(mainWindow.isEmpty()); // the main window learns it as the checkout closes
    QVERIFY(w.BillPaid);
    QCOMPARE(w.model->rowCount(), 0);
    QVERIFY(!w.Text4[0]->isEnabled());
    boxes.clear();
    boxes.answer(box::vbOK);
    QTest::keyClick(&w, Qt::Key_F8);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("本单已结帐，不能重复结帐！")});
    QCOMPARE(direct->scalar("SELECT COUNT(*) FROM Bills").toInt(), 1);
}

// A settlement told not known whose checkout the cashier left: the main
// window's end of that checkout recorded no bill (its Temp_PayOpt row
// gone). Found in, the row becomes what a settled checkout leaves: the
// checkout's cashier and SendTime, the bill, and when it was known. A
// checkout begun at this computer since keeps the row as its own end left
// it (here: closed without a bill, no row). PostgreSQL only: a SQLite file
// has no network to lose an answer on.
void tst_SettleWindow::settledAfterTheCheckoutEnded_data()
{
    QTest::addColumn<bool>("another");
    QTest::newRow("its checkout the last") << false;
    QTest::newRow("another checkout since") << true;
}

void tst_SettleWindow::settledAfterTheCheckoutEnded()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, another);
    CommitRelay relay(CommitRelay::testServer());
    Venue p(QStringLiteral("pg"));
    const auto forget = qScopeGuard([] {
        KeptCommits::clear();
        mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), {});
        LastPayOpt = {};
    });
    p.selectTag();
    p.printSetting(QStringLiteral("0")); // the receipt to the preview
    PricedVenue::Pending drink; // the next guest's
    drink.hand = TestVenue::OtherHandTag;
    p.v.addPending(drink);
    relay.share(p.t.info());
    const auto direct = p.t.openAnother();
    const QString row = QStringLiteral("SELECT UserCode, SendTime, RecvBillID, RecvTime FROM Temp_PayOpt "
                                       "WHERE ComputerName = ?");

    // The main window's pay command opens the checkout; F8 there is told
    // not known, and the cashier leaves the window.
    StopWaiting stop;
    ScriptedBoxes boxes;
    QStringList sendTimes;
    bool settle = true;
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), [&] {
        sendTimes << direct->scalar("SELECT SendTime FROM Temp_PayOpt WHERE ComputerName = ?", {PCName}).toString();
        frmPay w;
        open(w);
        if (settle) {
            boxes.answer(box::vbYes).answer(box::vbOK);
            relay.arm(CommitRelay::Fault::AnswerLost, true);
            CommitWaitDisplay* display = setCommitWaitDisplay(&stop);
            QTest::keyClick(&w, Qt::Key_F8);
            setCommitWaitDisplay(display);
            relay.comeBack();
            p.t.reconnectPausesOver();
        }
        w.close();
    });
    Commands c;
    c.host.LoadOrderTemp();
    c.toolbar.Pay();
    QCOMPARE(relay.fired(), 1);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts().last(), CommitUnknownText(settlement::SettleOperation));
    QCOMPARE(TestDb::rowsOf(*direct, row, {PCName}), QStringList());
    if (another) {
        // The next guest's tag, checked out and left without a bill.
        mainwin::SelectOrders(TestVenue::OtherHandTag, {}, false, Caption);
        c.host.LoadOrderTemp();
        settle = false;
        c.toolbar.Pay();
        QCOMPARE(sendTimes.size(), 2);
    }

    // The station's own settling.
    boxes.clear();
    CommitSettler settler(std::chrono::milliseconds(100));
    QTRY_VERIFY_WITH_TIMEOUT(!KeptCommits::isOpen(settlement::SettleKind, settlement::WorkingBillSubject(OrderTempWhere)),
                             60000);
    VERIFY_BOXES(boxes);
    const qint64 billId = direct->scalar("SELECT BillID FROM Bills").toLongLong();
    QVERIFY(billId > 0);
    const db::RecordSet after = direct->query(row, {PCName});
    if (another) {
        QCOMPARE(after.size(), 0);
        return;
    }
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().text("UserCode"), CurUserCode);
    QCOMPARE(after.first().text("SendTime"), sendTimes.first());
    QCOMPARE(after.first().toInt("RecvBillID"), billId);
    QVERIFY(!after.first().isNull("RecvTime"));
}

// A pay-code order whose answer (paid) is told not known, the server away
// until the cashier stops waiting. Found in once it is back while the
// checkout of that bill is still open, the checkout takes the order as it
// takes a paid answer: through the mobile window when that is still open
// (it closes, the checkout reads the order), else straight into its
// payments; F8 then settles the bill by WeChat. Not in, or found in while
// the checkout is on another bill, nothing is taken. PostgreSQL only: a
// SQLite file has no network to lose an answer on.
void tst_SettleWindow::mobileOrderFoundInReachesTheCheckout_data()
{
    QTest::addColumn<bool>("mobileOpen"); // the mobile window still open when it is found in
    QTest::addColumn<bool>("in");         // the answer's commit went in
    QTest::addColumn<bool>("otherBill");  // the checkout open then is another bill's
    QTest::newRow("mobile window closed") << false << true << false;
    QTest::newRow("mobile window still open") << true << true << false;
    QTest::newRow("not in") << false << false << false;
    QTest::newRow("another bill's checkout") << false << true << true;
}

void tst_SettleWindow::mobileOrderFoundInReachesTheCheckout()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no network to lose an answer on");
    QFETCH(bool, mobileOpen);
    QFETCH(bool, in);
    QFETCH(bool, otherBill);
    CommitRelay relay(CommitRelay::testServer());
    Venue p(QStringLiteral("pg"));
    const auto forget = qScopeGuard([] {
        KeptCommits::clear();
        mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), {});
    });
    PayGateway gateway;
    gateway.options().merchants = {{QStringLiteral("商户"), QStringLiteral("消费"), QStringLiteral("k")}};
    QVERIFY(gateway.listen());
    mobilepay::SaveGatewayEndpoint(p.db(), {gateway.baseAddress(), QStringLiteral("CashierPay")});
    mobilepay::HttpGateway http([]() -> db::Database& { return db::AdoConn(); });
    p.db().exec("INSERT INTO PayMents (PayMentCode, PayMentName) VALUES ('21', '微信支付')");
    p.db().exec("INSERT INTO MobilePay_ClientSet (PayType, PaymentCode, ClientName, Subject, SecretKey) "
                "VALUES ('微信', '21', '商户', '消费', 'k')");
    p.selectTag();
    p.printSetting(QStringLiteral("2")); // no receipt
    PricedVenue::Pending drink; // the next guest's
    drink.hand = TestVenue::OtherHandTag;
    p.v.addPending(drink);
    relay.share(p.t.info());
    const auto direct = p.t.openAnother();
    mobilepay::RegisterMobilePayWindow(); // what an order found in does
    auto w = std::make_unique<frmPay>();
    open(*w);
    const Money total = Money::parse(w->LabRecvMoney->text());

    StopWaiting stop;
    ScriptedBoxes boxes;
    // The mobile window of F9: the order told not known; the server back
    // and the station's settling while it is open, or after the cashier
    // closed it.
    const auto foundIn = [&] {
        relay.comeBack();
        p.t.reconnectPausesOver();
        CommitSettler settler(std::chrono::milliseconds(100));
        const QString order = direct->scalar("SELECT ID FROM MobilePay_List").toString();
        QTRY_VERIFY_WITH_TIMEOUT(!KeptCommits::isOpen(mobilepay::MobilePayKind, order), 60000);
    };
    mainwin::RegisterTaskWindow(QStringLiteral("frmMobilePay"), [&] {
        mobilepay::frmMobilePay mobile(w.get(), &http);
        QTimer::singleShot(0, &mobile, [&] {
            boxes.answer(box::vbOK); // told not known
            relay.arm(in ? CommitRelay::Fault::AnswerLost : CommitRelay::Fault::CommitLost, true);
            CommitWaitDisplay* display = setCommitWaitDisplay(&stop);
            mobile.TxtReadCode->setText(QStringLiteral("134567890123456789"));
            mobile.CmdReadCode_Click();
            setCommitWaitDisplay(display);
            if (mobileOpen) {
                foundIn();
                if (mobile.isVisible()) mobile.close();
            } else {
                mobile.close();
            }
        });
        mobile.exec();
    });
    QTest::keyClick(w.get(), Qt::Key_F9);
    QCOMPARE(relay.fired(), 1);
    QVERIFY2(boxes.texts().value(0).contains(CommitUnknownText(mobilepay::MobilePayOperation)),
             qPrintable(boxes.texts().join(u'\n')));
    if (otherBill) {
        // The server back, the cashier leaves the bill and opens another's
        // checkout before the station settles the order.
        relay.comeBack();
        p.t.reconnectPausesOver();
        w.reset();
        mainwin::ReleaseOrderTemp(db::AdoConn());
        mainwin::SelectOrders(TestVenue::OtherHandTag, {}, false, Caption);
        OrderTempWhere.clear();
        for (const db::Row& row : direct->query("SELECT OrderID FROM OrderTemp ORDER BY OrderID")) OrderTempWhere << row.toInt("OrderID");
        w = std::make_unique<frmPay>();
        open(*w);
    }
    if (!mobileOpen) foundIn();
    if (!in || otherBill) {
        QCOMPARE(w->TxtMobilePayMoney->text(), QStringLiteral("0"));
        QCOMPARE(checkout::GetMobilePayMoney(), Money());
        return;
    }
    // Taken as a paid answer is: the mobile box, and nothing left to pay.
    QCOMPARE(w->TxtMobilePayMoney->text(), total.toString());
    QCOMPARE(Money::parse(w->Text4[0]->text()), Money());
    boxes.clear();
    boxes.answer(box::vbYes); // "确认收到:0元, …"
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_F8);
    VERIFY_BOXES(boxes);
    QVERIFY(w->BillPaid);
    const QVariantList bill{direct->scalar("SELECT BillID FROM Bills")};
    QCOMPARE(TestDb::rowsOf(*direct, "SELECT PayMentCode, Cy_Money FROM Bills_Currency WHERE BillID=?", bill),
             QStringList{"21|" + total.toString()});
    QCOMPARE(direct->scalar("SELECT Recv_SourceID FROM MobilePay_List").toLongLong(), bill.first().toLongLong());
}

QTEST_MAIN(tst_SettleWindow)
#include "tst_settle_window.moc"
