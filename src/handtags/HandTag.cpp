/*
 * Answers questions about a hand tag from HandKeys and Hand_Send_Recv, plus the card look-up
 * behind a key card. Database errors pass through to the caller except in ReadTagCard, which
 * catches and logs them.
 */
#include "handtags/HandTag.h"

#include "app/CardReadRequest.h"
#include "core/ErrorLog.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

namespace handtags {

bool HasQuote(const QString& text)
{
    return text.contains(u'"') || text.contains(u'\'');
}

QString StoredHandCode(db::Database& db, const QString& typed)
{
    const QString code = typed.trimmed();
    if (code.isEmpty()) return {};
    // Only the blanks are trimmed here; matching "a01" to "A01" is left to the database's
    // comparison. The stored spelling is returned so that later queries and rows use one form.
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

QString ReadTagCard(const QString& chip, const QString& caption)
{
    QString tag;
    try {
        tag = HandCodeOfCard(chip);
    } catch (const std::exception& e) {
        WriteErrorLog(caption + QStringLiteral("读手牌出错：") + QString::fromUtf8(e.what()));
        return {};
    }
    if (tag.isEmpty()) box::MsgBox(QStringLiteral("非法手牌号！"), box::vbCritical, caption);
    return tag;
}

QStringList OtherTagsOfArrival(db::Database& db, const QString& arriveCode, const QString& handCode)
{
    QStringList tags;
    // Without this exit, rows stored with an empty ArriveCode would all match each other and
    // unrelated guests would be listed as one party.
    if (arriveCode.trimmed().isEmpty()) return tags;
    const db::RecordSet rs = db.query(QStringLiteral("SELECT HandCode FROM Hand_Send_Recv WHERE ArriveCode = ? "
                                                     "AND HandCode <> ? ORDER BY HandCode, ID"),
                                      {arriveCode, handCode});
    for (const db::Row& r : rs) tags << r.text(QStringLiteral("HandCode"));
    return tags;
}

} // namespace handtags
