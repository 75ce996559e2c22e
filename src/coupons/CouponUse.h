#pragma once

// The coupons a guest presents at checkout: each number checked against
// Coupons as it is entered, the whole selection checked again in one query
// at the confirmation, and the chosen coupons handed to the checkout as a
// CouponSel (PayCoupons). Writes nothing: settlement marks the coupons used.
// A database error reaches the caller.
#include "checkout/PayRecords.h"

#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace db { class Database; }

namespace coupons {

inline const QString UseCaption = QStringLiteral("录入优惠券");

// The most coupons one bill takes (the list itself holds any number).
constexpr int MaxCouponsPerBill = 30;
static_assert(MaxCouponsPerBill < CouponSel::Slots);

// A coupon number as typed: one or more of the digits 0 to 9 and nothing
// else (no blank, sign or letter).
bool IsCouponNumberText(const QString& text);

// Whether a coupon with end of validity `endDate` (Coupons.EndDate, a date
// with or without a time of day) is past it at `now` ("yyyy-mm-dd
// hh:mm:ss"): a date without time of day ends at its first moment. A coupon
// without an end date (its type has no validity period) never expires.
bool CouponExpired(const QVariant& endDate, const QString& now);

// The check of one number on entry: the refusal ("号码 " + number + why),
// or nothing when the coupon may be used. `serverTime` gives the server's
// present moment (GetServerTime); it is asked only for the validity.
std::optional<QString> CheckCouponForUse(db::Database& db, const QString& couponNo,
                                         const std::function<QString()>& serverTime);

// The numbers chosen in the coupon entry dialog, in entry order, without
// duplicates.
class CouponSelection {
public:
    struct Entry {
        enum Outcome {
            Ignored,  // nothing typed
            Confirm,  // "+": the cashier asks for the confirmation
            Refused,  // `message` says why; the list is unchanged
            Added,
        };
        Outcome outcome = Ignored;
        QString message;
    };

    // The text typed in the number box ("选择" or Enter).
    Entry enter(db::Database& db, const QString& text, const std::function<QString()>& serverTime);

    const QStringList& numbers() const { return numbers_; }
    // Takes the line at `index` off the list; an index outside it does nothing.
    void remove(int index);
    // "总共选择了 N 张优惠券".
    QString countText() const;

    // The confirmation: every listed coupon still sold, unused and not
    // cancelled, with its type on file, read in one query. On success the
    // record of the chosen coupons in list order (face values summed); the
    // refusal otherwise.
    struct Confirmation {
        std::optional<QString> refusal;
        CouponSel record;
    };
    Confirmation confirm(db::Database& db) const;

private:
    QStringList numbers_;
};

} // namespace coupons
