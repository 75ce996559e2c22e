/*
 * Tests the order query from the operator's input to the text of the totals line. Input becomes
 * one FROM/WHERE clause, and that clause feeds the grid rows, the grouping tree and the totals, so
 * the tests mostly check that these three agree. Most of the database tests build an OrderDay,
 * whose seven lines inside the window are small enough to name the expected IDs outright. A tree
 * node is turned into a row filter for the fetched lines and an SQL condition for the totals, and
 * both must pick the same lines. Refusals for quotes and for too old a start time are tested apart
 * from the clause.
 */
#include "TestDb.h"
#include "TestVenue.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "receipts/queries/OrderQuery.h"

#include <QSet>
#include <QTest>

using namespace receipts;

namespace {

const QDateTime From = QDateTime::fromString(QStringLiteral("2026-12-10 08:00:00"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
const QDateTime To = QDateTime::fromString(QStringLiteral("2026-12-11 07:59:59"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));

using Ids = QList<int>;

// Order-station lines of one business day over items with and without a
// department and a type, one item deleted from the price list, and every
// status: open, clocked off, held in a working bill, settled. Nulls stand
// where order stations leave columns empty. Two lines lie just outside the
// time window.
struct OrderDay {
    // Builds the fixture in dependency order: the database, the venue's price list, then the order
    // lines. The expected IDs, counts and sums in the tests below are worked out by hand from
    // these rows, so changing one value here usually means changing several expectations.
    explicit OrderDay(const QString& engine) : t(engine)
    {
        // Comes before any data is written; the query functions under test are called without a
        // database handle.
        t.share();
        TestVenue v(db());
        // Updates rows that TestVenue has just inserted. Without them an UPDATE would match
        // nothing and raise no error, and the failure would only show later as wrong departments.
        db().exec("UPDATE Prices SET Depart_Name = 'A区', PriceType = '1' WHERE PriceID = ?", {TestVenue::Ticket});
        db().exec("UPDATE Prices SET Depart_Name = 'B区', PriceType = '2' WHERE PriceID = ?", {TestVenue::Goods});
        db().exec("UPDATE Prices SET Depart_Name = 'C区', PriceType = '7' WHERE PriceID = ?", {TestVenue::Massage});
        // One item has NULL and the other an empty string for department and type. The tree must
        // put both under the same "without" node, while the department condition and the row
        // columns still tell them apart.
        db().exec("INSERT INTO Prices (PriceID, PriceName, Depart_Name, PriceType, Price) VALUES"
                  " ('401', '擦鞋', NULL, NULL, 5), ('402', '毛巾', '', '', 2)");
        // Type 7, used by the massage item, is left out on purpose so that a type without a name
        // gets tested.
        db().exec("INSERT INTO PricesType (PriceType, PriceTypeName) VALUES (1, '洗浴'), (2, '饮品'), (3, NULL)");
        // Kind 0 has no row here although four lines in the window use it; the tree is still
        // expected to give it a text.
        db().exec("INSERT INTO TimeKind (TimeType, TimeName) VALUES (1, '轮钟'), (2, '点钟')");

        //    id src hand    room   emp    item   num    kind   time                   dzok   order  bill   user
        line(1, 1, "A01", "101", "08", "101", "1.5", "1", "2026-12-10 08:00:00", "1", "0", "0", "301");
        line(2, 1, "a01", "101", "", "001", "1", "0", "2026-12-10 09:00:00", "0", "0", "0", "301");
        // BillID -1 marks a line held in a working bill. It counts as locked and also as not
        // settled, since only a BillID above 0 means settled.
        line(3, 2, "A02", "102", "", "301", "2", "0", "2026-12-10 10:00:00", nullptr, "55", "-1", "101");
        // The only settled line. Its DZOK is 1 as well, which shows that settlement outranks
        // clocking off: the status is 结帐, and the line is absent from the 已下钟 node.
        line(4, 2, "A02", "102", "08", "101", "1", "2", "2026-12-10 11:00:00", "1", "56", "7", "101");
        // Item 999 is in no price list, so a join that dropped unmatched items would lose this
        // line. Room, technician, clock kind and bill are NULL too.
        line(5, 3, "A03", nullptr, nullptr, "999", "1", nullptr, "2026-12-10 12:00:00", "0", "0", nullptr, "101");
        line(6, 3, nullptr, "909", "", "401", "3", "0", "2026-12-11 07:59:59", nullptr, nullptr, "0", "301");
        line(7, 4, "", "101", "", "402", "1", "0", "2026-12-10 13:00:00", "0", "0", "0", nullptr);
        line(8, 9, "A05", "101", "08", "001", "1", "0", "2026-12-10 07:59:59", "0", "0", "0", "301");
        line(9, 9, "A05", "101", "08", "001", "1", "0", "2026-12-11 08:00:00", "0", "0", "0", "301");
    }
    db::Database& db() { return t.db(); }

    // Inserts one order line. A nullptr argument is stored as NULL and "" as an empty string, a
    // difference many expectations rest on. The quantity goes through Money so that 1.5 is stored
    // in the form the program itself writes.
    void line(int id, int source, const char* hand, const char* room, const char* emp, const char* item,
              const char* num, const char* kind, const char* time, const char* dzok, const char* order,
              const char* bill, const char* user)
    {
        auto text = [](const char* s) { return s ? QVariant(QString::fromUtf8(s)) : QVariant(); };
        // For numeric columns only nullptr gives NULL; an empty or unreadable text would turn into
        // 0.
        auto number = [](const char* s) { return s ? QVariant(QString::fromLatin1(s).toInt()) : QVariant(); };
        db().exec("INSERT INTO Center_Orders (ID, SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, WorkSele,"
                  " ModiTime, DZOK, OrderID, BillID, UserCode, DZ_Diff_Time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                  {id, source, text(hand), text(room), text(emp), text(item), Money::parse(QString::fromLatin1(num)).toDb(),
                   number(kind), QString::fromLatin1(time), number(dzok), number(order), number(bill), text(user)});
    }

    // The unrestricted query for the whole business day. Tests start from it and narrow single
    // fields. The grouping set here must match the one later handed to LoadOrderTree and
    // SelectOrderNode.
    static OrderQueryInput day(int grouping = GroupHandCode)
    {
        OrderQueryInput in;
        in.from = From;
        in.to = To;
        in.room = QStringLiteral("(全部)");
        in.groupIndex = grouping;
        return in;
    }

    TestDb t;
};

// Collects the IDs of the rows that pass the filter, or of every row when the filter is empty.
// Sorting makes the comparison independent of row order, but duplicates stay in, so a join that
// returned a line twice would fail the test.
Ids idsOf(const db::RecordSet& rows, const std::function<bool(const db::Row&)>& keep = {})
{
    Ids ids;
    for (const db::Row& r : rows)
        if (!keep || keep(r)) ids << int(r.toInt(QStringLiteral("ID")));
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// Qt Test calls each slot once per row of its _data function. Slots that need a database create
// their own TestDb for each row, so settings saved by one row are not counted on by another.
class TestOrderQuery : public QObject {
    Q_OBJECT

private slots:
    void quoteRefusals_data();
    void quoteRefusals();
    void hourLimit_data();
    void hourLimit();
    // Supplies the "engine" column that the slot fetches, so the test body is repeated per
    // database engine.
    void hourLimitSetting_data() { ENGINE_DATA(); }
    void hourLimitSetting();
    void conditions_data();
    void conditions();
    void rowColumns_data() { ENGINE_DATA(); }
    void rowColumns();
    void tree_data();
    void tree();
    void emptyResultTree_data() { ENGINE_DATA(); }
    void emptyResultTree();
    void nodeFiltersAgreeWithTotals_data() { ENGINE_DATA(); }
    void nodeFiltersAgreeWithTotals();
    void nodeSelections_data();
    void nodeSelections();
    void totalsLine_data() { ENGINE_DATA(); }
    void totalsLine();
};

// Either kind of quote is refused, and the fields are checked in the order tag, technician, room.
// Only the first offending field is reported, which the last two rows prove by putting quotes in
// several fields at once.
void TestOrderQuery::quoteRefusals_data()
{
    QTest::addColumn<QString>("hand");
    QTest::addColumn<QString>("emp");
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << " A01 " << "08" << "(全部)" << "";
    QTest::newRow("apostrophe in tag") << "A'01" << "" << "" << "手牌不可以包括有引号";
    QTest::newRow("double quote in technician") << "" << "0\"8" << "" << "技师不可以包括有引号";
    QTest::newRow("room") << "" << "" << "1'01" << "房间不可以包括有引号";
    QTest::newRow("tag and technician: only the tag") << "A\"1" << "0'8" << "1'01" << "手牌不可以包括有引号";
    QTest::newRow("technician and room: only the technician") << "A01" << "0'8" << "1'01" << "技师不可以包括有引号";
}

void TestOrderQuery::quoteRefusals()
{
    QFETCH(QString, hand);
    QFETCH(QString, emp);
    QFETCH(QString, room);
    QFETCH(QString, message);
    OrderQueryInput in;
    in.hand = hand;
    in.emp = emp;
    in.room = room;
    QCOMPARE(OrderQuoteRefusal(in), message);
}

// The limit is given in hours and may have a fraction: 1.5 hours are 5400 seconds, so 5401 seconds
// back is refused and 5399 is allowed. Reaching the limit exactly already counts as beyond it.
// Zero or a negative number means no limit.
void TestOrderQuery::hourLimit_data()
{
    QTest::addColumn<int>("secondsBack");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<bool>("refused");
    QTest::newRow("no limit, a year back") << 365 * 86400 << "0" << false;
    QTest::newRow("negative limit") << 365 * 86400 << "-5" << false;
    QTest::newRow("24 h, exactly at the limit") << 24 * 3600 << "24" << true;
    QTest::newRow("24 h, a second inside") << 24 * 3600 - 1 << "24" << false;
    QTest::newRow("1.5 h, a second beyond") << 5401 << "1.5" << true;
    QTest::newRow("1.5 h, a second inside") << 5399 << "1.5" << false;
}

void TestOrderQuery::hourLimit()
{
    QFETCH(int, secondsBack);
    QFETCH(QString, hours);
    QFETCH(bool, refused);
    // A fixed "now" is passed in, which makes the one-second boundary cases independent of the
    // clock.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-12 15:00:00"), Qt::ISODate);
    QCOMPARE(OrderFromBeyondLimit(now.addSecs(-secondsBack), now, Money::parse(hours)), refused);
}

// Same rule as above, but with the limit read from the system setup and the age measured against
// the current time instead of a passed value.
void TestOrderQuery::hourLimitSetting()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    const QString sub = QStringLiteral("在综合查单中,只允许查询所设置小时数内的单据");
    // Takes the time from the database rather than from this machine. The first 19 characters are
    // exactly yyyy-MM-dd HH:mm:ss; a fraction of a second after them would make the parse fail.
    const QDateTime server = QDateTime::fromString(
        t.db().scalar("SELECT GETDATE()").toString().left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    // Unset: created with its default and remark, no limit.
    QCOMPARE(OrderHourRefusal(server.addYears(-1)), QString());
    // Must follow the first refusal check, because that call is what creates the missing setting.
    const db::RecordSet row = t.db().query("SELECT Item_Value, Item_Remark FROM System_Setup WHERE Sub_Item = ?", {sub});
    QCOMPARE(row.size(), 1);
    QCOMPARE(row.first().text("Item_Value"), QStringLiteral("0"));
    QCOMPARE(row.first().text("Item_Remark"), QStringLiteral("为小时数,设为零时即可以查询任何时间的单"));

    // The value may carry blanks and a unit: " 24小时" has to be read as 24, and the message shows
    // the bare number.
    SaveSystemSetup(QStringLiteral("收银"), sub, QStringLiteral(" 24小时"));
    // Exactly 24 hours back is refused, and time passing since the server time was read only makes
    // the start older, so this cannot flicker. The next check keeps an hour's distance from the
    // limit for the same reason.
    QCOMPARE(OrderHourRefusal(server.addSecs(-24 * 3600)), QStringLiteral("无权限查询该时间段的单，只允行查询 24 小时内的单"));
    QCOMPARE(OrderHourRefusal(server.addSecs(-23 * 3600)), QString());
}

// Uses "*" and -1 as markers for "not restricted", because an empty department and clock kind 0
// are real values to search for.
void TestOrderQuery::conditions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("hand");
    QTest::addColumn<QString>("emp");
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("depart");   // "*": (全部)
    QTest::addColumn<QString>("item");     // "*": (全部)
    QTest::addColumn<int>("kind");         // -1: (全部)
    QTest::addColumn<Ids>("ids");
    for (const QString& e : TestDb::engines()) {
        // Both ends of the time window count; the deleted item's line is found.
        TestDb::newRow(e, "everything") << "" << "" << "(全部)" << "*" << "*" << -1 << Ids{1, 2, 3, 4, 5, 6, 7};
        TestDb::newRow(e, "tag with blanks, any letter case") << " A01 " << "" << "(全部)" << "*" << "*" << -1 << Ids{1, 2};
        // A tag of nothing but blanks is trimmed to empty and then restricts nothing.
        TestDb::newRow(e, "tag of blanks") << "   " << "" << "(全部)" << "*" << "*" << -1 << Ids{1, 2, 3, 4, 5, 6, 7};
        TestDb::newRow(e, "empty room") << "" << "" << "" << "*" << "*" << -1 << Ids{1, 2, 3, 4, 5, 6, 7};
        TestDb::newRow(e, "room chosen") << "" << "" << "101" << "*" << "*" << -1 << Ids{1, 2, 7};
        // The trailing blank must be trimmed as well, otherwise "909 " need not match the stored
        // room.
        TestDb::newRow(e, "room typed, not in the list") << "" << "" << "909 " << "*" << "*" << -1 << Ids{6};
        TestDb::newRow(e, "department") << "" << "" << "(全部)" << "B区" << "*" << -1 << Ids{3};
        TestDb::newRow(e, "empty department") << "" << "" << "(全部)" << "" << "*" << -1 << Ids{7};
        TestDb::newRow(e, "item") << "" << "" << "(全部)" << "*" << TestVenue::Massage << -1 << Ids{1, 4};
        TestDb::newRow(e, "clock kind") << "" << "" << "(全部)" << "*" << "*" << 2 << Ids{4};
        TestDb::newRow(e, "clock kind 0") << "" << "" << "(全部)" << "*" << "*" << 0 << Ids{2, 3, 6, 7};
        TestDb::newRow(e, "technician") << "" << " 08" << "(全部)" << "*" << "*" << -1 << Ids{1, 4};
        TestDb::newRow(e, "room and technician") << "" << "08" << "102" << "*" << "*" << -1 << Ids{4};
        // The conditions are combined with AND: tag A02 appears only in room 102, so asking for
        // room 101 leaves nothing.
        TestDb::newRow(e, "tag and room apart") << "A02" << "" << "101" << "*" << "*" << -1 << Ids{};
    }
}

void TestOrderQuery::conditions()
{
    QFETCH(QString, engine);
    QFETCH(QString, hand);
    QFETCH(QString, emp);
    QFETCH(QString, room);
    QFETCH(QString, depart);
    QFETCH(QString, item);
    QFETCH(int, kind);
    QFETCH(Ids, ids);
    OrderDay d(engine);
    OrderQueryInput in = OrderDay::day();
    in.hand = hand;
    in.emp = emp;
    in.room = room;
    // A marker leaves the field at its default, which restricts nothing; assigning an empty
    // department does restrict.
    if (depart != u"*") in.depart = depart;
    if (item != u"*") in.priceId = item;
    if (kind >= 0) in.timeType = kind;
    const SqlClause fw = BuildOrderFromWhere(in);
    QVERIFY(!fw.sql.contains(u'\''));   // every value is bound
    QCOMPARE(idsOf(ReadOrders(fw)), ids);
}

// Checks the columns the query derives or joins in, looked up by ID so that row order does not
// matter.
void TestOrderQuery::rowColumns()
{
    QFETCH(QString, engine);
    OrderDay d(engine);
    const db::RecordSet rows = ReadOrders(BuildOrderFromWhere(OrderDay::day()));
    QHash<int, db::Row> byId;
    for (const db::Row& r : rows) byId.insert(int(r.toInt("ID")), r);
    // id → status, department, type, item name
    const QList<std::tuple<int, QString, QString, QString, QString>> expected{
        {1, "下钟", "C区", "7", "中式足疗"}, {2, "", "A区", "1", "浴资"}, {3, "锁定", "B区", "2", "可乐"},
        {4, "结帐", "C区", "7", "中式足疗"}, {5, "", "", "0", ""}, {6, "", "", "0", "擦鞋"}, {7, "", "", "", "毛巾"}};
    for (const auto& [id, status, depart, type, name] : expected) {
        const db::Row& r = byId.value(id);
        QCOMPARE(r.text("BillStatus"), status);
        QCOMPARE(r.text("Depart_Name"), depart);
        QCOMPARE(r.text("PriceType"), type);
        QCOMPARE(r.text("PriceName"), name);
    }
    // text() gives an empty string for NULL too, so the comparison above cannot tell whether the
    // status is really NULL.
    QVERIFY(byId.value(5).isNull("BillStatus"));
    QCOMPARE(byId.value(1).money("ItemNum"), Money::parse("1.5"));
}

// The number in the root's text counts groups, not lines. Keys of group nodes are the value in
// single quotes; items below a department or type have P_ and the item number, and no image.
void TestOrderQuery::tree_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("grouping");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QStringList>("nodes");   // "text|key|image" of the root's children in order
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "单号") << 0 << "共有单号:4" << QStringList{"1|'1'|ok", "2|'2'|ok", "3|'3'|ok", "4|'4'|ok"};
        // Null and empty tags share one node; "a01" and "A01" are one tag.
        TestDb::newRow(e, "手牌") << 1 << "共有手牌:4" << QStringList{"|''|ok", "A01|'A01'|ok", "A02|'A02'|ok", "A03|'A03'|ok"};
        TestDb::newRow(e, "房间") << 2 << "共有房间:4" << QStringList{"|''|ok", "101|'101'|ok", "102|'102'|ok", "909|'909'|ok"};
        TestDb::newRow(e, "技师") << 3 << "共有技师:2" << QStringList{"|''|ok", "08|'08'|ok"};
        TestDb::newRow(e, "服务项目") << 4 << "共有服务项目:6"
                                   << QStringList{"浴资|'001'|ok", "中式足疗|'101'|ok", "可乐|'301'|ok", "擦鞋|'401'|ok",
                                                  "毛巾|'402'|ok", "|'999'|ok"};
        // Four counts the departments including the empty one; the six items beneath them are not
        // added. Each group is followed directly by its items, and items 401 (NULL), 402 (empty)
        // and 999 (deleted) share the group without a department.
        TestDb::newRow(e, "服务项目(部门)") << 5 << "共有服务项目(部门):4"
                                        << QStringList{"无部门项目|''|lt", "擦鞋|P_401|", "毛巾|P_402|", "|P_999|",
                                                       "A区|'A区'|lt", "浴资|P_001|", "B区|'B区'|lt", "可乐|P_301|",
                                                       "C区|'C区'|lt", "中式足疗|P_101|"};
        // Type 7 has no PricesType row: a node without text.
        TestDb::newRow(e, "服务项目(类别)") << 6 << "共有服务项目(类别):4"
                                        << QStringList{"无类别项目|''|lt", "擦鞋|P_401|", "毛巾|P_402|", "|P_999|",
                                                       "洗浴|'1'|lt", "浴资|P_001|", "饮品|'2'|lt", "可乐|P_301|",
                                                       "|'7'|lt", "中式足疗|P_101|"};
        TestDb::newRow(e, "开单人") << 7 << "共有开单人:3" << QStringList{"|''|ok", "101|'101'|ok", "301|'301'|ok"};
        // Kinds 0 and 2 both read 点钟 but remain two nodes, so only the key identifies a node, not
        // its text.
        TestDb::newRow(e, "上钟类别") << 8 << "共有上钟类别:4"
                                   << QStringList{"|''|ok", "点钟|'0'|ok", "轮钟|'1'|ok", "点钟|'2'|ok"};
        // The status nodes are a fixed list, so the root shows no count.
        TestDb::newRow(e, "单状态") << 9 << "所有单状态"
                                 << QStringList{"未下钟|'未下钟'|ok", "已下钟|'已下钟'|ok", "未结帐|'未结帐'|ok",
                                                "已结帐|'已结帐'|ok", "已锁定|'已锁定'|ok"};
    }
}

