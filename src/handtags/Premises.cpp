/*
 * Lists the open issues of hand tags and marks a set of tags as left or back, all or none. A
 * query's rows are sorted in memory by a key built from each row, and the computed SortCode is
 * added as a last column. Marking checks the whole set, writes tag by tag with conditional
 * updates, and on a miss runs the same check again to find the reason, all within one transaction.
 */
#include "handtags/Premises.h"

#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"

#include <algorithm>

namespace handtags {

namespace {

// The order of the list, "SortCode, ArriveCode Desc, HandCode", then ID:
// the columns compare text ignoring letter case, and so does this.
struct OrderKey {
    qint64 sortCode;
    QString arrive;
    QString hand;
    qint64 id;
    // Index into the unsorted rows, so that sorting moves only these small keys and the full rows
    // are copied once, afterwards.
    int row;
};

// Arrival codes "12" and "012" both have sort code 12, so the descending text comparison decides
// and "12" comes first. The ID settles full ties, which std::sort alone would leave in no fixed
// order.
bool listedBefore(const OrderKey& a, const OrderKey& b)
{
    if (a.sortCode != b.sortCode) return a.sortCode < b.sortCode;
    if (const int c = QString::compare(a.arrive, b.arrive, Qt::CaseInsensitive)) return c > 0;
    if (const int c = QString::compare(a.hand, b.hand, Qt::CaseInsensitive)) return c < 0;
    return a.id < b.id;
}

// The rows in list order, with one more column, SortCode.
db::RecordSet inListOrder(const db::RecordSet& rows)
{
    QVector<OrderKey> keys;
    keys.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const db::Row& r = rows.at(i);
        keys.append({ArriveSortCode(r.text(QStringLiteral("ArriveCode"))), r.text(QStringLiteral("ArriveCode")),
                     r.text(QStringLiteral("HandCode")), r.toInt(QStringLiteral("ID")), i});
    }
    std::sort(keys.begin(), keys.end(), listedBefore);

