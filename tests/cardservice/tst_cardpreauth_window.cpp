// The pre-authorisation dialog: a cancelled reading empties the card, Enter
// moves on only from a filled tag, a refusal keeps the dialog open with its
// values, an unknown tag is selected for retyping, the tag takes its stored
// form, and the binding closes the dialog.
#include "PreAuthVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCard_PayAuthorized_Add.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace cardservice;

class TestCardPreAuthWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { RegisterCardServiceWindows(); }
    void dialog();
};

void TestCardPreAuthWindow::dialog()
{
    PreAuthVenue v("sqlite");
    CurUserCode = TestVenue::CashierCode;
    QString reading = v.Card;
    mainwin::RegisterTaskWindow("frmReadCard", [&] { PassValue = reading; });

    frmCard_PayAuthorized_Add w;
    w.AskCardPassWord = v.prompt({v.PassWord, v.PassWord, v.PassWord});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("结帐预授权"));
    QCOMPARE(w.Command2[0]->text(), QString("确 认"));
    QCOMPARE(w.Command2[1]->text(), QString("退 出"));

    w.Command1_Click();
    QCOMPARE(w.LabCardNo->text(), v.Card);
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.TxtHandCode));
    QTest::keyClick(w.TxtHandCode, Qt::Key_Return);   // empty: stays
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.TxtHandCode));

    // The card is checked first: the password, then the missing tag.
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    w.Command2_Click(0);
    QCOMPARE(boxes.texts(), QStringList{"手牌不能为空"});
    QVERIFY(w.isVisible());

    boxes.clear();
    boxes.answer(box::vbOK);
    QTest::keyClicks(w.TxtHandCode, "Z99");
    QTest::keyClick(w.TxtHandCode, Qt::Key_Return);
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(w.Command2[0]));
    w.Command2_Click(0);
    QCOMPARE(boxes.texts(), QStringList{"该手牌号不存在，请重输。"});
    QCOMPARE(w.TxtHandCode->selectedText(), QString("Z99"));

    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    w.TxtHandCode->setText("a01");
    QTest::mouseClick(w.Command2[0], Qt::LeftButton);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, PreAuthDoneText);
    QCOMPARE(w.TxtHandCode->text(), QString("A01"));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(v.rows().size(), 1);
    QCOMPARE(v.prompts, 3);

    // A cancelled reading empties the card; confirming then asks for one.
    frmCard_PayAuthorized_Add again;
    again.LabCardNo->setText(v.Card);
    reading.clear();
    again.Command1_Click();
    QCOMPARE(again.LabCardNo->text(), QString());
    boxes.clear();
    boxes.answer(box::vbOK);
    again.Command2_Click(0);
    QCOMPARE(boxes.texts(), QStringList{"请选择贵宾卡号！"});
    VERIFY_BOXES(boxes);
    mainwin::RegisterTaskWindow("frmReadCard", {});
}

QTEST_MAIN(TestCardPreAuthWindow)
#include "tst_cardpreauth_window.moc"