// Flattens the tree to one string per node, so that a failure shows the text, key, image and
// position of the nodes together. The root has to be the first element and is checked separately.
void TestOrderQuery::tree()
{
    QFETCH(QString, engine);
    QFETCH(int, grouping);
    QFETCH(QString, root);
    QFETCH(QStringList, nodes);
    OrderDay d(engine);
    const QVector<OrderTreeNode> tree = LoadOrderTree(BuildOrderFromWhere(OrderDay::day(grouping)), grouping);
    QVERIFY(!tree.isEmpty());
    QCOMPARE(tree.first().kind, OrderTreeNode::Root);
    QCOMPARE(tree.first().key, QStringLiteral("root"));
    QCOMPARE(tree.first().text, root);
    QCOMPARE(tree.first().image, QStringLiteral("View"));
    QStringList got;
    for (int i = 1; i < tree.size(); ++i)
        got << tree.at(i).text + u'|' + tree.at(i).key + u'|' + tree.at(i).image;
    // Tag codes compare ignoring letter case: either spelling may stand for A01.
    QCOMPARE(got.join(u'\n').toUpper(), nodes.join(u'\n').toUpper());
}

// With no matching line each grouping still yields a root with the count 0, and status grouping
// keeps its five fixed nodes, which makes six with the root.
void TestOrderQuery::emptyResultTree()
{
    QFETCH(QString, engine);
    OrderDay d(engine);
    for (int g = 0; g < OrderGroupingCount; ++g) {
        OrderQueryInput in = OrderDay::day(g);
        in.hand = QStringLiteral("Z99");
        const SqlClause fw = BuildOrderFromWhere(in);
        QVERIFY(ReadOrders(fw).isEmpty());
        const QVector<OrderTreeNode> tree = LoadOrderTree(fw, g);
        if (g == GroupStatus) {
            QCOMPARE(tree.size(), 6);
            QCOMPARE(tree.first().text, QStringLiteral("所有单状态"));
        } else {
            QCOMPARE(tree.size(), 1);
            QCOMPARE(tree.first().text, QStringLiteral("共有") + OrderGroupCaptions().at(g) + QStringLiteral(":0"));
        }
        const std::optional<OrderTotals> totals = ReadOrderTotals(fw);
        // No lines is not a failure: the totals exist and are all zero. An empty optional is
        // reserved for a read that the database refused.
        QVERIFY(totals);
        QCOMPARE(OrderTotalsText(*totals),
                 QStringLiteral("合计钟数： 0； 其中已结帐记录： 0单， 钟数： 0； 未结帐记录： 0单， 钟数： 0"));
    }
}

