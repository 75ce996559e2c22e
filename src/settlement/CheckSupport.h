#pragma once

#include "settlement/SettleRequest.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace db { class Database; }

// Small helpers the checks share.
namespace settlement {

template <typename T>
QVariantList boundList(const QList<T>& values)
{
    QVariantList out;
    for (const T& v : values) out << QVariant::fromValue(v);
    return out;
}

// The till's rows of a working table: "UserCode = ? AND Computer_Name = ?"
// with the cashier and the window's computer name.
QString tillWhere();
QVariantList tillValues(const SettleRequest& request);

// frmPay.GetPayMentCode with an empty code: the first method of that name
// whose code is not empty; "" when there is none.
QString PayMentCodeByName(db::Database& db, const QString& payMentName);
// Whether a payment method of that code exists (letter case ignored).
bool PayMentExists(db::Database& db, const QString& payMentCode);
// GetPayMentName on this connection: the name, or the code itself.
QString PayMentName(db::Database& db, const QString& payMentCode);

} // namespace settlement
