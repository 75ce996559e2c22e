// Return and keypad Enter on each button of the tip windows press that button,
// once, and no other: the windows' buttons are no dialog default.
#include "EnterOnButtons.h"
#include "checkout/windows/frmPay_CompanyXiaoFei.h"
#include "checkout/windows/frmPay_XiaoFei.h"

class TestEnterKeysCheckout : public QObject {
    Q_OBJECT
private slots:
    void enterPressesEachButton_data();
    void enterPressesEachButton();
};

void TestEnterKeysCheckout::enterPressesEachButton_data()
{
    QTest::addColumn<WindowMaker>("make");
    const checkout::Till till{TestVenue::CashierCode, PricedVenue::Workstation};
    QTest::newRow("frmPay_XiaoFei") << WindowMaker([till] {
        return std::unique_ptr<QWidget>(new frmPay_XiaoFei(db::AdoConn(), till, true));
    });
    QTest::newRow("frmPay_CompanyXiaoFei") << WindowMaker([till] {
        return std::unique_ptr<QWidget>(new frmPay_CompanyXiaoFei(db::AdoConn(), till, Money::fromInt(50)));
    });
}

void TestEnterKeysCheckout::enterPressesEachButton()
{
    QFETCH(WindowMaker, make);
    const QStringList misses = enterMissesInVenue(make);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEnterKeysCheckout)
#include "tst_enterkeys_checkout.moc"
