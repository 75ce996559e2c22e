#pragma once

// The venue of the coupon look-up and coupon-use tests: three coupon types
// (one with gift items), a gift item with a long name, and coupons added by
// each test in the state it needs.
#include "TestDb.h"
#include "TestVenue.h"
#include "platform/db/Database.h"

namespace couponuse {

constexpr int Voucher = 1; // 代金券: face 50, sold at 45, valid 3 months
constexpr int Small = 2;   // 小额券: face 20, sold at 18.5
constexpr int Package = 3; // 洗浴套票: face 0, sold at 88, gives items
constexpr int NoType = 99; // no CouponTypes row
inline const QString LongItem = QStringLiteral("501"); // a name of 12 Chinese characters
inline const QString LongName = QStringLiteral("豪华双人精油推拿按摩套餐");
inline const QString Sold = QStringLiteral("2024-03-01 10:00:00");

struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share())
    {
        db().exec("INSERT INTO CouponTypes (TypeID, TypeCode, TypeName, SellPrice, ValueMoney, ValidMonth, ValidType)"
                  " VALUES (1, '01', '代金券', 45, 50, 3, 1), (2, '02', '小额券', 18.5, 20, 0, 0),"
                  " (3, '03', '洗浴套票', 88, 0, NULL, NULL)");
        db().exec("INSERT INTO Prices (PriceID, PriceName) VALUES (?, ?)", {LongItem, LongName});
    }
    db::Database& db() { return t.db(); }

    // A coupon of `type`; a null time leaves that state unset.
    void coupon(const QString& no, int type, const QVariant& sellTime = Sold, const QVariant& endDate = {},
                const QVariant& cancelTime = {}, const QVariant& recvTime = {})
    {
        db().exec("INSERT INTO Coupons (CouponNo, CouponType, SellTime, EndDate, CancelTime, RecvTime)"
                  " VALUES (?, ?, ?, ?, ?, ?)",
                  {no, type, sellTime, endDate, cancelTime, recvTime});
    }
    // Sold coupons "first" … of `type`, numbered with the width of `first`.
    QStringList coupons(const QString& first, int count, int type = Voucher)
    {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            out << QStringLiteral("%1").arg(first.toLongLong() + i, first.size(), 10, QLatin1Char('0'));
            coupon(out.last(), type);
        }
        return out;
    }
    QStringList rows(const QString& sql, const QVariantList& params = {}) { return TestDb::rowsOf(db(), sql, params); }

    TestDb t;
    TestVenue v;
};

} // namespace couponuse
