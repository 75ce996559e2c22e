// Return and keypad Enter on each button of the receipt windows press that
// button, once, and no other: the windows' buttons are no dialog default.
#include "EnterOnButtons.h"
#include "receipts/windows/frmBillBack.h"
#include "receipts/windows/frmBillDetail.h"
#include "receipts/windows/frmRptPayRecv.h"

class TestEnterKeysReceipts : public QObject {
    Q_OBJECT
private slots:
    void enterPressesEachButton_data();
    void enterPressesEachButton();
};

void TestEnterKeysReceipts::enterPressesEachButton_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("frmBillBack") << windowOf<frmBillBack>();
    QTest::newRow("frmBillDetail") << windowOf<frmBillDetail>();
    QTest::newRow("frmRptPayRecv") << windowOf<receipts::frmRptPayRecv>();
}

void TestEnterKeysReceipts::enterPressesEachButton()
{
    QFETCH(WindowMaker, make);
    const QStringList misses = enterMissesInVenue(make);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEnterKeysReceipts)
#include "tst_enterkeys_receipts.moc"
