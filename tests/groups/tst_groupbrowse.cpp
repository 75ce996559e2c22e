#include "TestDb.h"
#include "TestVenue.h"
#include "groups/GroupBrowse.h"
#include "groups/GroupOrderSummary.h"
#include "platform/db/Database.h"

#include <QTest>

using namespace groups;

namespace {

// Booking G1 with tags 101 (settled), 102, 103 and 104 (open), their order
// lines, lines settled under another booking, and one item's clock prices.
struct BrowseVenue {
    explicit BrowseVenue(const QString& engine) : t(engine)
    {
        TestVenue v(db());
        db().exec("INSERT INTO Prices (PriceID, PriceName, Price, TcEnable) VALUES ('P1', '按摩', 100, 1), ('P2', '足浴', 80, 0),"
                  " ('P3', '饮料', 10, NULL), ('P5', '按摩', 90, 1), ('P6', '', 1, 1)");
        db().exec("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, Booking_GuestNum) VALUES"
                  " ('G1', '旅行团', '张导', '2026-12-12 10:00:00', 20), ('G2', '空团', NULL, '2026-12-12 11:00:00', NULL)");
        db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode, RecvTime) VALUES ('G1', '101', '2026-12-12 11:00:00'),"
                  " ('G1', '102', NULL), ('G1', '103', NULL), ('G1', '104', NULL), ('G9', '105', NULL)");
        db().exec("INSERT INTO Group_Booking_MultiPrice (BookingNo, PriceID, ItemNum, Guest_Price, Guide_Price) VALUES"
                  " ('G1', 'P2', 2, 150, 140), ('G1', 'P2', 1, 80, 75), ('G1', 'P1', 1, 90, 85)");
        for (const auto& [order, booking] : {std::pair{601, "G1"}, {602, "G9"}, {603, "G1"}})
            db().exec("INSERT INTO Orders (OrderID, BookingNo, RecvTime) VALUES (?, ?, '2026-12-12 11:00:00')",
                      {order, QString::fromLatin1(booking)});
        //   src hand   emp   item num order written
        line(5, "101", "t1", "P1", 1, 601);
        line(5, "101", "", "P3", 2, 601);
        line(6, "101", "t9", "P2", 1, 602);   // settled under G9: not 101's under G1
        line(7, "102", "", "P3", 1, 0);
        line(1, "102", "", "P3", 1, 0, "2026-10-01 09:00:00");   // an open line of any age counts
        line(7, "102", "t3", "P1", 1, 603);  // settled, but 102 is an open tag
        line(7, "104", "t1", "P1", 1, 0);
        line(7, "104", "t2", "P1", 1, 0);
        line(7, "104", "t4", "P2", -1, 0);   // a group summing to 0 is left out
        line(7, "104", "t4", "P2", 1, 0);
        line(7, "104", "", "P5", 1, 0);      // another code of the same name
        line(7, "104", "", "P8", 1, 0);      // no such item: shown nowhere
        // Settled lines carry their bill; open ones none (0, or an order station's null).
        db().exec("UPDATE Center_Orders SET BillID = OrderID WHERE OrderID <> 0");
        db().exec("UPDATE Center_Orders SET BillID = 0 WHERE HandCode = '104' AND EmpCode = 't1'");
    }
    db::Database& db() { return t.db(); }

    void line(int source, const char* hand, const char* emp, const char* item, int num, int order,
              const char* time = "2026-12-12 09:00:00")
    {
        db().exec("INSERT INTO Center_Orders (SourceId, HandCode, EmpCode, PriceId, ItemNum, OrderID, ModiTime) VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {source, QString::fromLatin1(hand), QString::fromLatin1(emp), QString::fromLatin1(item), num, order,
                   QString::fromLatin1(time)});
    }

    QVector<SummaryTag> tags(const QString& booking)
    {
        QVector<SummaryTag> tags;
        for (const db::Row& r : ReadBookingTags(db(), booking))
            tags.append({r.text(QStringLiteral("HandCode")), !r.isNull(QStringLiteral("RecvTime"))});
        return tags;
    }

    TestDb t;
};

QStringList texts(const OrderSummary& s)
{
    QStringList out;
    for (const TagSummary& t : s.tags) out << t.handCode + u'|' + t.technicians + u'|' + t.items;
    return out;
}

} // namespace

class TestGroupBrowse : public QObject {
    Q_OBJECT

private slots:
    void census_data() { ENGINE_DATA(); }
    void census();
    void summaryLimits();
    void browserReads_data() { ENGINE_DATA(); }
    void browserReads();
};