// For every node of every grouping the grid's rows (the node's predicate over
// the fetched lines) and the totals read with the node's condition describe
// the same lines.
void TestOrderQuery::nodeFiltersAgreeWithTotals()
{
    QFETCH(QString, engine);
    OrderDay d(engine);
    for (int g = 0; g < OrderGroupingCount; ++g) {
        const SqlClause fw = BuildOrderFromWhere(OrderDay::day(g));
        const db::RecordSet rows = ReadOrders(fw);
        for (const OrderTreeNode& node : LoadOrderTree(fw, g)) {
            // Gives the two forms of the same choice: the filter is applied to the fetched rows
            // here, the condition goes to the database below. If one is changed, the other has to
            // follow.
            const OrderNodeSelection s = SelectOrderNode(g, node);
            OrderTotals expected;
            for (const db::Row& r : rows) {
                // A selection without a filter keeps every row.
                if (s.filter && !s.filter(r)) continue;
                expected.total += r.money("ItemNum");
                // BillID 0, NULL and -1 all land in the unsettled branch, so locked lines count as
                // unsettled.
                if (r.toInt("BillID") > 0) {
                    ++expected.settledLines;
                    expected.settledClocks += r.money("ItemNum");
                } else {
                    ++expected.unsettledLines;
                }
            }
            const std::optional<OrderTotals> got = ReadOrderTotals(fw, s.condition);
            // Names the grouping and node in the failure message, since one test row runs through
            // every node. Kept in a variable because the checks use a pointer into it.
            const QByteArray where = QStringLiteral("grouping %1, node %2 %3").arg(g).arg(node.key, node.text).toUtf8();
            QVERIFY2(got, where.constData());
            QVERIFY2(got->total == expected.total, where.constData());
            QVERIFY2(got->settledLines == expected.settledLines, where.constData());
            QVERIFY2(got->settledClocks == expected.settledClocks, where.constData());
            QVERIFY2(got->unsettledLines == expected.unsettledLines, where.constData());
            // A node that was built from the lines must have at least one line behind it. Status
            // nodes are exempt because they are listed whether or not any line has that status.
            if (node.kind != OrderTreeNode::Root)
                QVERIFY2(expected.settledLines + expected.unsettledLines > 0 || g == GroupStatus, where.constData());
        }
    }
}

