#include "TestDb.h"
#include "TestVenue.h"
#include "groups/GroupQuery.h"
#include "platform/db/Database.h"

#include <QTest>

using namespace groups;

namespace {

const QString Now = QStringLiteral("2026-12-12 12:00:00");

// Booking G1 with tags A01..A03 and booking G2 without tags, over order-
// station lines of every kind: open (clocked off or not, a null clock-off
// mark), held in a working bill, settled under G1 last week, settled under
// G2, too old, of another tag, of an item or a batch that no longer exists.
struct GroupLinesVenue {
    explicit GroupLinesVenue(const QString& engine) : t(engine)
    {
        TestVenue v(db());
        db().exec("INSERT INTO Prices (PriceID, PriceName, Price) VALUES ('P1', '按摩', 100), ('P2', '足浴', 80),"
                  " ('P3', '饮料', 10), ('P4', NULL, 5)");
        db().exec("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, Booking_GuestNum) VALUES"
                  " ('G1', '旅行团', '张导', '2026-12-12 10:00:00', 20), ('G2', '散团', NULL, '2026-12-12 11:00:00', NULL)");
        db().exec("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode) VALUES ('G1', 'A01'), ('G1', 'A02'), ('G1', 'A03')");
        db().exec("INSERT INTO Center_Bills (id, BillCode, BookingNo) VALUES (1, 'B001', 'G1'), (2, 'B002', NULL)");
        //   id src hand   room   emp   item  num    written                dzok order
        line(1, 1, "A01", "101", "08", "P1", "1", "2026-12-12 11:00:00", "1", "0");
        line(2, 1, "a01", "101", "", "P3", "2", "2026-12-12 10:00:00", nullptr, "0");
        line(3, 1, "A02", nullptr, "09", "P1", "1.5", "2026-12-12 09:00:00", "1", "501");   // held
        line(4, 2, "A02", "102", "08", "P1", "1", "2026-12-05 09:00:00", "1", "601");       // settled G1
        line(5, 2, "A03", "102", "08", "P2", "1", "2026-12-11 23:59:59", "0", "0");         // too old
        line(6, 2, "A04", "101", "08", "P1", "1", "2026-12-12 11:00:00", "0", "0");         // not G1's tag
        line(7, 1, "A01", "101", "08", "P9", "1", "2026-12-12 11:00:00", "0", "0");         // no such item
        line(8, 9, "A01", "101", "08", "P1", "1", "2026-12-12 11:00:00", "0", "0");         // no such batch
        line(9, 2, "A03", "102", "08", "P1", "1", "2026-12-10 09:00:00", "1", "602");       // settled G2
        line(10, 2, "A01", "101", "08", "P3", "1", "2026-12-04 09:00:00", "1", "603");      // settled G1
        line(11, 2, "A03", "102", "08", "P2", "1", "2026-12-12 00:00:00", "0", "0");        // 12 hours old
        settled(601, "G1", "2026-12-05 10:00:00");
        settled(602, "G2", "2026-12-10 10:00:00");
        settled(603, "G1", "2026-12-04 10:00:00");
        // The marks a hold and a settlement leave; line 2 keeps an order station's null.
        db().exec("UPDATE Center_Orders SET BillID = CASE WHEN OrderID = 0 THEN 0 WHEN OrderID = 501 THEN -1 ELSE OrderID END "
                  "WHERE ID <> 2");
    }
    db::Database& db() { return t.db(); }

    void line(int id, int source, const char* hand, const char* room, const char* emp, const char* item,
              const char* num, const char* time, const char* dzok, const char* order)
    {
        auto text = [](const char* s) { return s ? QVariant(QString::fromUtf8(s)) : QVariant(); };
        auto number = [](const char* s) { return s ? QVariant(QString::fromLatin1(s).toInt()) : QVariant(); };
        db().exec("INSERT INTO Center_Orders (ID, SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, ModiTime,"
                  " DZOK, OrderID, DZ_Diff_Time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                  {id, source, text(hand), text(room), text(emp), text(item), Money::parse(QString::fromLatin1(num)).toDb(),
                   QString::fromLatin1(time), number(dzok), number(order)});
    }
    void settled(int orderId, const char* booking, const char* time)
    {
        db().exec("INSERT INTO Orders (OrderID, BookingNo, RecvTime, HandCode, PriceId) VALUES (?, ?, ?, 'x', 'P1')",
                  {orderId, QString::fromLatin1(booking), QString::fromLatin1(time)});
    }

    TestDb t;
};

