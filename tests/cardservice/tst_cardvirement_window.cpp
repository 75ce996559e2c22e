// The transfer window offscreen: reading both cards, "转出全部余额", a
// transfer emptying the window and a refusal leaving it, and its
// registration by name.
#include "CaughtReceipts.h"
#include "ReversalVenue.h"
#include "ScriptedBoxes.h"
#include "cardservice/CardVirement.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCard_Virement.h"
#include "mainwin/TaskWindows.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace cardservice;

namespace {

// The window with stand-ins for its dialogs: the card dialog returns the
// queued numbers, the password prompt the queued answers.
struct Window {
    frmCard_Virement w;
    QStringList cards, passWords;
    Window()
    {
        w.ReadCard = [this] { return cards.isEmpty() ? QString() : cards.takeFirst(); };
        w.AskPassWord = [this](const QString&) { return passWords.isEmpty() ? QString() : passWords.takeFirst(); };
        w.Affirm = [] { return QString(); };
    }
    QStringList amounts() const { return {w.TxtCardMoney->text(), w.TxtGiftMoney->text(), w.TxtCardJiFen->text()}; }
};

} // namespace

class TestCardVirementWindow : public QObject {
    Q_OBJECT
private slots:
    void opensEmpty();
    void readsCardsAndFillsBalances_data() { ENGINE_DATA(); }
    void readsCardsAndFillsBalances();
    void transferEmptiesTheWindow_data() { ENGINE_DATA(); }
    void transferEmptiesTheWindow();
};

void TestCardVirementWindow::opensEmpty()
{
    RegisterTransferWindow();
    QVERIFY(mainwin::TaskWindowAvailable("frmCard_Virement"));
    Window f;
    f.w.show();
    QCOMPARE(f.w.windowTitle(), QString("贵宾卡转帐"));
    QVERIFY(f.w.LabSourceCard->text().isEmpty());
    QVERIFY(!f.w.CheckALL->isChecked());
    QCOMPARE(f.amounts(), (QStringList{"", "", ""}));
    QCOMPARE(f.w.focusWidget(), static_cast<QWidget*>(f.w.TxtCardMoney));
}

void TestCardVirementWindow::readsCardsAndFillsBalances()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    v.db().exec("UPDATE Cards SET RemainNum = 120, GiftMoney = NULL, JiFen = -5, PassWord = 'pw' WHERE CardNo = ?",
                {v.Card});
    Window f;
    ScriptedBoxes boxes;

    // Ticked before any source card: nothing to fill.
    f.w.CheckALL->setChecked(true);
    f.w.CheckALL_Click();
    QCOMPARE(f.amounts(), (QStringList{"", "", ""}));

    // The source with its password fills the ticked amounts.
    f.cards << v.Card;
    f.passWords << "pw";
    f.w.Command1_Click(0);
    QCOMPARE(f.w.LabSourceCard->text(), v.Card);
    QCOMPARE(f.amounts(), (QStringList{"120", "0", "0"}));

    // The prompt cancelled: the source stays as it was.
    f.w.TxtCardMoney->setText("7");
    f.cards << v.Card;
    f.w.Command1_Click(0);
    QCOMPARE(f.w.LabSourceCard->text(), v.Card);
    QCOMPARE(f.w.TxtCardMoney->text(), QString("7"));

    // The dialog cancelled: no source, the amounts keep their texts.
    f.w.Command1_Click(0);
    QVERIFY(f.w.LabSourceCard->text().isEmpty());
    QCOMPARE(f.amounts(), (QStringList{"7", "0", "0"}));

    // The target read, then cancelled.
    f.cards << v.OtherCard;
    f.w.Command1_Click(1);
    QCOMPARE(f.w.TxtTagCard->text(), v.OtherCard);
    f.w.Command1_Click(1);
    QVERIFY(f.w.TxtTagCard->text().isEmpty());

    // Clearing the tick with a source empties the amounts.
    f.cards << v.OtherCard;
    f.w.Command1_Click(0);
    QCOMPARE(f.amounts(), (QStringList{"500", "0", "0"}));
    f.w.CheckALL->setChecked(false);
    f.w.CheckALL_Click();
    QCOMPARE(f.amounts(), (QStringList{"", "", ""}));
    VERIFY_BOXES(boxes);
}

void TestCardVirementWindow::transferEmptiesTheWindow()
{
    QFETCH(QString, engine);
    ReversalVenue v(engine);
    CaughtReceipts receipts;
    Window f;
    f.w.show();
    f.cards << v.Card << v.OtherCard;
    f.w.Command1_Click(0);
    f.w.Command1_Click(1);
    f.w.CheckALL->setChecked(true);
    f.w.CheckALL_Click();
    QCOMPARE(f.amounts(), (QStringList{"100", "10", "5"}));

    // Refused: everything stays for the cashier to mend.
    f.w.TxtCardJiFen->setText("6");
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);
    f.w.Command2_Click(0);
    QCOMPARE(boxes.last().text, QString("转出卡的积分不足以完成本次操作!"));
    QCOMPARE(f.w.LabSourceCard->text(), v.Card);
    QCOMPARE(f.w.TxtTagCard->text(), v.OtherCard);
    QCOMPARE(f.amounts(), (QStringList{"100", "10", "6"}));

    f.w.TxtCardJiFen->setText("5");
    boxes.answer(box::vbYes).answer(box::vbOK);
    f.w.Command2_Click(0);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().text, QString("操作成功"));
    QVERIFY(f.w.LabSourceCard->text().isEmpty());
    QVERIFY(f.w.TxtTagCard->text().isEmpty());
    QCOMPARE(f.amounts(), (QStringList{"", "", ""}));
    QVERIFY(f.w.CheckALL->isChecked());
    QCOMPARE(receipts.shown.size(), 1);
    QCOMPARE(v.money("RemainNum", v.OtherCard), QString("600"));

    f.w.Command2_Click(1);
    QVERIFY(!f.w.isVisible());
}

QTEST_MAIN(TestCardVirementWindow)
#include "tst_cardvirement_window.moc"
