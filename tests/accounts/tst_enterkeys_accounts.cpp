// Return and keypad Enter on each button of the contract and hotel windows
// press that button, once, and no other: the windows' buttons are no dialog
// default.
#include "EnterOnButtons.h"
#include "accounts/windows/frmContract_Select.h"
#include "accounts/windows/frmHMSHouse_Input.h"

class TestEnterKeysAccounts : public QObject {
    Q_OBJECT
private slots:
    void enterPressesEachButton_data();
    void enterPressesEachButton();
};

void TestEnterKeysAccounts::enterPressesEachButton_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("frmContract_Select") << windowOf<accounts::frmContract_Select>();
    QTest::newRow("frmHMSHouse_Input") << windowOf<accounts::frmHMSHouse_Input>();
}

void TestEnterKeysAccounts::enterPressesEachButton()
{
    QFETCH(WindowMaker, make);
    const QStringList misses = enterMissesInVenue(make);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEnterKeysAccounts)
#include "tst_enterkeys_accounts.moc"
