/*
 * Builds and runs the statements for the order lines of a time window. The clause from
 * BuildOrderFromWhere is the shared base: ReadOrders, LoadOrderTree and ReadOrderTotals put their
 * own SELECT before it, and what is appended must start with " AND" and add its values in
 * placeholder order. SelectOrderNode describes a tree node twice, as a predicate on rows from
 * ReadOrders and as SQL for the totals, so a change to one form needs the same change in the
 * other. Database errors are logged inside the tree and the totals, but leave ReadOrders and
 * GetPriceTypeName as exceptions.
 */
#include "receipts/queries/OrderQuery.h"

#include "core/Lookups.h"
#include "core/Names.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/clock/WorkstationClock.h"
#include "core/ErrorLog.h"
#include "platform/db/Database.h"

namespace receipts {

namespace {

// These texts are handed to GetSystemSetup to find a setting, so rewording one would ask for a
// different setting.
const QString Cashier = QStringLiteral("收银");
const QString HourLimitSetting = QStringLiteral("在综合查单中,只允许查询所设置小时数内的单据");
const QString TotalsSetting = QStringLiteral("综合查单是否显示合计数");

const QString NoDepart = QStringLiteral("无部门项目");
const QString NoPriceType = QStringLiteral("无类别项目");

// Groupings whose values come from the item (Prices) rather than the line.
bool fromPrices(int g) { return g == GroupDepart || g == GroupPriceType; }
// Groupings over a whole number (the others hold text).
bool numericGrouping(int g) { return g == GroupSourceId || g == GroupWorkSele; }
// Text values compared ignoring letter case, as the database compares these
// code columns; the department is plain text and compares exactly.
Qt::CaseSensitivity caseOf(int g) { return g == GroupDepart ? Qt::CaseSensitive : Qt::CaseInsensitive; }

// The column of the grouping's field in the statements.
QString qualified(int g)
{
    // The table prefix is needed because PriceId is a column of both joined tables. The index must
    // be 0 to 8: the status grouping has no field, and at() does not accept an index outside the
    // list.
    return (fromPrices(g) ? QStringLiteral("Prices.") : QStringLiteral("Center_Orders.")) + OrderGroupFields().at(g);
}

// A text value that counts as none: null or blank, and for the price type
// also "0" (the type's number when the item has none).
bool noText(int g, const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || (g == GroupPriceType && t == u"0");
}

// The SQL of "the line has no value" for a text grouping, matching noText.
QString noTextSql(int g)
{
    // COALESCE comes first because NULL = '' is not true in SQL. A line whose item has no Prices
    // row has nulls here through the left join, and so counts as having no value.
    const QString expr = QStringLiteral("COALESCE(TRIM(%1), '')").arg(qualified(g));
    return g == GroupPriceType ? QStringLiteral(" AND %1 IN ('', '0')").arg(expr) : QStringLiteral(" AND %1 = ''").arg(expr);
}

// For node keys and filter texts; values that go into SQL are bound instead.
QString quoted(const QString& v) { return u'\'' + v + u'\''; }

bool hasQuote(const QString& text) { return text.contains(u'"') || text.contains(u'\''); }

// The statuses of the lines, written once for the grid's column and once for
// the conditions of the status nodes. Null ids count as 0, as in the CASE.
const QString StatusSql = QStringLiteral(
    "CASE WHEN Center_Orders.BillID > 0 THEN '结帐' WHEN Center_Orders.OrderID <> 0 THEN '锁定'"
    " WHEN Center_Orders.DZOK = 1 THEN '下钟' END");
// The first true branch of the CASE wins, so the condition for a lower status has to rule out the
// higher ones. A line with BillID 7 and OrderID 3 is settled, not locked, and NotSettledSql keeps
// it out of the locked node.
const QString NotSettledSql = QStringLiteral(" AND COALESCE(Center_Orders.BillID, 0) <= 0");
const QString NotLockedSql = QStringLiteral(" AND COALESCE(Center_Orders.OrderID, 0) = 0");

} // namespace

// The order must follow OrderGrouping and OrderGroupFields. The last caption has no field, which
// is why a range check against the fields also turns away the status grouping.
const QStringList& OrderGroupCaptions()
{
    static const QStringList c{QStringLiteral("单号"), QStringLiteral("手牌"), QStringLiteral("房间"),
                               QStringLiteral("技师"), QStringLiteral("服务项目"), QStringLiteral("服务项目(部门)"),
                               QStringLiteral("服务项目(类别)"), QStringLiteral("开单人"), QStringLiteral("上钟类别"),
                               QStringLiteral("单状态")};
    return c;
}

// Each name serves twice: behind a table prefix in SQL, and alone as a column of the fetched rows.
// ReadOrders therefore has to return Depart_Name and PriceType under exactly these names.
const QStringList& OrderGroupFields()
{
    static const QStringList f{QStringLiteral("SourceId"), QStringLiteral("HandCode"), QStringLiteral("HouseCode"),
                               QStringLiteral("EmpCode"), QStringLiteral("PriceId"), QStringLiteral("Depart_Name"),
                               QStringLiteral("PriceType"), QStringLiteral("UserCode"), QStringLiteral("WorkSele")};
    return f;
}

QString OrderQuoteRefusal(const OrderQueryInput& input)
{
    if (hasQuote(input.hand)) return QStringLiteral("手牌不可以包括有引号");
    if (hasQuote(input.emp)) return QStringLiteral("技师不可以包括有引号");
    if (hasQuote(input.room)) return QStringLiteral("房间不可以包括有引号");
    return {};
}

Money OrderHourLimit()
{
    return Money::parse(GetSystemSetup(Cashier, HourLimitSetting, QStringLiteral("0"),
                                       QStringLiteral("为小时数,设为零时即可以查询任何时间的单")));
}

bool OrderFromBeyondLimit(const QDateTime& from, const QDateTime& now, Money hours)
{
    if (hours <= Money()) return false;
    // An hour is 3,600,000 ms and Money holds 1/10,000: 360 ms a unit.
    const QDateTime limit = now.addMSecs(-hours.units() * 360);
    // With 1.5 hours, 15,000 units times 360 are 5,400,000 ms. At 12:00:00 the limit is 10:30:00,
    // which is itself refused, while 10:30:01 passes.
    return from <= limit;
}

QString OrderHourRefusal(const QDateTime& from)
{
    const Money hours = OrderHourLimit();
    // Leaving here saves asking for the server's time when no limit is set. The limit is read
    // once, so the test and the message use the same number.
    if (hours <= Money()) return {};
    if (!OrderFromBeyondLimit(from, wsclock::parse(GetServerTime()), hours)) return {};
    return QStringLiteral("无权限查询该时间段的单，只允行查询 ") + hours.toString() + QStringLiteral(" 小时内的单");
}

SqlClause BuildOrderFromWhere(const OrderQueryInput& input)
{
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    SqlClause c{QStringLiteral(" FROM Center_Orders LEFT JOIN Prices ON Prices.PriceID = Center_Orders.PriceId"
                               " WHERE Center_Orders.ModiTime >= ? AND Center_Orders.ModiTime <= ?"),
                {input.from.toString(fmt), input.to.toString(fmt)}};
    // Adds a condition together with its value, so placeholders and values stay in step. The text
    // must hold exactly one "?" and only Latin-1 characters.
    auto add = [&c](const char* sql, const QVariant& value) {
        c.sql += QLatin1String(sql);
        c.values << value;
    };
    // Also drops lines whose item is gone from Prices: their department is null after the left
    // join and equals nothing.
    if (input.depart) add(" AND Prices.Depart_Name = ?", *input.depart);
    if (input.priceId) add(" AND Center_Orders.PriceId = ?", *input.priceId);
    if (input.timeType) add(" AND Center_Orders.WorkSele = ?", *input.timeType);
    const QString room = input.room.trimmed();
    if (input.room != u"(全部)" && !room.isEmpty()) add(" AND Center_Orders.HouseCode = ?", room);
    if (const QString hand = input.hand.trimmed(); !hand.isEmpty()) add(" AND Center_Orders.HandCode = ?", hand);
    if (const QString emp = input.emp.trimmed(); !emp.isEmpty()) add(" AND Center_Orders.EmpCode = ?", emp);
    return c;
}

db::RecordSet ReadOrders(const SqlClause& fromWhere)
{
    // The SELECT part has no placeholders, so the values of `fromWhere` still match by position.
    // The COALESCE defaults '' and '0' are both values that noText takes as none, which lets the
    // row predicates agree with noTextSql.
    return db::AdoConn().query(
        QStringLiteral("SELECT Center_Orders.*, COALESCE(Prices.Depart_Name, '') AS Depart_Name,"
                       " COALESCE(Prices.PriceType, '0') AS PriceType, Prices.PriceName, ")
            + StatusSql + QStringLiteral(" AS BillStatus") + fromWhere.sql,
        fromWhere.values);
}

QString OrderSortText(int groupIndex)
{
    // The status grouping lands here too: index 9 sorts by time alone, while index 4 gives
    // "PriceId Asc,ModiTime Asc".
    if (groupIndex < 0 || groupIndex >= OrderGroupFields().size()) return QStringLiteral("ModiTime Asc");
    return OrderGroupFields().at(groupIndex) + QStringLiteral(" Asc,ModiTime Asc");
}

QString OrderGridCaption(const QDateTime& from, const QDateTime& to, int groupIndex, const QString& format)
{
    // value() yields an empty caption for an index out of range, where at() would not accept it.
    return from.toString(format) + QStringLiteral("至") + to.toString(format) + QStringLiteral("开单明细查询(")
        + OrderGroupCaptions().value(groupIndex) + u')';
}

QString GetPriceTypeName(const QString& priceType)
{
    // PricesType keys are numbers, item types are text: compared as text.
    const QVariant v = db::AdoConn().scalar(
        QStringLiteral("SELECT PriceTypeName FROM PricesType WHERE CAST(PriceType AS VARCHAR(20)) = ?"),
        {priceType.trimmed()});
    return v.isNull() ? QString() : v.toString();
}

QVector<OrderTreeNode> LoadOrderTree(const SqlClause& fromWhere, int groupIndex)
{
    const QString caption = OrderGroupCaptions().value(groupIndex);
    QVector<OrderTreeNode> nodes;
    // The root has to stay at index 0, because its text is replaced at the end with the number of
    // groups. The status grouping and an index out of range return earlier and keep this text.
    nodes.append({OrderTreeNode::Root, QStringLiteral("root"), QStringLiteral("所有") + caption,
                  QStringLiteral("View"), {}, false});
    if (groupIndex == GroupStatus) {
        // Fixed nodes, with no read of the database. SelectOrderNode compares these texts
        // literally and takes an unknown one for the last status, so both places must change
        // together. The nodes overlap: "未结帐" covers the lines of "未下钟", "已下钟" and "已锁定".
        for (const char* s : {"未下钟", "已下钟", "未结帐", "已结帐", "已锁定"}) {
            const QString text = QString::fromUtf8(s);
            nodes.append({OrderTreeNode::Status, quoted(text), text, QStringLiteral("ok"), text, false});
        }
        return nodes;
    }
    if (groupIndex < 0 || groupIndex >= OrderGroupFields().size()) return nodes;

    const QString field = qualified(groupIndex);
    db::RecordSet values;
    try {
        // The two-argument arg() fills both places in one pass, so nothing inside the inserted
        // clause is taken for a placeholder. The clause brings its own leading blank.
        values = db::AdoConn().query(QStringLiteral("SELECT DISTINCT %1%2 ORDER BY %1 ASC").arg(field, fromWhere.sql),
                                     fromWhere.values);
    } catch (const db::DbError& e) {
        WriteErrorLog(QStringLiteral("综合查单读取分组时出错：") + e.reason());
    }

    // Null and blank text mean one thing, "none": they share one node, shown
    // first as the engines disagree on where nulls sort. A null number keeps
    // a node of its own beside 0.
    const bool numeric = numericGrouping(groupIndex);
    bool noneSeen = false;
    QVector<QVariant> ordered;
    // DISTINCT can return null, "" and blanks as separate rows. For price types, null, "0", "1"
    // and "2" become a null entry, "1" and "2": three groups.
    for (const db::Row& r : values) {
        const QVariant v = r.value(0);
        const bool none = numeric ? v.isNull() : noText(groupIndex, v.toString());
        if (!none) {
            ordered.append(v);
        } else if (!noneSeen) {
            noneSeen = true;
            ordered.prepend(QVariant());
        }
    }

    for (const QVariant& v : ordered) {
        OrderTreeNode n;
        n.kind = OrderTreeNode::Value;
        n.noValue = v.isNull();
        n.value = v;
        const QString text = v.isNull() ? QString() : v.toString();
        // A null number must not go through toLongLong, which would make it 0 and give it the same
        // key as the real 0. Null gives the key '' and 0 gives '0'.
        n.key = quoted(numeric && !v.isNull() ? QString::number(v.toLongLong()) : text);
        n.image = fromPrices(groupIndex) ? QStringLiteral("lt") : QStringLiteral("ok");
        // Caught for each node, so one failed name lookup does not end the loop.
        try {
            switch (groupIndex) {
            case GroupPriceId: n.text = GetPriceName(text); break;
            case GroupDepart: n.text = n.noValue ? NoDepart : text; break;
            case GroupPriceType: n.text = n.noValue ? NoPriceType : GetPriceTypeName(text); break;
            case GroupWorkSele: n.text = n.noValue ? QString() : GetTimeKindName(int(v.toLongLong())); break;
            case GroupSourceId: n.text = n.noValue ? QString() : QString::number(v.toLongLong()); break;
            default: n.text = text;
            }
        } catch (const db::DbError& e) {
            // The name stays empty; the node still selects its lines.
            WriteErrorLog(QStringLiteral("综合查单读取分组名称时出错：") + e.reason());
        }
        nodes.append(n);
        if (!fromPrices(groupIndex)) continue;

        // The group's items follow it, as further children of the root.
        const OrderNodeSelection group = SelectOrderNode(groupIndex, n);
        try {
            // The group's own condition limits the items to those on its lines. Its values follow
            // those of `fromWhere`, as its SQL follows that text.
            const db::RecordSet items = db::AdoConn().query(
                QStringLiteral("SELECT DISTINCT Center_Orders.PriceId") + fromWhere.sql + group.condition.sql
                    + QStringLiteral(" ORDER BY Center_Orders.PriceId ASC"),
                fromWhere.values + group.condition.values);
            for (const db::Row& item : items) {
                OrderTreeNode i;
                i.kind = OrderTreeNode::Item;
                i.value = item.text(QStringLiteral("PriceId"));
                // The prefix keeps item keys apart from group keys, which begin with a quote.
                i.key = QStringLiteral("P_") + i.value.toString();
                try {
                    i.text = GetPriceName(i.value.toString());
                } catch (const db::DbError& e) {
                    WriteErrorLog(QStringLiteral("综合查单读取项目名称时出错：") + e.reason());
                }
                nodes.append(i);
            }
        } catch (const db::DbError& e) {
            WriteErrorLog(QStringLiteral("综合查单读取分组的项目时出错：") + e.reason());
        }
    }
    // Counts the groups, the one without a value included, but not the items listed under them.
    nodes[0].text = QStringLiteral("共有") + caption + u':' + QString::number(ordered.size());
    return nodes;
}

OrderNodeSelection SelectOrderNode(int groupIndex, const OrderTreeNode& node)
{
    OrderNodeSelection s;
    // The predicate stays an empty std::function, and calling one throws, so a caller has to test
    // it first.
    if (node.kind == OrderTreeNode::Root) return s;

    if (node.kind == OrderTreeNode::Status) {
        const QString text = node.value.toString();
        // Here the filter text is just the status name, unlike the field comparisons the other
        // kinds give.
        s.filterText = text;
        // Every status node is a set of statuses, the same for grid and totals.
        QStringList statuses;   // "" is the line without a status
        if (text == u"未下钟") {
            statuses = {QString()};
            // COALESCE is needed for DZOK as well: NULL <> 1 is not true, and a line with a null
            // there would be missed.
            s.condition.sql = NotSettledSql + NotLockedSql + QStringLiteral(" AND COALESCE(Center_Orders.DZOK, 0) <> 1");
        } else if (text == u"已下钟") {
            statuses = {StatusClockedOff};
            s.condition.sql = NotSettledSql + NotLockedSql + QStringLiteral(" AND Center_Orders.DZOK = 1");
        } else if (text == u"未结帐") {
            // Three statuses, yet one condition is enough, since together they are the lines that
            // are not settled.
            statuses = {QString(), StatusClockedOff, StatusLocked};
            s.condition.sql = NotSettledSql;
        } else if (text == u"已结帐") {
            statuses = {StatusSettled};
            s.condition.sql = QStringLiteral(" AND Center_Orders.BillID > 0");
        } else {   // 已锁定
            statuses = {StatusLocked};
            s.condition.sql = NotSettledSql + QStringLiteral(" AND COALESCE(Center_Orders.OrderID, 0) <> 0");
        }
        // QString equality treats null and empty alike, so the QString() entries match an empty
        // status text. The list is captured by value because the predicate outlives this call.
        s.filter = [statuses](const db::Row& r) { return statuses.contains(r.text(QStringLiteral("BillStatus"))); };
        return s;
    }

    if (node.kind == OrderTreeNode::Item) {
        const QString id = node.value.toString();
        s.filterText = QStringLiteral("PriceId=") + quoted(id);
        s.condition = {QStringLiteral(" AND Center_Orders.PriceId = ?"), {id}};
        // Ignores letter case, as the database does for code columns; an exact comparison could
        // keep fewer lines than the totals count.
        s.filter = [id](const db::Row& r) {
            return r.text(QStringLiteral("PriceId")).compare(id, Qt::CaseInsensitive) == 0;
        };
        return s;
    }

    // A value node with no usable grouping selects like the root: no predicate and no condition.
    if (groupIndex < 0 || groupIndex >= OrderGroupFields().size()) return s;
    const QString field = OrderGroupFields().at(groupIndex);
    const QString column = qualified(groupIndex);
    if (numericGrouping(groupIndex)) {
        // Null and 0 are separate nodes for numbers, so this tests for null alone, without the
        // COALESCE used for text.
        if (node.noValue) {
            s.filterText = field + QStringLiteral(" Is Null");
            s.condition.sql = QStringLiteral(" AND %1 IS NULL").arg(column);
            s.filter = [field](const db::Row& r) { return r.isNull(field); };
        } else {
            const qint64 v = node.value.toLongLong();
            s.filterText = field + u'=' + QString::number(v);
            s.condition = {QStringLiteral(" AND %1 = ?").arg(column), {v}};
            // The null test keeps lines without a number out of the node for 0.
            s.filter = [field, v](const db::Row& r) { return !r.isNull(field) && r.toInt(field) == v; };
        }
        return s;
    }
    if (node.noValue) {
        s.filterText = field + QStringLiteral(" =''");
        // noTextSql and noText are two forms of one rule. An item without a price type reaches the
        // predicate as "0" from ReadOrders and the SQL as NULL, and both count it as none.
        s.condition.sql = noTextSql(groupIndex);
        s.filter = [field, groupIndex](const db::Row& r) { return noText(groupIndex, r.text(field)); };
        return s;
    }
    const QString v = node.value.toString();
    // Departments compare exactly and codes without regard to case, so that the predicate keeps
    // the lines the bound condition finds.
    const Qt::CaseSensitivity cs = caseOf(groupIndex);
    s.filterText = field + u'=' + quoted(v);
    s.condition = {QStringLiteral(" AND %1 = ?").arg(column), {v}};
    s.filter = [field, v, cs](const db::Row& r) { return !r.isNull(field) && r.text(field).compare(v, cs) == 0; };
    return s;
}

bool OrderTotalsShown()
{
    return GetSystemSetup(Cashier, TotalsSetting, QStringLiteral("否")) == u"是";
}

std::optional<OrderTotals> ReadOrderTotals(const SqlClause& fromWhere, const SqlClause& condition)
{
    try {
        // One statement gives all four sums, so they describe the same set of lines. For ItemNum
        // 1, 2 and 1.5 with only the first line settled, Total is 4.5, SettledLines 1,
        // SettledClocks 1 and UnsettledLines 2; the unsettled clocks follow as 3.5. A null BillID
        // counts as unsettled.
        const db::RecordSet rs = db::AdoConn().query(
            QStringLiteral("SELECT SUM(Center_Orders.ItemNum) AS Total,"
                           " SUM(CASE WHEN Center_Orders.BillID > 0 THEN 1 ELSE 0 END) AS SettledLines,"
                           " SUM(CASE WHEN Center_Orders.BillID > 0 THEN Center_Orders.ItemNum ELSE 0 END) AS SettledClocks,"
                           " SUM(CASE WHEN COALESCE(Center_Orders.BillID, 0) <= 0 THEN 1 ELSE 0 END) AS UnsettledLines")
                + fromWhere.sql + condition.sql,
            fromWhere.values + condition.values);
        OrderTotals t;
        // An aggregate without GROUP BY returns one row even when no line matches, so this is only
        // a guard before first().
        if (rs.isEmpty()) return t;
        const db::Row& r = rs.first();
        t.total = r.money(QStringLiteral("Total"));
        t.settledLines = r.toInt(QStringLiteral("SettledLines"));
        t.settledClocks = r.money(QStringLiteral("SettledClocks"));
        t.unsettledLines = r.toInt(QStringLiteral("UnsettledLines"));
        return t;
    } catch (const db::DbError& e) {
        WriteErrorLog(QStringLiteral("综合查单读取合计数时出错：") + e.reason());
        // An empty optional lets the caller tell a failed read from totals that are really zero.
        return std::nullopt;
    } catch (const MoneyOverflow& e) {
        // An amount that Money cannot hold ends like a failed read, so no half-filled totals get
        // out.
        WriteErrorLog(QStringLiteral("综合查单读取合计数时出错：") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

QString OrderTotalsText(const OrderTotals& t)
{
    // The multi-argument arg() takes strings only, hence the conversions, and fills %1 to %5 by
    // position; the order here must follow the sentence.
    return QStringLiteral("合计钟数： %1； 其中已结帐记录： %2单， 钟数： %3； 未结帐记录： %4单， 钟数： %5")
        .arg(t.total.toString(), QString::number(t.settledLines), t.settledClocks.toString(),
             QString::number(t.unsettledLines), t.unsettledClocks().toString());
}

} // namespace receipts
