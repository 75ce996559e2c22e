// The replacement window offscreen: reading the lost card with its password
// and the blank card, a refusal leaving the window, a replacement clearing
// both cards but not the remark, and its registration by name.
#include "CaughtReceipts.h"
#include "ReversalVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardLostReplace.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCard_LostReplace.h"
#include "mainwin/TaskWindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace cardservice;

namespace {

// The window with stand-ins for its dialogs: the card dialog returns the
// queued numbers, the password prompt the queued answers.
struct Window {
    frmCard_LostReplace w;
    QStringList cards, passWords;
    QStringList prompts;
    Window()
    {
        w.ReadCard = [this] { return cards.isEmpty() ? QString() : cards.takeFirst(); };
        w.AskPassWord = [this](const QString& prompt) {
            prompts << prompt;
            return passWords.isEmpty() ? QString() : passWords.takeFirst();
        };
        w.Affirm = [] { return QString(); };
    }
};

} // namespace

class TestCardLostReplaceWindow : public QObject {
    Q_OBJECT
private slots:
    void opensEmpty();
    void readsTheCards_data() { ENGINE_DATA(); }
    void readsTheCards();
    void replacementClearsTheCards_data() { ENGINE_DATA(); }
    void replacementClearsTheCards();
};

void TestCardLostReplaceWindow::opensEmpty()
{
    RegisterReplaceWindow();
    QVERIFY(mainwin::TaskWindowAvailable("frmCard_LostReplace"));
    Window f;
    f.w.show();
    QCOMPARE(f.w.windowTitle(), QString("贵宾卡遗失补卡操作"));
    QVERIFY(f.w.LabSourceCard->text().isEmpty());
    QVERIFY(f.w.LabTagCard->text().isEmpty());
    QCOMPARE(f.w.Command2[0]->text(), QString("确认补卡"));
}

// The lost card's password: asked only when it has one, three tries; a
// cancelled prompt or three wrong answers leave the label as it was, a
// cancelled card dialog empties it. The replacement card is read as is.
void TestCardLostReplaceWindow::readsTheCards()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    v.db().exec("UPDATE Cards SET PassWord = 'Pw' WHERE CardNo = ?", {v.Card});
    Window f;
    ScriptedBoxes boxes;

    f.cards << v.OtherCard;   // no password: no prompt
    f.w.Command1_Click(0);
    QCOMPARE(f.w.LabSourceCard->text(), v.OtherCard);
    QVERIFY(f.prompts.isEmpty());

    f.cards << v.Card;        // prompt cancelled
    f.w.Command1_Click(0);
    QCOMPARE(f.w.LabSourceCard->text(), v.OtherCard);

    f.cards << v.Card;        // three wrong answers (case counts)
    f.passWords << "pw" << "x" << "PW";
    boxes.answer(box::vbOK).answer(box::vbOK).answer(box::vbOK).answer(box::vbOK);
    f.w.Command1_Click(0);
    QCOMPARE(f.w.LabSourceCard->text(), v.OtherCard);
    QCOMPARE(boxes.texts(), (QStringList{"密码错，请重新输入", "密码错，请重新输入", "密码错，请重新输入",
                                         "输入错误已超过三次!"}));

    f.cards << v.Card;        // right on the second try
    f.passWords << "x" << "Pw";
    boxes.answer(box::vbOK);
    f.w.Command1_Click(0);
    QCOMPARE(f.w.LabSourceCard->text(), v.Card);
    QCOMPARE(f.prompts.last(), QString("请输入密码:"));

    f.w.Command1_Click(0);    // the card dialog cancelled
    QVERIFY(f.w.LabSourceCard->text().isEmpty());

    f.cards << "9001";
    f.w.Command1_Click(1);
    QCOMPARE(f.w.LabTagCard->text(), QString("9001"));
    f.w.Command1_Click(1);
    QVERIFY(f.w.LabTagCard->text().isEmpty());
    VERIFY_BOXES(boxes);
}

void TestCardLostReplaceWindow::replacementClearsTheCards()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    cardvenue::addCard(v.db(), "9001", "01", "0", "0", {{"ReplDay", QVariant()}});
    Window f;
    f.w.show();
    f.cards << v.Card << v.OtherCard;
    f.w.Command1_Click(0);
    f.w.Command1_Click(1);
    f.w.TxtRemark->setText("丢失");

    // Refused (an issued card): everything stays.
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    f.w.Command2_Click(0);
    QCOMPARE(boxes.last().text, QString("8002 已经发行，不可以使用！"));
    QCOMPARE(f.w.LabSourceCard->text(), v.Card);
    QCOMPARE(f.w.LabTagCard->text(), v.OtherCard);

    f.cards << "9001";
    f.w.Command1_Click(1);
    boxes.answer(box::vbYes).answer(box::vbOK);
    f.w.Command2_Click(0);
    QCOMPARE(boxes.last().text, QString("操作成功"));
    QVERIFY(f.w.LabSourceCard->text().isEmpty());
    QVERIFY(f.w.LabTagCard->text().isEmpty());
    QCOMPARE(f.w.TxtRemark->text(), QString("丢失"));
    QCOMPARE(receipts.shown.size(), 1);
    QCOMPARE(v.money("RemainNum", "9001"), QString("100"));

    boxes.answer(box::vbOK);
    f.w.Command2_Click(0);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QString("遗失卡号与补卡卡号均不能为空"));

    f.w.Command2_Click(1);
    QVERIFY(!f.w.isVisible());
}

QTEST_MAIN(TestCardLostReplaceWindow)
#include "tst_cardlostreplace_window.moc"