void TestGroupBrowse::census()
{
    QFETCH(QString, engine);
    BrowseVenue v(engine);
    const OrderSummary s = ShowOrderSummary(v.db(), QStringLiteral("G1"), v.tags(QStringLiteral("G1")));
    QCOMPARE(texts(s), (QStringList{"101|t1|按摩(1)，饮料(2)", "102||饮料(2)", "103||", "104|t1,t2|按摩(2)，按摩(1)"}));
    // 102 has lines but no technician: it counts among those without orders.
    QCOMPARE(s.census, QStringLiteral("手牌明细 --> 已开单数：2(其中  已结帐数：1  未结帐数：1)，  未开单数：2"
                                      "\r\n 开单明细 --> 按摩(4) 饮料(4) "));

    // A booking without tags shows nothing; one whose tags have no lines
    // shows the census line alone.
    QCOMPARE(ShowOrderSummary(v.db(), QStringLiteral("G2"), v.tags(QStringLiteral("G2"))).census, QString());
    v.db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode) VALUES ('G2', '201'), ('G2', '202')");
    QCOMPARE(ShowOrderSummary(v.db(), QStringLiteral("G2"), v.tags(QStringLiteral("G2"))).census,
             QStringLiteral("手牌明细 --> 已开单数：0(其中  已结帐数：0  未结帐数：0)，  未开单数：2"));
}

void TestGroupBrowse::summaryLimits()
{
    // One tag with 12 distinct items lists the first 11; 33 names reaching
    // the census (11 + 11 + 11) give it the first 31.
    SummaryLines lines;
    QVector<SummaryTag> tags{{QStringLiteral("T1"), false}, {QStringLiteral("T2"), false}, {QStringLiteral("T3"), false}};
    for (int i = 0; i < 34; ++i) {
        const QString item = QStringLiteral("I%1").arg(i, 2, 10, QLatin1Char('0'));
        lines.names.insert(item.toLower(), u'N' + item);
        const QString tag = i < 12 ? QStringLiteral("T1") : i < 23 ? QStringLiteral("T2") : QStringLiteral("T3");
        lines.open.append({tag, QStringLiteral("e"), item, Money::fromInt(1)});
    }
    const OrderSummary s = ComputeOrderSummary(tags, lines);
    QCOMPARE(s.tags.at(0).items.count(u'('), 11);
    QVERIFY(!s.tags.at(0).items.contains(QStringLiteral("NI11")));
    const QString census = s.census.mid(s.census.indexOf(QStringLiteral("开单明细")));
    QCOMPARE(census.count(u'('), 31);
    QVERIFY(census.contains(QStringLiteral("NI31(1)")));
    QVERIFY(!census.contains(QStringLiteral("NI32")));
}

void TestGroupBrowse::browserReads()
{
    QFETCH(QString, engine);
    BrowseVenue v(engine);
    QStringList list;
    for (const BookingListLine& l : BookingListLines(v.db(), QStringLiteral("2026-12-12 12:00:00"))) list << l.key + u'=' + l.text;
    QCOMPARE(list, (QStringList{"root=   ---------预约团体列表---------", "'G2'=G2 -> 空团 人数:0", "'G1'=G1 -> 旅行团(张导) 人数:20"}));
    QCOMPARE(BookingNoOfKey(QStringLiteral("'G1'")), QStringLiteral("G1"));
    QCOMPARE(BookingNoOfKey(QStringLiteral("root")), QString());

    QVERIFY(!ReadBookingCard(v.db(), QStringLiteral("G'1")));
    QCOMPARE(ReadBookingCard(v.db(), QStringLiteral("G1"))->text(QStringLiteral("GuideName")), QStringLiteral("张导"));
    QCOMPARE(ReadBookingTags(v.db(), QStringLiteral("G1")).size(), 4);
    // Only items that earn commission and have a name are shown by name.
    QStringList named;
    for (const auto& [id, name] : BookingItemNames(v.db()))
        if (id.startsWith(u'P')) named << id + u'=' + name;
    QCOMPARE(named, (QStringList{"P1=按摩", "P5=按摩"}));
    // Clock prices by the stored item, by clock count.
    QStringList prices;
    for (const db::Row& r : ReadBookingClockPrices(v.db(), QStringLiteral("G1"), QStringLiteral("P2")))
        prices << r.money(QStringLiteral("ItemNum")).toString() + u'=' + r.money(QStringLiteral("Guest_Price")).toString();
    QCOMPARE(prices, (QStringList{"1=80", "2=150"}));
}

QTEST_GUILESS_MAIN(TestGroupBrowse)
#include "tst_groupbrowse.moc"
