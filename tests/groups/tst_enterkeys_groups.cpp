// Return and keypad Enter on each button of the group windows press that
// button, once, and no other: the windows' buttons are no dialog default.
#include "EnterOnButtons.h"
#include "groups/windows/frmGroup_TCPay.h"
#include "groups/windows/frmGroup_TCSum.h"
#include "groups/windows/frmPaySelect_Group.h"
#include "groups/windows/frmPaySelect_GroupHandCode.h"

class TestEnterKeysGroups : public QObject {
    Q_OBJECT
private slots:
    void enterPressesEachButton_data();
    void enterPressesEachButton();
};

void TestEnterKeysGroups::enterPressesEachButton_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("frmGroup_TCPay") << windowOf<groups::frmGroup_TCPay>();
    QTest::newRow("frmGroup_TCSum") << windowOf<groups::frmGroup_TCSum>();
    QTest::newRow("frmPaySelect_Group") << windowOf<groups::frmPaySelect_Group>();
    QTest::newRow("frmPaySelect_GroupHandCode") << windowOf<groups::frmPaySelect_GroupHandCode>();
}

void TestEnterKeysGroups::enterPressesEachButton()
{
    QFETCH(WindowMaker, make);
    const QStringList misses = enterMissesInVenue(make);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEnterKeysGroups)
#include "tst_enterkeys_groups.moc"