QList<int> idsOf(const db::RecordSet& rows, const LineFilter& keep = {})
{
    QList<int> ids;
    for (const db::Row& r : rows)
        if (!keep || keep(r)) ids << int(r.toInt(QStringLiteral("ID")));
    std::sort(ids.begin(), ids.end());
    return ids;
}

QStringList nodeTexts(const QVector<GroupTreeNode>& nodes)
{
    QStringList texts;
    for (const GroupTreeNode& n : nodes) texts << n.key + u'=' + n.text;
    return texts;
}

const GroupTreeNode& nodeOf(const QVector<GroupTreeNode>& nodes, const QString& key)
{
    for (const GroupTreeNode& n : nodes)
        if (n.key == key) return n;
    qFatal("no node %s", qPrintable(key));
}

} // namespace

class TestGroupQuery : public QObject {
    Q_OBJECT

private slots:
    void orderLines_data() { ENGINE_DATA(); }
    void orderLines();
    void orderTreesFiltersTotals_data() { ENGINE_DATA(); }
    void orderTreesFiltersTotals();
    void settledLines_data() { ENGINE_DATA(); }
    void settledLines();
    void breakdown_data() { ENGINE_DATA(); }
    void breakdown();
    void bookingBox_data() { ENGINE_DATA(); }
    void bookingBox();
};

void TestGroupQuery::orderLines()
{
    QFETCH(QString, engine);
    GroupLinesVenue v(engine);
    // G1: its tags' recent open lines (a held line among them, the lower-case
    // tag too) and its settled lines at any age; not the 13-hour-old line,
    // another tag's, G2's, nor lines of a missing item or batch.
    const db::RecordSet g1 = ReadGroupLines(v.db(), GroupLines::Orders, QStringLiteral("G1"), Now);
    QCOMPARE(idsOf(g1), (QList<int>{1, 2, 3, 4, 10, 11}));
    // G2 has no tags: every recent open line of any tag, and its own settled line.
    QCOMPARE(idsOf(ReadGroupLines(v.db(), GroupLines::Orders, QStringLiteral("G2"), Now)), (QList<int>{1, 2, 3, 6, 9, 11}));

    QHash<int, QString> status;
    for (const db::Row& r : g1)
        status.insert(int(r.toInt(QStringLiteral("ID"))),
                      r.text(QStringLiteral("BillStatus")) + u'|' + r.text(QStringLiteral("BillCode")) + u'|'
                          + r.text(QStringLiteral("PriceName")));
    QCOMPARE(status.value(1), QStringLiteral("下钟|B001|按摩"));
    QCOMPARE(status.value(2), QStringLiteral("|B001|饮料"));
    QCOMPARE(status.value(3), QStringLiteral("结帐|B001|按摩"));
    QCOMPARE(status.value(4), QStringLiteral("结帐|B002|按摩"));
}

