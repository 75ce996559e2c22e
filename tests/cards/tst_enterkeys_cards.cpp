// Return and keypad Enter on each button of the card windows press that button,
// once, and no other: the windows' buttons are no dialog default.
#include "EnterOnButtons.h"
#include "cards/windows/frmCard_Finger_Edit.h"
#include "cards/windows/frmCard_Input_PassWord.h"
#include "cards/windows/frmCard_ReadMagcard.h"
#include "cards/windows/frmPay_CardPay_Custom.h"
#include "cards/windows/frmQuery_Card.h"
#include "cards/windows/frmRead_Card.h"
#include "cards/windows/frmRead_Card_Info.h"
#include "cards/windows/frmRead_Card_MPhoneCard.h"
#include "cards/windows/frmRecQianKuan.h"

// Runs one table-driven test over the card windows. Each row carries a callable that makes a
// window as a unique_ptr, so the test body owns how the window comes to be built; it hands the
// callable to enterMissesInVenue and passes when the list that comes back is empty. A new card
// window is covered by adding a row, with no change to the body.
class TestEnterKeysCards : public QObject {
    Q_OBJECT
private slots:
    void enterPressesEachButton_data();
    void enterPressesEachButton();
};

void TestEnterKeysCards::enterPressesEachButton_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("frmCard_Finger_Edit") << windowOf<frmCard_Finger_Edit>();
    QTest::newRow("frmCard_Input_PassWord") << windowOf<frmCard_Input_PassWord>();
    QTest::newRow("frmCard_ReadMagcard") << windowOf<frmCard_ReadMagcard>();
    QTest::newRow("frmQuery_Card") << windowOf<cards::frmQuery_Card>();
    QTest::newRow("frmRead_Card") << windowOf<frmRead_Card>();
    QTest::newRow("frmRead_Card_Info") << windowOf<cards::frmRead_Card_Info>();
    QTest::newRow("frmRead_Card_MPhoneCard") << windowOf<frmRead_Card_MPhoneCard>();
    QTest::newRow("frmRecQianKuan") << windowOf<cards::frmRecQianKuan>();
    // The cast to WindowMaker is needed: QTest compares the streamed type with the column's type,
    // and a bare lambda has a type of its own.
    QTest::newRow("frmRead_Card_SelectHouse") << WindowMaker([] {
        return std::unique_ptr<QWidget>(new frmRead_Card_SelectHouse(nullptr));
    });
    // This constructor wants amounts, so the row supplies 100 and two default Money values.
    QTest::newRow("frmPay_CardPay_Custom") << WindowMaker([] {
        return std::unique_ptr<QWidget>(new frmPay_CardPay_Custom(Money::fromInt(100), Money(), Money()));
    });
}

void TestEnterKeysCards::enterPressesEachButton()
{
    QFETCH(WindowMaker, make);
    // Joined into one message, so a failing row names its misses together, not just the first.
    const QStringList misses = enterMissesInVenue(make);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEnterKeysCards)
#include "tst_enterkeys_cards.moc"
