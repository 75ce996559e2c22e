#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/MainTimers.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/windows/frmPaySelect.h"
#include "mainwin/windows/KeyTracker.h"
#include "mainwin/windows/PanelWindows.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <memory>

// The commands bound to the real window: typed keys, the toolbar's and the
// menus' actions reach their controllers.
class tst_PayCommands : public QObject {
    Q_OBJECT
private slots:
    void typedKeyAndCommands_data() { ENGINE_DATA(); }
    void typedKeyAndCommands();
    void heldKeysFromKeyEvents();
    void billSettledMeanwhile_data() { ENGINE_DATA(); }
    void billSettledMeanwhile();
};

void tst_PayCommands::heldKeysFromKeyEvents()
{
    mainwin::KeyTracker tracker;
    QLineEdit box;
    box.show();
    QCOMPARE(GetPressKey(), QString());
    QTest::keyPress(&box, Qt::Key_Control);
    QTest::keyPress(&box, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(GetPressKey(), QStringLiteral("Ctrl+S"));
    QTest::keyRelease(&box, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(GetPressKey(), QString());
    QTest::keyRelease(&box, Qt::Key_Control);
    QTest::keyPress(&box, Qt::Key_F5);
    QCOMPARE(GetPressKey(), QStringLiteral("F5"));
}

void tst_PayCommands::typedKeyAndCommands()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    PricedVenue::Pending p;
    v.addPending(p);
    p.price = TestVenue::Massage;
    v.addPending(p);
    ScriptedBoxes boxes;
    std::unique_ptr<frmPaySelect> w(frmPaySelect::create());
    QVERIFY(w);
    w->show();
    QVERIFY(w->timers().Timer1.isActive() && w->timers().Timer2.isActive() && w->timers().Timer3.isActive());

    // Full-width lower case, as an input method types it, then Enter.
    w->Text1->setFocus();
    w->Text1->insert(QStringLiteral("ａ０１"));
    QTest::keyClick(w->Text1, Qt::Key_Return);
    QCOMPARE(w->workingBill().size(), 2);
    QVERIFY(w->Text1->text().isEmpty());

    // Up moves the kind of key, wrapping from 手牌号 to 房间号.
    QTest::keyClick(w->Text1, Qt::Key_Up);
    QVERIFY(w->Option1[0]->isChecked());
    w->Option1[2]->setChecked(true);

    // A menu entry with lines in the working bill is refused.
    boxes.answer(box::vbOK);
    w->menuEntry(QStringLiteral("mnuDeposit"))->trigger();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请将你选择的单全部返回后才可以操作")});

    // Pay through the toolbar: the checkout stand-in settles the bill.
    int opened = 0;
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), [&] {
        ++opened;
        LastPay.HandCodes = QStringLiteral("A01");
        LastPay.RecvMoney = QStringLiteral("108");
        LastPay.BillID = 1;
    });
    w->toolbarButton(QStringLiteral("Pay"))->trigger();
    mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), {});
    QCOMPARE(opened, 1);
    QCOMPARE(w->Label1->text(), QStringLiteral("上次结帐情况--- 金额:108  手牌:A01"));
    QCOMPARE(v.db().scalar("SELECT RecvBillID FROM Temp_PayOpt WHERE ComputerName = ?", {PCName}).toInt(), 1);
    QVERIFY(w->timers().Timer1.isActive() && w->timers().Timer2.isActive() && w->timers().Timer3.isActive());

    if (!qEnvironmentVariableIsEmpty("CASHIER_GRAB")) w->grab().save(qEnvironmentVariable("CASHIER_GRAB"));
    boxes.answer(box::vbYes); // closing asks
    w->close();
    VERIFY_BOXES(boxes);
}

// A bill settled after its checkout window had closed (a settlement told
// not known, found in later): the main window shows it as after a
// checkout, the settled lines gone from its working bill and the bill on
// its last-settled line.
void tst_PayCommands::billSettledMeanwhile()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    PricedVenue::Pending p;
    v.addPending(p);
    ScriptedBoxes boxes;
    std::unique_ptr<frmPaySelect> w(frmPaySelect::create());
    QVERIFY(w);
    mainwin::RegisterPanelWindows(w.get());
    const auto unregister = qScopeGuard([] { SetSettledMeanwhileHandler({}); });
    w->show();
    w->Text1->setFocus();
    w->Text1->insert(QStringLiteral("A01"));
    QTest::keyClick(w->Text1, Qt::Key_Return);
    QCOMPARE(w->workingBill().size(), 1);

    // Its lines settled meanwhile, as the settlement leaves them.
    v.db().exec("DELETE FROM OrderTemp");
    PayResult last;
    last.HandCodes = QStringLiteral("A01");
    last.RecvMoney = QStringLiteral("108");
    last.BillID = 9;
    LastPay.clear();
    ShowSettledMeanwhile(last);
    QVERIFY(w->workingBill().isEmpty());
    QCOMPARE(w->Label1->text(), QStringLiteral("上次结帐情况--- 金额:108  手牌:A01"));
    QCOMPARE(LastPay.BillID, 9);
    if (!qEnvironmentVariableIsEmpty("CASHIER_GRAB")) w->grab().save(qEnvironmentVariable("CASHIER_GRAB"));

    boxes.answer(box::vbYes); // closing asks
    w->close();
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(tst_PayCommands)
#include "tst_paycommands.moc"
