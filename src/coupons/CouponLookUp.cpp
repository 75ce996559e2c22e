/*
 * Builds the text that describes one coupon, from two queries on the caller's connection: the
 * coupon joined to its type, then the gift rows of that type. Each gift row is named item by item,
 * padded to a fixed column and followed by its quantity. The names come through GetPriceName,
 * which uses the shared connection instead of the caller's.
 */
#include "coupons/CouponLookUp.h"

#include "core/Lookups.h"
#include "core/TextCodes.h"
#include "platform/db/Database.h"

namespace coupons {

namespace {

// A money column as the look-up writes it: its plain form ("50", "12.5"),
// nothing for a null.
QString plain(const db::Row& row, const QString& column)
{
    return row.isNull(column) ? QString() : row.money(column).toString();
}

} // namespace

bool CouponNumberLookable(const QString& couponNo)
{
    return !couponNo.isEmpty() && !couponNo.contains(u'\'') && !couponNo.contains(u'"');
}

int DisplayWidth(const QString& text)
{
    int width = 0;
    for (int i = 0; i < text.size();) {
        // A surrogate pair is one character.
        const int len = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        // The view holds both halves of a surrogate pair, and GbkCharWidth counts such a pair as
        // 1; "券A" comes to 2 + 1 = 3.
        width += GbkCharWidth(QStringView(text).mid(i, len));
        i += len;
    }
    return width;
}

QString PadToWidth(const QString& text, int width)
{
    const int w = DisplayWidth(text);
    // At width 40 a text 12 wide gets 28 blanks, one exactly 40 wide gets none, and one 43 wide
    // gets a single blank.
    return text + QString(w <= width ? width - w : 1, u' ');
}

QString CouponItemNames(const QString& priceList)
{
    QString names;
    for (const QString& priceId : priceList.split(u',')) {
        // Doubled or trailing commas leave empty parts, which must not reach the price look-up:
        // "12,,15," asks for 12 and 15 only.
        if (priceId.isEmpty()) continue;
        if (!names.isEmpty()) names += u'/';
        names += GetPriceName(priceId);
    }
    return names;
}

QString CouponLookUpText(db::Database& db, const QString& couponNo)
{
    const db::RecordSet found = db.query(
        QStringLiteral("SELECT Coupons.CouponType, Coupons.SellTime, Coupons.CancelTime, Coupons.RecvTime,"
                       " CouponTypes.TypeName, CouponTypes.SellPrice, CouponTypes.ValueMoney"
                       " FROM Coupons INNER JOIN CouponTypes ON Coupons.CouponType = CouponTypes.TypeID"
                       " WHERE Coupons.CouponNo = ?"),
        {couponNo});
    if (found.isEmpty()) return QStringLiteral("\n 未找到该号码");
    const db::Row& c = found.first();

    QString text = QStringLiteral("\n 优惠券类型：") + c.text(QStringLiteral("TypeName")) + QStringLiteral("    面值：")
                   + plain(c, QStringLiteral("ValueMoney")) + QStringLiteral("    单张售价：")
                   + plain(c, QStringLiteral("SellPrice"));
    // The state is read from the times alone: a null SellTime means unsold and a null RecvTime
    // unused, while a cancellation adds its line only when it has a time.
    text += c.isNull(QStringLiteral("SellTime"))
                ? QStringLiteral("\n\n 未出售")
                : QStringLiteral("\n\n 已出售，出售时间：") + c.text(QStringLiteral("SellTime"));
    if (!c.isNull(QStringLiteral("CancelTime")))
        text += QStringLiteral("\n\n 已作废，作废时间：") + c.text(QStringLiteral("CancelTime"));
    text += c.isNull(QStringLiteral("RecvTime"))
                ? QStringLiteral("\n\n 未使用")
                : QStringLiteral("\n\n 已使用，使用时间：") + c.text(QStringLiteral("RecvTime"));

    // Ordering by ID keeps the gift list in the same sequence at every look-up.
    const db::RecordSet items =
        db.query(QStringLiteral("SELECT PriceList, ItemNum FROM CouponTypes_PriceList WHERE CouponType = ? ORDER BY ID"),
                 {c.value(QStringLiteral("CouponType"))});
    if (!items.isEmpty()) text += QStringLiteral("\n\n\n      * * * * * *  赠送项目列表  * * * * * *");
    for (const db::Row& item : items)
        text += QStringLiteral("\n\n ") + PadToWidth(CouponItemNames(item.text(QStringLiteral("PriceList"))))
                + QStringLiteral("数量：") + plain(item, QStringLiteral("ItemNum"));
    return text;
}

} // namespace coupons