void TestGroupQuery::orderTreesFiltersTotals()
{
    QFETCH(QString, engine);
    GroupLinesVenue v(engine);
    const db::RecordSet lines = ReadGroupLines(v.db(), GroupLines::Orders, QStringLiteral("G1"), Now);
    const GroupLines k = GroupLines::Orders;

    // Trees: values compare ignoring case; a null or empty value gets no node
    // but counts in the root's number.
    QCOMPARE(nodeTexts(GroupLinesTree(k, 0, lines)), (QStringList{"root=共有单号:2", "'B001'=B001", "'B002'=B002"}));
    QCOMPARE(nodeTexts(GroupLinesTree(k, 1, lines)), (QStringList{"root=共有手牌:3", "'A01'=A01", "'A02'=A02", "'A03'=A03"}));
    QCOMPARE(nodeTexts(GroupLinesTree(k, 2, lines)), (QStringList{"root=共有房间:3", "'101'=101", "'102'=102"}));
    QCOMPARE(nodeTexts(GroupLinesTree(k, 3, lines)), (QStringList{"root=共有技师:3", "'08'=08", "'09'=09"}));
    QCOMPARE(nodeTexts(GroupLinesTree(k, 4, lines)), (QStringList{"root=共有服务项目:3", "'P1'=按摩", "'P2'=足浴", "'P3'=饮料"}));
    QCOMPARE(nodeTexts(GroupLinesTree(k, 5, lines)),
             (QStringList{"root=所有单状态", "'未下钟'=未下钟", "'已下钟'=已下钟", "'未结帐'=未结帐", "'已结帐'=已结帐"}));

    // Each node's lines and totals; the root: the whole booking.
    struct Case {
        int mode;
        const char* key;
        QList<int> ids;
        const char* totals;
    };
    const QList<Case> cases{
        {1, "root", {1, 2, 3, 4, 10, 11}, "合计钟数： 7.5； 其中已结帐记录： 3单， 钟数： 3.5； 未结帐记录： 3单， 钟数： 4"},
        {1, "'A01'", {1, 2, 10}, "合计钟数： 4； 其中已结帐记录： 1单， 钟数： 1； 未结帐记录： 2单， 钟数： 3"},
        {0, "'B002'", {4, 10, 11}, "合计钟数： 3； 其中已结帐记录： 2单， 钟数： 2； 未结帐记录： 1单， 钟数： 1"},
        {4, "'P1'", {1, 3, 4}, "合计钟数： 3.5； 其中已结帐记录： 2单， 钟数： 2.5； 未结帐记录： 1单， 钟数： 1"},
        // a null clock-off mark is not clocked off: 未下钟 and 已下钟 make up 未结帐
        {5, "'未下钟'", {2, 11}, "合计钟数： 3； 其中已结帐记录： 0单， 钟数： 0； 未结帐记录： 2单， 钟数： 3"},
        {5, "'已下钟'", {1}, "合计钟数： 1； 其中已结帐记录： 0单， 钟数： 0； 未结帐记录： 1单， 钟数： 1"},
        {5, "'未结帐'", {1, 2, 11}, "合计钟数： 4； 其中已结帐记录： 0单， 钟数： 0； 未结帐记录： 3单， 钟数： 4"},
        {5, "'已结帐'", {3, 4, 10}, "合计钟数： 3.5； 其中已结帐记录： 3单， 钟数： 3.5； 未结帐记录： 0单， 钟数： 0"},
    };
    for (const Case& c : cases) {
        const auto nodes = GroupLinesTree(k, c.mode, lines);
        const LineFilter keep = GroupNodeFilter(k, c.mode, nodeOf(nodes, QString::fromUtf8(c.key)));
        QCOMPARE(idsOf(lines, keep), c.ids);
        QCOMPARE(GroupTotalsText(k, lines, keep), QString::fromUtf8(c.totals));
    }
    QCOMPARE(GroupLinesSortText(k, 1), QStringLiteral("HandCode Asc,ModiTime Asc"));
    QCOMPARE(GroupLinesSortText(k, 5), QString());
    QCOMPARE(GroupLinesCaption(k, QStringLiteral("G1"), 1), QStringLiteral("G1团体开单明细查询(手牌)"));
}

void TestGroupQuery::settledLines()
{
    QFETCH(QString, engine);
    GroupLinesVenue v(engine);
    v.db().exec("INSERT INTO Users (UserCode, ChineseName) VALUES ('U9', NULL)");
    auto order = [&](int id, const char* hand, const char* item, const char* num, const char* money, const char* mode,
                     const char* user, const char* recv) {
        auto text = [](const char* s) { return s ? QVariant(QString::fromUtf8(s)) : QVariant(); };
        v.db().exec("INSERT INTO Orders (OrderID, BookingNo, BillCode, HandCode, PriceId, ItemNum, RecvMoney, Group_PayMode,"
                    " RecvUser, RecvTime, OrderTime) VALUES (?, 'G3', 'S1', ?, ?, ?, ?, ?, ?, ?, '2026-12-01 09:00:00')",
                    {id, text(hand), text(item), num ? Money::parse(QString::fromLatin1(num)).toDb() : QVariant(),
                     money ? Money::parse(QString::fromLatin1(money)).toDb() : QVariant(), text(mode), text(user), text(recv)});
    };
    order(701, "A01", "P1", "1", "90", "2", "101", "2026-12-01 10:00:00");   // a week ago: still shown
    order(702, "A02", "P2", "2", "120.5", "1", "U9", "2026-12-01 10:00:00");
    order(703, "A02", "P3", "1", nullptr, "2", "101", nullptr);               // not settled: 锁定
    order(704, "A03", "P9", "1", "50", "2", "101", "2026-12-01 10:00:00");    // no such item
    const GroupLines k = GroupLines::Settled;
    const db::RecordSet lines = ReadGroupLines(v.db(), k, QStringLiteral("G3"), Now);
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT COUNT(*) FROM Orders WHERE BookingNo = 'G3'"), QStringList{"4"});
    QStringList shown;
    for (const db::Row& r : lines) shown << r.text(QStringLiteral("OrderID")) + u'|' + r.text(QStringLiteral("BillStatus"));
    shown.sort();
    QCOMPARE(shown, (QStringList{"701|结帐", "702|结帐", "703|锁定"}));

    QCOMPARE(GroupTotalsText(k, lines), QStringLiteral("合计数量： 4； 收款金额合计：210.5"));
    const auto cashiers = GroupLinesTree(k, 5, lines, CashierNames(v.db()));
    QCOMPARE(nodeTexts(cashiers), (QStringList{"root=共有收款人:2", "'101'=101 王丽娟", "'U9'=U9 "}));
    QCOMPARE(GroupTotalsText(k, lines, GroupNodeFilter(k, 5, nodeOf(cashiers, "'U9'"))),
             QStringLiteral("合计数量： 2； 收款金额合计：120.5"));
    QCOMPARE(GroupLinesSortText(k, 0), QStringLiteral("BillCode Asc,OrderTime Asc"));
    QCOMPARE(GroupLinesSortText(k, 5), QString());

    // Lines without any quantity read 0 and 0, whatever they received.
    v.db().exec("UPDATE Orders SET ItemNum = NULL WHERE BookingNo = 'G3'");
    QCOMPARE(GroupTotalsText(k, ReadGroupLines(v.db(), k, QStringLiteral("G3"), Now)),
             QStringLiteral("合计数量： 0； 收款金额合计：0"));
}

