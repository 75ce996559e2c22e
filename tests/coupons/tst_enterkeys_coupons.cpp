// Return and keypad Enter on each button of the coupon windows press that
// button, once, and no other: the windows' buttons are no dialog default.
#include "EnterOnButtons.h"
#include "coupons/windows/frmCoupon_Manage.h"
#include "coupons/windows/frmCoupon_Sell.h"
#include "coupons/windows/frmRead_Coupon.h"

class TestEnterKeysCoupons : public QObject {
    Q_OBJECT
private slots:
    void enterPressesEachButton_data();
    void enterPressesEachButton();
};

void TestEnterKeysCoupons::enterPressesEachButton_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("frmCoupon_Manage") << windowOf<coupons::frmCoupon_Manage>();
    QTest::newRow("frmCoupon_Sell") << windowOf<coupons::frmCoupon_Sell>();
    QTest::newRow("frmRead_Coupon") << windowOf<coupons::frmRead_Coupon>();
}

void TestEnterKeysCoupons::enterPressesEachButton()
{
    QFETCH(WindowMaker, make);
    const QStringList misses = enterMissesInVenue(make);
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEnterKeysCoupons)
#include "tst_enterkeys_coupons.moc"
