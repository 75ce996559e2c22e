/*
 * Reads the PayMents table for checkout in two independent queries, one listing the methods to
 * choose from and one finding a single code by code or by name.
 */
#include "checkout/PayMethods.h"

#include "platform/db/Database.h"

namespace checkout {

QList<PayMethod> LoadPayMethods(db::Database& db)
{
    QList<PayMethod> methods;
    const db::RecordSet rows =
        db.query(QStringLiteral("SELECT PayMentCode, PayMentName FROM PayMents WHERE COALESCE(Use_Disabled,0)=0"
                                " AND COALESCE(ExchangeRate,1)=1 ORDER BY PayMentCode"));
    for (const db::Row& r : rows)
        methods.append({r.text(QStringLiteral("PayMentCode")), r.text(QStringLiteral("PayMentName"))});
    return methods;
}

QString GetPayMentCode(db::Database& db, const QString& code, const QString& name)
{
    // A non-empty code wins and name is ignored. Neither branch filters on Use_Disabled or
    // ExchangeRate, so a code that LoadPayMethods leaves out can still be found.
    const QVariant v = code.isEmpty()
        ? db.scalar(QStringLiteral("SELECT PayMentCode FROM PayMents WHERE PayMentName=? AND COALESCE(PayMentCode,'')<>''"
                                   " ORDER BY PayMentCode LIMIT 1"),
                    {name})
        : db.scalar(QStringLiteral("SELECT PayMentCode FROM PayMents WHERE PayMentCode=? LIMIT 1"), {code});
    return v.isNull() ? QString() : v.toString();
}

} // namespace checkout
