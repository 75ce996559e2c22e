/*
 * Merges pending order lines into the cashier's working bill and gives them back.
 * PaySelect_SendPayMoney reads the lines, MergePendingLines sorts and cuts them into groups, and
 * HoldGroups passes each to HoldGroup, which writes an OrderTemp row and stamps its OrderID on the
 * order lines. The stamp goes only on lines whose OrderID is still 0, which keeps two cashiers
 * from holding the same line. A group that loses this race is merged again from what is left.
 * ReleaseOrderTemp gives the lines back through CancelOrders.
 */
#include "mainwin/WorkingBill.h"

#include "core/ErrorLog.h"
#include "core/LoginState.h"
#include "core/OrderImport.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"

#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace mainwin {

namespace {

// Bound texts must be "" rather than a null string, which binds as NULL.
QString nonNull(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// The opposite of nonNull: an empty text is stored as NULL. HoldGroup uses it for the booking
// number and the two times.
QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Keeps "?" lists within every engine's limit of bound values.
constexpr int kIdsPerStatement = 500;

// Calls f once per slice with the slice's size and its bound values: 1200 ids give calls of 500,
// 500 and 200. An empty list makes no call, so f never has to build an empty IN list.
template <class F>
void forEachChunk(const QList<qint64>& ids, F f)
{
    for (int from = 0; from < ids.size(); from += kIdsPerStatement) {
        const QList<qint64> chunk = ids.mid(from, kIdsPerStatement);
        QVariantList params;
        params.reserve(chunk.size());
        for (qint64 id : chunk) params << id;
        f(chunk.size(), params);
    }
}

// One pending line with its merge keys read once.
struct Pending {
    qint64 id = 0;
    bool hasSource = false;
    qint64 sourceId = 0;
    QString hand, emp, house, price;
    int workSele = -999;
    // Points into the RecordSet given to MergePendingLines, which must therefore outlive the list.
    const db::Row* row = nullptr;
};

int compareCi(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

// The merge order; equal keys (as the group compares them) sort together.
bool mergeOrder(const Pending& a, const Pending& b)
{
    if (a.hasSource != b.hasSource) return !a.hasSource; // lines without a batch first
    if (a.sourceId != b.sourceId) return a.sourceId < b.sourceId;
    if (int c = compareCi(a.hand, b.hand)) return c < 0;
    if (int c = compareCi(a.emp, b.emp)) return c < 0;
    if (int c = compareCi(a.house, b.house)) return c < 0;
    // The item is compared exactly while the codes above ignore case. The ID then breaks ties, so
    // a group's first line is its lowest ID.
    if (int c = a.price.compare(b.price, Qt::CaseSensitive)) return c < 0;
    return a.id < b.id;
}

// The start kind is compared here but is no sort key: otherwise equal lines with IDs 1, 2, 3 and
// start kinds 1, 2, 1 become three groups.
bool sameGroup(const Pending& first, const Pending& p)
{
    return first.hasSource == p.hasSource && first.sourceId == p.sourceId && compareCi(first.hand, p.hand) == 0
        && compareCi(first.house, p.house) == 0 && compareCi(first.emp, p.emp) == 0 && first.workSele == p.workSele
        && first.price == p.price;
}

// Reads the lines afresh instead of reusing the earlier rows, since only the database knows which
// ones another cashier has taken. The order of the result does not matter, because merging sorts
// it.
db::RecordSet stillPending(db::Database& conn, const QList<qint64>& ids)
{
    QStringList columns;
    QVector<db::Row> rows;
    forEachChunk(ids, [&](int n, const QVariantList& params) {
        const db::RecordSet part = conn.query(
            QStringLiteral("SELECT * FROM Center_Orders WHERE OrderID = 0 AND ID IN (%1)").arg(db::placeholders(n)), params);
        if (columns.isEmpty()) columns = part.columns();
        for (const db::Row& r : part) rows << r;
    });
    return db::RecordSet(columns, rows);
}

// Text for the error log only; ids 4 and 7 give "ID=4 or ID=7".
QString idCondition(const QList<qint64>& ids)
{
    QStringList terms;
    terms.reserve(ids.size());
    for (qint64 id : ids) terms << QStringLiteral("ID=") + QString::number(id);
    return terms.join(QStringLiteral(" or "));
}

// Holds the groups; a group that lost lines is merged again from what is
// still pending of it. Each retry works on fewer lines, so it ends.
void holdGroups(db::Database& conn, const QList<MergeGroup>& groups, const QString& orderTime,
                const RoomFeeFn& roomFee, MergeResult& result, int depth)
{
    for (const MergeGroup& g : groups) {
        const qint64 orderId = HoldGroup(conn, g, orderTime, roomFee);
        if (orderId > 0) {
            result.orderIds << orderId;
            result.linesTaken += g.ids.size();
            continue;
        }
        // If another cashier took 2 of a group's 5 lines, 3 are left: linesLost grows by 2 and the
        // 3 are merged and tried again one level deeper. At depth 8 nothing is read again and the
        // whole group counts as lost.
        const db::RecordSet left = depth < 8 ? stillPending(conn, g.ids) : db::RecordSet();
        result.linesLost += g.ids.size() - left.size();
        if (!left.isEmpty()) holdGroups(conn, MergePendingLines(left), orderTime, roomFee, result, depth + 1);
    }
}

} // namespace

PendingQuery PendingQuery::byKey(const QString& keyField, const QString& code)
{
    static const QStringList fields{QStringLiteral("HandCode"), QStringLiteral("EmpCode"), QStringLiteral("HouseCode")};
    // The field name becomes part of the SQL text and cannot be bound, so only these three exact
    // spellings pass. The code itself is bound.
    if (!fields.contains(keyField))
        throw std::invalid_argument("pending lines are selected by HandCode, EmpCode or HouseCode");
    return {QStringLiteral("SELECT Center_Orders.* FROM Center_Orders WHERE OrderID = 0 AND Center_Orders.%1 = ?")
                .arg(keyField),
            {code}};
}

PendingQuery PendingQuery::sameAs(const db::Row& line)
{
    PendingQuery q;
    q.sql = QStringLiteral("SELECT Center_Orders.* FROM Center_Orders WHERE OrderID = 0");
    // Needs its own branch, since "= NULL" matches no row in SQL.
    if (line.isNull(QStringLiteral("SourceId"))) {
        q.sql += QStringLiteral(" AND SourceId IS NULL");
    } else {
        q.sql += QStringLiteral(" AND SourceId = ?");
        q.params << line.toInt(QStringLiteral("SourceId"));
    }
    // The column itself is compared, so that its letter-case rule holds (an
    // expression such as COALESCE(code, '') compares exactly on SQLite).
    for (const char* column : {"HandCode", "PriceId", "EmpCode", "HouseCode"}) {
        // Each value is added together with its "?", so params keep the order of the text. A line
        // of batch 30 with tag 12 and no technician binds 30 and 12 first, while the technician
        // becomes an "IS NULL OR = ''" test that binds nothing.
        const QString c = QString::fromLatin1(column);
        const QString value = line.text(c);
        if (value.isEmpty()) {
            q.sql += QStringLiteral(" AND (%1 IS NULL OR %1 = '')").arg(c);
        } else {
            q.sql += QStringLiteral(" AND %1 = ?").arg(c);
            q.params << value;
        }
    }
    return q;
}

QList<MergeGroup> MergePendingLines(const db::RecordSet& pending)
{
    QVector<Pending> lines;
    lines.reserve(pending.size());
    for (const db::Row& r : pending) {
        Pending p;
        p.id = r.toInt(QStringLiteral("ID"));
        p.hasSource = !r.isNull(QStringLiteral("SourceId"));
        // The 0 is only a filler; hasSource keeps a line without a batch apart from one whose
        // batch number is 0.
        p.sourceId = p.hasSource ? r.toInt(QStringLiteral("SourceId")) : 0;
        p.hand = nonNull(r.text(QStringLiteral("HandCode")));
        p.emp = nonNull(r.text(QStringLiteral("EmpCode")));
        p.house = nonNull(r.text(QStringLiteral("HouseCode")));
        p.price = nonNull(r.text(QStringLiteral("PriceId")));
        if (!r.isNull(QStringLiteral("WorkSele"))) p.workSele = int(r.toInt(QStringLiteral("WorkSele")));
        p.row = &r;
        lines << p;
    }
    // The loop below compares neighbours only, so lines that belong together must be adjacent
    // first.
    std::sort(lines.begin(), lines.end(), mergeOrder);

    QList<MergeGroup> groups;
    for (int i = 0; i < lines.size();) {
        const Pending& first = lines.at(i);
        MergeGroup g;
        g.sourceId = first.hasSource ? QVariant(first.sourceId) : QVariant();
        g.handCode = first.hand;
        g.houseCode = first.house;
        g.empCode = first.emp;
        g.priceId = first.price;
        g.workSele = first.workSele;
        const QString modiTime = first.row->text(QStringLiteral("ModiTime"));
        // Sixteen characters are needed for the cut: "yyyy-MM-dd 14:20:33" gives "MM-dd 14:20". A
        // shorter text gives an empty booking number.
        g.bookingNo = modiTime.size() >= 16 ? modiTime.mid(5, 11) : QString();
        // Starts on the first line itself, which always matches, so i moves forward at least once
        // per group and the outer loop ends.
        for (; i < lines.size() && sameGroup(first, lines.at(i)); ++i) {
            const db::Row& r = *lines.at(i).row;
            const Money num = r.money(QStringLiteral("ItemNum"));
            g.quantity += num;
            // One missing amount marks the whole group: lines of 50 and NULL leave money at 50,
            // but HoldGroup then ignores it.
            if (r.isNull(QStringLiteral("ItemMoney")))
                g.amountMissing = true;
            else
                g.money += r.money(QStringLiteral("ItemMoney"));
            const QString start = r.text(QStringLiteral("WorkStartTime"));
            // The times are compared as text, which gives the right order only while they share
            // one fixed form with the largest unit first.
            if (!start.isEmpty() && (g.startTime.isEmpty() || start < g.startTime)) g.startTime = start;
            const QString end = r.text(QStringLiteral("WorkEndTime"));
            // Lines come in ID order here. Ends of 15:00 and 16:00 give 16:00; a negative line
            // ending 15:30 sets it back to 15:30, and a later line ending 15:45 raises it again. A
            // line without an end time changes nothing, even a negative one.
            if (!end.isEmpty() && (num.isNegative() || g.endTime.isEmpty() || end > g.endTime)) g.endTime = end;
            g.ids << lines.at(i).id;
        }
        groups << g;
    }
    return groups;
}

qint64 HoldGroup(db::Database& conn, const MergeGroup& g, const QString& orderTime, const RoomFeeFn& roomFee)
{
    // An amount the order station did not give (or that adds up to 0) is
    // left to the repricing; any other amount is the line's fixed amount.
    const bool priced = !g.amountMissing && !g.money.isZero();
    // Lines of 50 and -50 add up to 0, so the row is written with zero amounts and Money_Locked 0.
    // A sum of 80 goes into all four amount columns with Money_Locked 1.
    const Money amount = priced ? g.money : Money();

    db::Transaction unit(conn);
    conn.exec(QStringLiteral("INSERT INTO OrderTemp (HandCode, HouseCode, PriceId, ItemNum, EmpCode, BookingNo, "
                             "PriceMoney, Money_Locked, PriceRecvMoney, ShouldMoney, RecvMoney, WorkSele, "
                             "WorkStartTime, WorkEndTime, OrderTime, UserCode, ComputerName, BG) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '')"),
              {g.handCode, g.houseCode, g.priceId, g.quantity.toDb(), g.empCode, textOrNull(g.bookingNo),
               amount.toDb(), priced ? 1 : 0, amount.toDb(), amount.toDb(), amount.toDb(), g.workSele,
               textOrNull(g.startTime), textOrNull(g.endTime), orderTime, CurUserCode, nonNull(PCName)});
    // Read straight after the insert, before another insert on this connection can change the last
    // id.
    const qint64 orderId = conn.lastInsertId();

    // Only lines still pending are taken: another cashier's hold is never
    // overwritten, and a group that cannot take all of its lines takes none.
    int marked = 0;
    // The values arrive as a copy, so the OrderID can be put in front to meet the first "?" in the
    // SET part. The row counts of all slices are added up.
    forEachChunk(g.ids, [&](int n, QVariantList params) {
        params.prepend(orderId);
        marked += conn.exec(QStringLiteral("UPDATE Center_Orders SET OrderID = ?, Status = 1, BillID = -1 "
                                           "WHERE OrderID = 0 AND ID IN (%1)")
                                .arg(db::placeholders(n)),
                            params);
    });
    // Compared only after the last slice, so marks already made by earlier slices are undone
    // together with the new row.
    if (marked != g.ids.size()) return 0; // the unit rolls back

    WriteErrorLog(conn, QStringLiteral("PaySelect_SendPayMoney:update Center_Orders set OrderId =") + QString::number(orderId)
                  + QStringLiteral(",Status = 1,BillID=-1 where ") + idCondition(g.ids));
    // An empty roomFee means that no fee is charged. The call comes before the commit, so an
    // exception from it also undoes the marks.
    if (!g.houseCode.isEmpty() && g.quantity > Money() && roomFee)
        roomFee(conn, orderId, g.handCode, g.houseCode, g.priceId);
    unit.commit();
    return orderId;
}

MergeResult HoldGroups(db::Database& conn, const QList<MergeGroup>& groups, const QString& orderTime,
                       const RoomFeeFn& roomFee)
{
    MergeResult result;
    holdGroups(conn, groups, orderTime, roomFee, result, 0);
    return result;
}

MergeResult PaySelect_SendPayMoney(db::Database& conn, const PendingQuery& query, const RoomFeeFn& roomFee)
{
    const db::RecordSet pending = conn.query(query.sql, query.params);
    if (pending.isEmpty()) return {};
    const QString orderTime = GetServerTime();
    return HoldGroups(conn, MergePendingLines(pending), orderTime, roomFee);
}

void ReleaseOrderTemp(db::Database& conn)
{
    // Read again on a second try: the lines may have changed meanwhile.
    db::runTransaction(conn, [&] {
        db::Transaction unit(conn);
        // Declared inside the repeated part, so a second try starts with an empty list and not
        // with the ids of the first.
        QList<qint64> ids;
        for (const db::Row& r : conn.query(QStringLiteral("SELECT OrderID FROM OrderTemp WHERE UserCode = ?"), {CurUserCode}))
            ids << r.toInt(QStringLiteral("OrderID"));
        CancelOrders(conn, ids);
        unit.commit();
    });
}

} // namespace mainwin
