#include "handtags/Premises.h"

#include "platform/db/Database.h"

#include <QHash>
#include <algorithm>

namespace handtags {

namespace {

// The rows with one more column, SortCode, for each row's arrival code.
db::RecordSet withSortCode(const db::RecordSet& rows)
{
    QStringList columns = rows.columns();
    QVector<int> types;
    for (int i = 0; i < columns.size(); ++i) types << rows.columnType(i);
    columns << QStringLiteral("SortCode");
    types << QMetaType::LongLong;

    auto index = QSharedPointer<QHash<QString, int>>::create();
    for (int i = 0; i < columns.size(); ++i) {
        if (!index->contains(columns.at(i).toLower())) index->insert(columns.at(i).toLower(), i);
        if (!index->contains(columns.at(i))) index->insert(columns.at(i), i);
    }
    QVector<db::Row> out;
    out.reserve(rows.size());
    for (const db::Row& r : rows) {
        QVariantList values;
        values.reserve(columns.size());
        for (int i = 0; i < r.size(); ++i) values << r.value(i);
        values << QVariant(ArriveSortCode(r.text(QStringLiteral("ArriveCode"))));
        out.push_back(db::Row(index, std::move(values)));
    }
    return db::RecordSet(columns, std::move(out), types);
}

// "SortCode, ArriveCode Desc, HandCode", then ID: the columns compare text
// ignoring letter case, and so does this.
bool listedBefore(const db::Row& a, const db::Row& b)
{
    const qint64 sa = a.toInt(QStringLiteral("SortCode")), sb = b.toInt(QStringLiteral("SortCode"));
    if (sa != sb) return sa < sb;
    const int arrive = QString::compare(a.text(QStringLiteral("ArriveCode")), b.text(QStringLiteral("ArriveCode")),
                                        Qt::CaseInsensitive);
    if (arrive != 0) return arrive > 0;
    const int hand =
        QString::compare(a.text(QStringLiteral("HandCode")), b.text(QStringLiteral("HandCode")), Qt::CaseInsensitive);
    if (hand != 0) return hand < 0;
    return a.toInt(QStringLiteral("ID")) < b.toInt(QStringLiteral("ID"));
}

bool sameTag(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// The first tag of the list, in list order, that cannot be marked; nothing
// when all can. Reads the tags' open issues afresh.
std::optional<MarkRefusal> firstRefused(db::Database& db, const QStringList& tags, MarkKind kind)
{
    QStringList marks;
    QVariantList params;
    for (const QString& t : tags) {
        marks << QStringLiteral("?");
        params << t;
    }
    const db::RecordSet open =
        db.query(QStringLiteral("SELECT HandCode, LeaveTime FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode IN (")
                     + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                 params);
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
    if (s.size() <= digitsFrom) return 0;
    for (int i = digitsFrom; i < s.size(); ++i)
        if (s.at(i) < u'0' || s.at(i) > u'9') return 0;
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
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
    if (!filter.handCode.isEmpty()) {
        sql += QStringLiteral(" AND HandCode = ?");
        params << filter.handCode;
    }
    db::RecordSet rows = withSortCode(db.query(sql, params));
    QVector<db::Row> sorted(rows.begin(), rows.end());
    std::stable_sort(sorted.begin(), sorted.end(), listedBefore);
    QVector<int> types;
    for (int i = 0; i < rows.columns().size(); ++i) types << rows.columnType(i);
    return db::RecordSet(rows.columns(), std::move(sorted), types);
}

std::optional<QString> StoredHandCode(db::Database& db, const QString& typed)
{
    const db::RecordSet r =
        db.query(QStringLiteral("SELECT HandCode FROM HandKeys WHERE HandCode = ? ORDER BY HandCode LIMIT 1"), {typed});
    if (r.isEmpty()) return std::nullopt;
    return r.first().text(QStringLiteral("HandCode"));
}

QString MarkRefusal::message() const
{
    return handCode + (reason == NotIssued ? QStringLiteral(" 并未发放，操作无效!") : QStringLiteral(" 已离场，不允许重复操作!"));
}

std::optional<MarkRefusal> MarkTags(db::Database& db, const QStringList& handCodes, MarkKind kind,
                                    const QString& userCode)
{
    if (handCodes.isEmpty()) return std::nullopt;
    db::Transaction tx(db);
    if (auto refused = firstRefused(db, handCodes, kind)) return refused;   // nothing written: rolled back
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
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Hand_Send_Recv_Open ON Hand_Send_Recv (BackTime) "
                           "WHERE BackTime IS NULL")};
}

} // namespace handtags