void TestGroupQuery::breakdown()
{
    QFETCH(QString, engine);
    GroupLinesVenue v(engine);
    // P1 and P2 form one price group of G4; P3 has an empty group.
    v.db().exec("INSERT INTO Group_Booking_Price (BookingNo, PriceID, PriceGroup) VALUES ('G4', 'P2', '套餐'), ('G4', 'P1', '套餐'),"
                " ('G4', 'P3', ''), ('G5', 'P3', '套餐')");
    int id = 800;
    auto order = [&](const QString& hand, const QString& item, int num) {
        v.db().exec("INSERT INTO Orders (OrderID, BookingNo, HandCode, PriceId, ItemNum, RecvTime) VALUES (?, 'G4', ?, ?, ?, "
                    "'2026-12-01 10:00:00')",
                    {++id, hand, item, num});
    };
    order("A", "P1", 1);
    order("A", "P2", 1);   // A: the group, 2, under P1
    order("B", "P2", 2);   // B: the group, 2, under P2: not merged with A's
    order("c", "P1", 2);   // C: like A
    order("C", "P3", 1);   // C: P3 alone
    // A tag with 25 distinct items keeps every one.
    for (int i = 0; i < 25; ++i) {
        const QString item = QStringLiteral("X%1").arg(i, 2, 10, QLatin1Char('0'));
        v.db().exec("INSERT INTO Prices (PriceID, PriceName, Price) VALUES (?, ?, 1)", {item, u'品' + item});
        order(QStringLiteral("D"), item, 1);
    }
    const db::RecordSet lines = ReadGroupLines(v.db(), GroupLines::Settled, QStringLiteral("G4"), Now);
    const auto entries = PriceGroupBreakdown(lines, ReadPriceGroups(v.db(), QStringLiteral("G4")));
    QCOMPARE(entries.size(), 3 + 25);
    QString expected = QStringLiteral("项目分组名细:按摩->2(2)  足浴->2(1)  饮料->1(1)  ");
    for (int i = 0; i < 25; ++i) expected += QStringLiteral("品X%1->1(1)  ").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(PriceGroupText(entries), expected);
    QCOMPARE(PriceGroupText({}), QStringLiteral("项目分组名细:"));
}

void TestGroupQuery::bookingBox()
{
    QFETCH(QString, engine);
    GroupLinesVenue v(engine);
    v.db().exec("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, Booking_GuestNum) VALUES"
                " ('G6', NULL, '', '2026-12-13 00:00:00', 3), ('G7', 'x', 'y', '2026-12-13 00:00:01', 3),"
                " ('G8', 'o''k', NULL, '2026-12-12 00:00:00', 1)");
    QStringList texts;
    for (const GroupBookingEntry& e : RecentGroupBookings(v.db(), Now)) texts << e.bookingNo + u'=' + e.text;
    QCOMPARE(texts, (QStringList{"G6=G6 ->  人数:3", "G2=G2 -> 散团 人数:0", "G1=G1 -> 旅行团(张导) 人数:20",
                                 "G8=G8 -> o'k 人数:1"}));
    QCOMPARE(GroupBookingsByNo(v.db(), QStringLiteral("G7")).size(), 1);
    QCOMPARE(GroupBookingsByNo(v.db(), QStringLiteral("G'X")).size(), 0);
}

QTEST_GUILESS_MAIN(TestGroupQuery)
#include "tst_groupquery.moc"
