// The pause window and the paused-cards list: the card read through the
// card-read dialog, a refusal that keeps the window open, the list of paused
// cards with their type names, ending the pause of the selected card, and
// which toolbar buttons read the list again.
#include "PauseVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardPause.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCard_Pause.h"
#include "cardservice/windows/frmCard_Pause_Add.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/grid/windows/DataGrid.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>

using namespace cardservice;

namespace {

QStringList listed(CardListFrame& w)
{
    QStringList cards;
    const int c = w.TDBGrid1->columnIndex("卡号");
    for (int r = 0; r < w.TDBGrid1->rowCount(); ++r) cards << w.TDBGrid1->displayText(c, r);
    return cards;
}

void select(CardListFrame& w, const QString& card)
{
    w.TDBGrid1->setCurrentRow(int(listed(w).indexOf(card)));
}

} // namespace

class TestCardPauseWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { RegisterCardServiceWindows(); }
    void pauseWindow();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void pausedCardsList_data() { ENGINE_DATA(); }
    void pausedCardsList();
    void toolbarQueries();
};

// The card read through the dialog (a cancelled reading keeps the number),
// Enter moving on from filled boxes, a refusal keeping the window open with
// its entries, then the pause closing it.
void TestCardPauseWindow::pauseWindow()
{
    PauseVenue v("sqlite");
    v.set("LostDate = '2025-06-01 00:00:00'", {}, v.OtherCard);
    QString reading;
    mainwin::RegisterTaskWindow("frmReadCard", [&] { PassValue = reading; });

    frmCard_Pause_Add w;
    w.Affirm = [] { return QString(); };
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), PauseCaption);
    QCOMPARE(w.Command1[0]->text(), QString("确 认"));
    QCOMPARE(w.Command1[1]->text(), QString("取 消"));

    w.TxtCardNo->setFocus();
    QTest::keyClick(w.TxtCardNo, Qt::Key_Return);   // empty: stays
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.TxtCardNo));
    w.TxtCardNo->setText(v.OtherCard);
    QTest::keyClick(w.TxtCardNo, Qt::Key_Return);
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.TxtRemark));
    w.CmdRead_Click();                     // closed without a card
    QCOMPARE(w.TxtCardNo->text(), v.OtherCard);

    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.TxtRemark->setText("客人出国");
    w.Command1_Click(0);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QString("该卡已挂失，不可以操作"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.TxtRemark->text(), QString("客人出国"));

    reading = v.Card;
    w.CmdRead_Click();
    QCOMPARE(w.TxtCardNo->text(), v.Card);
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.TxtRemark));
    QTest::keyClick(w.TxtRemark, Qt::Key_Return);
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Command1[0]));

    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    QTest::mouseClick(w.Command1[0], Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, PauseDoneText);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(!w.isVisible());
    QVERIFY(!v.cardValue("PauseTime").isEmpty());
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT Type, CardNo, Remark FROM Card_PauseList"), QStringList{"0|8001|客人出国"});
}

void TestCardPauseWindow::enterPressesFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("button"); // 0: 确 认, 1: 取 消
    QTest::newRow("Return on 确 认") << int(Qt::Key_Return) << int(Qt::NoModifier) << 0;
    QTest::newRow("keypad Enter on 确 认") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0;
    QTest::newRow("Return on 取 消") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
}

// Return and keypad Enter press the focused button, as in every window:
// 确 认 pauses the card and closes, 取 消 closes with nothing written.
void TestCardPauseWindow::enterPressesFocusedButton()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, button);
    PauseVenue v("sqlite");
    frmCard_Pause_Add w;
    w.Affirm = [] { return QString(); };
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.TxtCardNo->setText(v.Card);
    w.TxtRemark->setText("客人出国");
    w.Command1[button]->setFocus();
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Command1[button]));

    ScriptedBoxes boxes;
    if (button == 0) boxes.answer(box::vbYes).answer(box::vbOK);
    QTest::keyClick(w.focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    VERIFY_BOXES(boxes);
    QVERIFY(!w.isVisible());
    if (button == 0) {
        QCOMPARE(boxes.last().text, PauseDoneText);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(TestDb::rowsOf(v.db(), "SELECT CardNo, Remark FROM Card_PauseList"), QStringList{"8001|客人出国"});
    } else {
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QCOMPARE(v.cardValue("PauseTime"), QString());
    }
}

