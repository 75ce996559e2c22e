// Return and keypad Enter on each button of the hand tag windows press that
// button, once, and no other: the windows' buttons are no dialog default.
#include "EnterOnButtons.h"
#include "handtags/windows/frmHandCode_Deposit_Add.h"
#include "handtags/windows/frmHandCode_Deposit_Return.h"
#include "handtags/windows/frmHandCode_LR_PIS.h"
#include "handtags/windows/frmHandCode_Leave.h"
#include "handtags/windows/frmHandCode_Message_Add.h"
#include "handtags/windows/frmHandCode_Return.h"
#include "handtags/windows/frmHandCode_Treat_ADD.h"
#include "handtags/windows/frmHandSR_Leave.h"

// Puts a row for each of eight hand tag windows through one shared check, enterMissesInVenue,
// which returns its misses as texts; an empty list passes. The rows carry a WindowMaker instead of
// a window, so the test body knows no window class, and another window joins with its header and
// one more row.
class TestEnterKeysHandtags : public QObject {
    Q_OBJECT
private slots:
    void enterPressesEachButton_data();
    void enterPressesEachButton();
};

void TestEnterKeysHandtags::enterPressesEachButton_data()
{
    // The type has to be the one QFETCH names in the test body; Qt Test stops on a mismatch.
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("frmHandCode_Deposit_Add") << windowOf<handtags::frmHandCode_Deposit_Add>();
    QTest::newRow("frmHandCode_Deposit_Return") << windowOf<handtags::frmHandCode_Deposit_Return>();
    QTest::newRow("frmHandCode_LR_PIS") << windowOf<handtags::frmHandCode_LR_PIS>();
    QTest::newRow("frmHandCode_Leave") << windowOf<handtags::frmHandCode_Leave>();
    QTest::newRow("frmHandCode_Message_Add") << windowOf<handtags::frmHandCode_Message_Add>();
    QTest::newRow("frmHandCode_Return") << windowOf<handtags::frmHandCode_Return>();
    QTest::newRow("frmHandCode_Treat_ADD") << windowOf<handtags::frmHandCode_Treat_ADD>();
    QTest::newRow("frmHandSR_Leave") << windowOf<handtags::frmHandSR_Leave>();
}

void TestEnterKeysHandtags::enterPressesEachButton()
{
    QFETCH(WindowMaker, make);
    const QStringList misses = enterMissesInVenue(make);
    // Joins the misses into the failure message, so one run names all that were reported for the
    // window, not just the first.
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEnterKeysHandtags)
#include "tst_enterkeys_handtags.moc"