    // Names, types and the values of each row must keep the same column order, with SortCode last
    // in all three.
    QStringList columns = rows.columns();
    QVector<int> types;
    for (int i = 0; i < columns.size(); ++i) types << rows.columnType(i);
    columns << QStringLiteral("SortCode");
    types << QMetaType::LongLong;
    // The values row after row in one list, as a query's rows hold theirs.
    QVariantList values;
    values.reserve(qsizetype(rows.size()) * columns.size());
    for (const OrderKey& k : keys) {
        const db::Row& r = rows.at(k.row);
        for (int i = 0; i < r.size(); ++i) values.append(r.value(i));
        values.append(QVariant(k.sortCode));
    }
    return db::RecordSet::fromValues(db::ColumnIndex::of(columns), std::move(values), rows.size(), types);
}

// Must ignore case as the database does: the query below can return "a5" for a requested "A5", and
// an exact comparison would report that tag as not issued.
bool sameTag(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// The first tag of the list, in list order, that cannot be marked; nothing
// when all can. Reads the tags' open issues afresh.
std::optional<MarkRefusal> firstRefused(db::Database& db, const QStringList& tags, MarkKind kind)
{
    // `tags` must not be empty, as the IN list needs at least one placeholder. MarkTags returns
    // early on an empty list and otherwise passes the list or a single tag.
    QVariantList params;
    for (const QString& t : tags) params << t;
    const db::RecordSet open =
        db.query(QStringLiteral("SELECT HandCode, LeaveTime FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode IN (")
                     + db::placeholders(params.size()) + QLatin1Char(')'),
                 params);
    // Goes through the tags rather than the rows, so the refusal names the first bad tag in the
    // caller's order. With several open issues for a tag, one that has left is enough to refuse
    // marking it as left; marking as back asks only for an open issue.
    for (const QString& t : tags) {
        bool issued = false, away = false;
        for (const db::Row& r : open) {
            if (!sameTag(r.text(QStringLiteral("HandCode")), t)) continue;
            issued = true;
            away = away || !r.isNull(QStringLiteral("LeaveTime"));
        }
        if (!issued) return MarkRefusal{t, MarkRefusal::NotIssued};
        if (kind == MarkKind::Left && away) return MarkRefusal{t, MarkRefusal::AlreadyLeft};
    }
    return std::nullopt;
}

} // namespace

qint64 ArriveSortCode(const QString& arriveCode)
{
    const QString s = arriveCode.trimmed();
    int digitsFrom = (s.startsWith(u'+') || s.startsWith(u'-')) ? 1 : 0;
    // Catches an empty text and a lone sign. By the rules here " +12 " gives 12, "-3" gives -3,
    // and "1.5" and "A7" give 0.
    if (s.size() <= digitsFrom) return 0;
    for (int i = digitsFrom; i < s.size(); ++i)
        if (s.at(i) < u'0' || s.at(i) > u'9') return 0;
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    // Digits alone do not guarantee a fit: a number of 20 nines overflows 64 bits and gives 0.
    return ok ? v : 0;
}

db::RecordSet QueryPremises(db::Database& db, const PremisesFilter& filter)
{
    QString sql = QStringLiteral("SELECT * FROM Hand_Send_Recv WHERE BackTime IS NULL");
    QVariantList params;
    switch (filter.state) {
    case PremisesState::OnPremises:
        sql += QStringLiteral(" AND LeaveTime IS NULL");
        break;
    case PremisesState::Left:
        sql += QStringLiteral(" AND LeaveTime IS NOT NULL");
        break;
    case PremisesState::All:
        break;
    }
    // Compared untrimmed, so blanks around the typed tag are part of what must match.
    if (!filter.handCode.isEmpty()) {
        sql += QStringLiteral(" AND HandCode = ?");
        params << filter.handCode;
    }
    return inListOrder(db.query(sql, params));
}

QString MarkRefusal::message() const
{
    return handCode + (reason == NotIssued ? QStringLiteral(" 并未发放，操作无效!") : QStringLiteral(" 已离场，不允许重复操作!"));
}

std::optional<MarkRefusal> MarkTags(db::Database& db, const QStringList& handCodes, MarkKind kind,
                                    const QString& userCode)
{
    // An empty list returns the same as success, without opening a transaction.
    if (handCodes.isEmpty()) return std::nullopt;
    db::Transaction tx(db);
    if (auto refused = firstRefused(db, handCodes, kind)) return refused;   // nothing written: rolled back
    // For marking as left, a tag listed twice refuses the whole list: the first pass sets
    // LeaveTime, the second changes no row, and the check then reports it as already left. Marking
    // as back has no LeaveTime condition, so a repeat still counts as changed.
    for (const QString& tag : handCodes) {
        // Only what the check saw may change: a tag returned, or marked as
        // left by another workstation since, changes no row.
        const int changed =
            kind == MarkKind::Left
                ? db.exec(QStringLiteral("UPDATE Hand_Send_Recv SET LeaveTime = GETDATE(), LeaveUser = ? "
                                         "WHERE HandCode = ? AND BackTime IS NULL AND LeaveTime IS NULL"),
                          {userCode, tag})
                : db.exec(QStringLiteral("UPDATE Hand_Send_Recv SET LeaveTime = NULL, LeaveUser = NULL "
                                         "WHERE HandCode = ? AND BackTime IS NULL"),
                          {tag});
        if (changed == 0) {
            // Read before the rollback, so it sees the state that made the update miss. If that
            // read finds nothing wrong, the tag is still refused, as not issued, because its
            // update changed nothing.
            const std::optional<MarkRefusal> why = firstRefused(db, {tag}, kind);
            tx.rollback();
            return why ? *why : MarkRefusal{tag, MarkRefusal::NotIssued};
        }
    }
    tx.commit();
    return std::nullopt;
}

QStringList PremisesIndexes()
{
    // A partial index serves only queries whose WHERE implies its condition, so the queries here
    // must keep their BackTime IS NULL term.
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Hand_Send_Recv_Open ON Hand_Send_Recv (BackTime) "
                           "WHERE BackTime IS NULL")};
}

} // namespace handtags
