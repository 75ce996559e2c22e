/*
 * Gives the settlement checks one filter for the till's rows, lookups of payment methods by name
 * or code, and the two message boxes they report through, captioned from the request.
 */
#include "settlement/CheckSupport.h"

#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/SettleChecks.h"

namespace settlement {

// Shares its placeholder order with tillValues: the cashier is bound first and the computer name
// second, and callers that add a condition append its value after these two.
QString tillWhere()
{
    return QStringLiteral("UserCode = ? AND Computer_Name = ?");
}

QVariantList tillValues(const SettleRequest& request)
{
    return {request.cashier, request.computerName};
}

QString PayMentCodeByName(db::Database& db, const QString& payMentName)
{
    return db.scalar(QStringLiteral("SELECT PayMentCode FROM PayMents WHERE PayMentName = ? AND PayMentCode IS NOT NULL "
                                    "AND PayMentCode <> '' ORDER BY PayMentCode LIMIT 1"),
                     {payMentName})
        .toString();
}

bool PayMentExists(db::Database& db, const QString& payMentCode)
{
    return !db.query(QStringLiteral("SELECT PayMentCode FROM PayMents WHERE PayMentCode = ? LIMIT 1"), {payMentCode})
                .isEmpty();
}

QString PayMentName(db::Database& db, const QString& payMentCode)
{
    // Only a null result falls back to the code, so a message can still name the method.
    const QVariant name = db.scalar(QStringLiteral("SELECT PayMentName FROM PayMents WHERE PayMentCode = ?"), {payMentCode});
    return name.isNull() ? payMentCode : name.toString();
}

void CheckMessage(const SettleRequest& request, const QString& text)
{
    box::MsgBox(text, box::vbOKOnly | box::vbInformation, request.caption);
}

void CheckError(const SettleRequest& request, const QString& text)
{
    box::MsgBox(text, box::vbOKOnly | box::vbCritical, request.caption);
}

} // namespace settlement
