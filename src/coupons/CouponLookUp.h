#pragma once

// The coupon look-up: one coupon's type, face value and price, whether and
// when it was sold, cancelled and used, and the items its type gives, as the
// text the look-up window shows. Reads only; a database error reaches the
// caller.
#include <QString>

namespace db { class Database; }

namespace coupons {

inline const QString LookUpCaption = QStringLiteral("优惠券管理");

// The width of the item column of the look-up text.
constexpr int ItemColumnWidth = 40;

// Whether a typed number is looked up at all: not empty and without a
// quote character (a number with a quote shows nothing).
bool CouponNumberLookable(const QString& couponNo);

// The display width of a text: 2 for a character two bytes wide in GBK
// (every Chinese character), 1 for any other.
int DisplayWidth(const QString& text);

// The text filled with blanks to `width` display positions; a wider text
// gets one blank.
QString PadToWidth(const QString& text, int width = ItemColumnWidth);

// The names of the items of one gift row: `priceList` split at ",", each
// non-empty identifier named by GetPriceName (the shared connection), joined
// by "/". An identifier without a price row names nothing but keeps its
// separator, so the cashier sees that something is missing.
QString CouponItemNames(const QString& priceList);

// The look-up text of `couponNo` (matched exactly, bound), lines broken by
// "\n": "\n 未找到该号码" when the coupon or its type is not on file.
QString CouponLookUpText(db::Database& db, const QString& couponNo);

} // namespace coupons
