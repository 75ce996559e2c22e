#include "CouponVenue.h"

class tst_CouponSale : public QObject {
    Q_OBJECT
private slots:
    void venue_data() { ENGINE_DATA(); }
    void venue()
    {
        QFETCH(QString, engine);
        CouponVenue c(engine);
        QCOMPARE(c.count("SELECT COUNT(*) FROM Coupons"), 60);
    }
};

QTEST_MAIN(tst_CouponSale)
#include "tst_couponsale.moc"
