// Return and keypad Enter on each button of the card service windows press that
// button, once, and no other: the windows' buttons are no dialog default.
#include "CardVenue.h"
#include "EnterOnButtons.h"
#include "cardservice/windows/frmCardAC.h"
#include "cardservice/windows/frmCardInMoney.h"
#include "cardservice/windows/frmCard_Boss_Cancel.h"
#include "cardservice/windows/frmCard_Boss_Set.h"
#include "cardservice/windows/frmCard_ItemConvertMoney.h"
#include "cardservice/windows/frmCard_JFExchange.h"
#include "cardservice/windows/frmCard_LostReplace.h"
#include "cardservice/windows/frmCard_ModifyInfo.h"
#include "cardservice/windows/frmCard_PayAuthorized_Add.h"
#include "cardservice/windows/frmCard_QuerySelect.h"
#include "cardservice/windows/frmCard_SetPassWord.h"
#include "cardservice/windows/frmCard_Virement.h"

#include <QLineEdit>
#include <QTableWidget>

// Builds the card service windows through makers held in data rows and hands each maker to
// enterMissesInVenue, which returns the misses it found; a row passes when that list is empty. The
// rows carry makers, not finished windows, so the one window that needs a card on file can insert
// its card and read it as part of being made.
class TestEnterKeysCardservice : public QObject {
    Q_OBJECT
private slots:
    void enterPressesEachButton_data();
    void enterPressesEachButton();
};

void TestEnterKeysCardservice::enterPressesEachButton_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("frmCardAC") << windowOf<cardservice::frmCardAC>();
    QTest::newRow("frmCardInMoney") << windowOf<cardservice::frmCardInMoney>();
    QTest::newRow("frmCard_Boss_Cancel") << windowOf<cardservice::frmCard_Boss_Cancel>();
    QTest::newRow("frmCard_Boss_Set") << windowOf<cardservice::frmCard_Boss_Set>();
    QTest::newRow("frmCard_ItemConvertMoney") << windowOf<cardservice::frmCard_ItemConvertMoney>();
    // A 兑换 button on each of the card's items, made as the card is read.
    QTest::newRow("frmCard_ItemConvertMoney, a card read") << WindowMaker([] {
        // The type, card and item go in before the window reads 8001, because the item's row and
        // its button exist only after that read.
        cardvenue::addCardType(db::AdoConn(), "01", "金卡");
        cardvenue::addCard(db::AdoConn(), "8001", "01", "100");
        cardvenue::addCardItem(db::AdoConn(), "8001", TestVenue::Massage, false, "2", "0");
        auto w = std::make_unique<cardservice::frmCard_ItemConvertMoney>();
        w->Text1->setText(QStringLiteral("8001"));
        w->Command1_Click();
        // Without this stop the row would pass on an empty table and never try an item's button.
        // It is qFatal because QVERIFY returns without a value, which a lambda returning a window
        // can't do.
        if (w->TDBItem->rowCount() != 1) qFatal("the card's item is not listed");
        return std::unique_ptr<QWidget>(std::move(w));
    });
    QTest::newRow("frmCard_JFExchange") << windowOf<cardservice::frmCard_JFExchange>();
    QTest::newRow("frmCard_LostReplace") << windowOf<cardservice::frmCard_LostReplace>();
    QTest::newRow("frmCard_ModifyInfo") << windowOf<cardservice::frmCard_ModifyInfo>();
    QTest::newRow("frmCard_PayAuthorized_Add") << windowOf<cardservice::frmCard_PayAuthorized_Add>();
    QTest::newRow("frmCard_QuerySelect") << windowOf<cardservice::frmCard_QuerySelect>();
    QTest::newRow("frmCard_SetPassWord") << windowOf<cardservice::frmCard_SetPassWord>();
    QTest::newRow("frmCard_Virement") << windowOf<cardservice::frmCard_Virement>();
}

void TestEnterKeysCardservice::enterPressesEachButton()
{
    QFETCH(WindowMaker, make);
    const QStringList misses = enterMissesInVenue(make);
    // The misses are joined into the message, so one failing row names all the buttons that were
    // reported, not just the first.
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEnterKeysCardservice)
#include "tst_enterkeys_cardservice.moc"