void TestOrderQuery::nodeSelections_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("grouping");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Ids>("ids");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "root") << 1 << "root" << Ids{1, 2, 3, 4, 5, 6, 7};
        TestDb::newRow(e, "未下钟") << 9 << "'未下钟'" << Ids{2, 5, 6, 7};
        TestDb::newRow(e, "已下钟") << 9 << "'已下钟'" << Ids{1};
        TestDb::newRow(e, "未结帐") << 9 << "'未结帐'" << Ids{1, 2, 3, 5, 6, 7};
        TestDb::newRow(e, "已结帐") << 9 << "'已结帐'" << Ids{4};
        TestDb::newRow(e, "已锁定") << 9 << "'已锁定'" << Ids{3};
        TestDb::newRow(e, "no tag: null and empty") << 1 << "''" << Ids{6, 7};
        TestDb::newRow(e, "tag in either case") << 1 << "'A01'" << Ids{1, 2};
        TestDb::newRow(e, "no room") << 2 << "''" << Ids{5};
        TestDb::newRow(e, "order sheet") << 0 << "'3'" << Ids{5, 6};
        TestDb::newRow(e, "deleted item") << 4 << "'999'" << Ids{5};
        TestDb::newRow(e, "无部门项目") << 5 << "''" << Ids{5, 6, 7};
        TestDb::newRow(e, "department") << 5 << "'C区'" << Ids{1, 4};
        TestDb::newRow(e, "item of a department") << 5 << "P_101" << Ids{1, 4};
        TestDb::newRow(e, "无类别项目") << 6 << "''" << Ids{5, 6, 7};
        TestDb::newRow(e, "type without a name") << 6 << "'7'" << Ids{1, 4};
        TestDb::newRow(e, "no clock kind") << 8 << "''" << Ids{5};
        TestDb::newRow(e, "clock kind 0") << 8 << "'0'" << Ids{2, 3, 6, 7};
        TestDb::newRow(e, "no clerk") << 7 << "''" << Ids{7};
    }
}

