#include "handtags/HandTag.h"

#include "platform/db/Database.h"

namespace handtags {

bool HasQuote(const QString& text)
{
    return text.contains(u'"') || text.contains(u'\'');
}

QString StoredHandCode(db::Database& db, const QString& typed)
{
    const QString code = typed.trimmed();
    if (code.isEmpty()) return {};
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT HandCode FROM HandKeys WHERE HandCode = ? AND HandCode <> '' ORDER BY HandCode LIMIT 1"),
        {code});
    return rs.isEmpty() ? QString() : rs.first().text(QStringLiteral("HandCode"));
}

bool HandTagOut(db::Database& db, const QString& tag)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM Hand_Send_Recv WHERE HandCode = ? AND BackTime IS NULL"), {tag})
               .toLongLong() > 0;
}

QStringList OtherTagsOfArrival(db::Database& db, const QString& arriveCode, const QString& handCode)
{
    QStringList tags;
    if (arriveCode.trimmed().isEmpty()) return tags;
    const db::RecordSet rs = db.query(QStringLiteral("SELECT HandCode FROM Hand_Send_Recv WHERE ArriveCode = ? "
                                                     "AND HandCode <> ? ORDER BY HandCode, ID"),
                                      {arriveCode, handCode});
    for (const db::Row& r : rs) tags << r.text(QStringLiteral("HandCode"));
    return tags;
}

} // namespace handtags
