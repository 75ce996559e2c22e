#include "GroupVenue.h"
#include "groups/GroupPricing.h"

#include <QtTest>

class TestGroupPricing : public QObject {
    Q_OBJECT
private slots:
    void venue_data() { ENGINE_DATA(); }
    void venue();
};

void TestGroupPricing::venue()
{
    QFETCH(QString, engine);
    GroupVenue g(engine);
    g.addLine({.hand = GroupVenue::Tag1, .price = TestVenue::Goods, .num = "2"});
    QCOMPARE(g.amounts(), QStringList{"005|301|2|0|null|0"});
}

QTEST_MAIN(TestGroupPricing)
#include "tst_grouppricing.moc"