void TestOrderQuery::nodeSelections()
{
    QFETCH(QString, engine);
    QFETCH(int, grouping);
    QFETCH(QString, key);
    QFETCH(Ids, ids);
    OrderDay d(engine);
    const SqlClause fw = BuildOrderFromWhere(OrderDay::day(grouping));
    const QVector<OrderTreeNode> tree = LoadOrderTree(fw, grouping);
    // The node for a tag may carry either spelling, 'A01' or 'a01', so the key is looked up
    // without regard to case.
    const auto node = std::find_if(tree.begin(), tree.end(),
                                   [&](const OrderTreeNode& n) { return n.key.compare(key, Qt::CaseInsensitive) == 0; });
    QVERIFY(node != tree.end());
    const OrderNodeSelection s = SelectOrderNode(grouping, *node);
    QCOMPARE(idsOf(ReadOrders(fw), s.filter), ids);
    // The totals condition selects the same lines from the database.
    SqlClause narrowed = fw;
    narrowed += s.condition;
    QCOMPARE(idsOf(ReadOrders(narrowed)), ids);
}

// Covers the switch that shows the totals, the wording of the line and what happens when the read
// fails.
void TestOrderQuery::totalsLine()
{
    QFETCH(QString, engine);
    OrderDay d(engine);
    QVERIFY(!OrderTotalsShown());
    // Reading the switch above has stored its default, so the row already exists here.
    QCOMPARE(d.db().scalar("SELECT Item_Value FROM System_Setup WHERE Sub_Item = '综合查单是否显示合计数'").toString(),
             QStringLiteral("否"));
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("综合查单是否显示合计数"), QStringLiteral("是"));
    QVERIFY(OrderTotalsShown());

    const std::optional<OrderTotals> all = ReadOrderTotals(BuildOrderFromWhere(OrderDay::day()));
    QVERIFY(all);
    QCOMPARE(OrderTotalsText(*all),
             QStringLiteral("合计钟数： 10.5； 其中已结帐记录： 1单， 钟数： 1； 未结帐记录： 6单， 钟数： 9.5"));
    // A condition the database refuses gives no totals, and its reason is kept in the error log.
    QVERIFY(!ReadOrderTotals(BuildOrderFromWhere(OrderDay::day()), {QStringLiteral(" AND NoSuchColumn = 1"), {}}));
    // The highest ID is the newest entry, the one written by the failed read just before.
    const QString logged = d.db().scalar("SELECT TextData FROM Error_Log ORDER BY ID DESC LIMIT 1").toString();
    QVERIFY2(logged.startsWith(QStringLiteral("收银综合查单读取合计数时出错：")), qPrintable(logged));
    // Compared without case because engines may report the column name in a different case than it
    // was written.
    QVERIFY2(logged.contains(QStringLiteral("nosuchcolumn"), Qt::CaseInsensitive), qPrintable(logged));
}

// The class is declared in a .cpp file, so the generated moc code has to be included after it for
// the slots to be found and linked.
QTEST_MAIN(TestOrderQuery)
#include "tst_orderquery.moc"
