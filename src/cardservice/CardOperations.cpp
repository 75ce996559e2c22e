/*
 * Runs one query over CardTypes at each call and keeps nothing, so a changed type shows at the
 * next call.
 */
#include "cardservice/CardOperations.h"

#include "platform/db/Database.h"

namespace cardservice {

QVector<QPair<QString, QString>> CardTypeNames(db::Database& db)
{
    QVector<QPair<QString, QString>> list;
    for (const db::Row& r : db.query(QStringLiteral("SELECT CardType, CardName FROM CardTypes ORDER BY CardType")))
        list << qMakePair(r.text(QStringLiteral("CardType")), r.text(QStringLiteral("CardName")));
    return list;
}

} // namespace cardservice