// The paused cards with their type names (a missing type shows its code),
// the pickers' names and range; ending the selected card's pause takes it
// off the list; a pause ended elsewhere meanwhile says so and leaves too.
void TestCardPauseWindow::pausedCardsList()
{
    QFETCH(QString, engine);
    PauseVenue v(engine);
    SaveSystemSetup(v.db(), SetupMain, PauseExtendSetting, "否");
    cardvenue::addCard(v.db(), "8003", "09", "0");
    v.paused("2025-06-01 08:00:00");
    v.paused("2025-06-02 09:30:00", "8003");

    CardListFrame w(PausedCardsMember(v.db(), [] { return QString(); }));
    w.show();
    QCOMPARE(w.windowTitle(), QString("贵宾卡暂停使用"));
    QCOMPARE(w.TDBGrid1->caption(), QString("已暂停使用的贵宾卡列表"));
    QCOMPARE(w.DTPicker1[0]->objectName(), QString("DTP1"));
    QCOMPARE(w.DTPicker1[1]->objectName(), QString("DTP2"));
    QCOMPARE(w.DTPicker1[0]->dateTime().toString("yyyy-MM-dd HH:mm:ss"), QString("2000-01-01 00:00:00"));
    QStringList captions;
    for (QAction* a : w.Toolbar1->actions()) captions << a->text();
    QCOMPARE(captions, (QStringList{"查 询", "暂停使用", "撤消暂停", "变更记录", "退  出"}));
    QCOMPARE(listed(w), (QStringList{"8001", "8003"}));
    const int type = w.TDBGrid1->columnIndex("卡类型");
    QCOMPARE(w.TDBGrid1->displayText(type, 0), QString("金卡"));
    QCOMPARE(w.TDBGrid1->displayText(type, 1), QString("09"));
    QCOMPARE(w.TDBGrid1->displayText(w.TDBGrid1->columnIndex("有效结束日期"), 0), QString("2099-12-31"));

    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answerText("8003").answer(box::vbOK);
    select(w, "8003");
    w.button(3)->trigger();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, ResumeDoneText);
    QCOMPARE(listed(w), QStringList{"8001"});
    QCOMPARE(v.cardValue("PauseTime", "8003"), QString());

    // Ended at another workstation after the list was read.
    v.set("PauseTime = NULL, PauseUser = NULL");
    boxes.clear();
    boxes.answer(box::vbYes).answerText("8001").answer(box::vbOK);
    select(w, "8001");
    w.button(3)->trigger();
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QString("该卡的暂停使用已被撤消，不可以重复操作！"));
    QCOMPARE(listed(w), QStringList());
    QCOMPARE(v.db().scalar("SELECT COUNT(*) FROM Card_PauseList").toInt(), 1);

    // An empty list: nothing happens.
    boxes.clear();
    w.button(3)->trigger();
    VERIFY_BOXES(boxes);
}

// "暂停使用" reads the list again when its window closes, whatever happened
// in it; "变更记录" does not; answering No leaves the list as it was.
void TestCardPauseWindow::toolbarQueries()
{
    PauseVenue v("sqlite");
    v.paused("2025-06-01 08:00:00");
    // Stand-ins that change the paused cards behind the list's back.
    mainwin::RegisterTaskWindow("frmCard_Pause_Add", [&] { v.paused("2025-06-03 10:00:00", v.OtherCard); });
    mainwin::RegisterTaskWindow("frmCard_Pause_List", [&] { v.set("PauseTime = NULL"); });

    CardListFrame w(PausedCardsMember(v.db(), [] { return QString(); }));
    QCOMPARE(listed(w), QStringList{"8001"});
    w.button(2)->trigger();
    QCOMPARE(listed(w), (QStringList{"8001", "8002"}));
    w.button(4)->trigger();
    QCOMPARE(listed(w), (QStringList{"8001", "8002"}));

    ScriptedBoxes boxes;
    boxes.answer(box::vbNo);
    select(w, "8002");
    w.button(3)->trigger();
    VERIFY_BOXES(boxes);
    QCOMPARE(listed(w), (QStringList{"8001", "8002"}));
    w.button(1)->trigger();
    QCOMPARE(listed(w), QStringList{"8002"});
}

QTEST_MAIN(TestCardPauseWindow)
#include "tst_cardpause_window.moc"
