#pragma once

// The cashier's own coupon sales of the last 12 hours, newest first, as the
// sale list shows them: sale rows and reversal rows alike (a reversal row
// carries its sale's seller and time, so it is listed as long as its sale
// is). The type column shows each type's name.
#include "platform/db/RecordSet.h"

#include <QPair>
#include <QString>
#include <QVector>

namespace db { class Database; }

namespace coupons {

inline const QString SellListCaption = QStringLiteral("优惠券出售记录");

// How far back the list goes.
constexpr int SellListHours = 12;

// Coupon_Sell's columns of the sales `cashier` made since `now` less 12
// hours ("yyyy-mm-dd hh:mm:ss", the server's clock), by ID descending.
db::RecordSet LoadCouponSellList(db::Database& db, const QString& cashier, const QString& now);

// The type column's value list: TypeID → TypeName, by TypeCode.
QVector<QPair<QString, QString>> CouponTypeNames(db::Database& db);

} // namespace coupons
