#pragma once

#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "coupons/CouponRange.h"
#include "platform/money/Money.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace db { class Database; }

// The coupon sale without its window: the list of chosen numbers with the
// checks a range passes before it goes in, the templates offered for a
// type, the amount due, the validity dates and the sale's one transaction.
namespace coupons {

// -1 no such coupon, 0 sold, used or cancelled, otherwise its type.
int GetCouponState(db::Database& db, const QString& number);

// A sale template as the list offers it.
struct SellTemplate {
    QString name;
    int sellCount = 0;   // coupons in one set, always above 0
    Money sellMoney;     // price of one set
};

// True when `typeList` (Coupon_SellTemplate.CouponTypeList) names `type`:
// an empty or null list names every type; otherwise one of the whole numbers
// in it must equal the type (a list naming 12 does not name 1).
bool TemplateNamesType(const QString& typeList, int type);

// The templates for `type` in Tno order. A template whose SellCount is not
// above 0 is never offered: it prices no set.
QList<SellTemplate> LoadSellTemplates(db::Database& db, int type);

// What the window shows of the list: the type and price summary, the count
// and the amount due (none when a template's set does not divide the count:
// "????").
struct SaleSummary {
    QString text;                 // Text2
    int count = 0;                // LabSellCount
    std::optional<Money> amount;  // LabRecvMoney
    QString amountText() const { return amount ? amount->toString() : QStringLiteral("????"); }
};

// `chosen` is the template chosen, or null for none.
SaleSummary ShowSellMoney(db::Database& db, const QStringList& numbers, const SellTemplate* chosen);

// Validity of a sale of `type` on `saleDay`: from the day to the day plus
// the type's ValidMonth calendar months (a day the month lacks becomes its
// last day); both empty when the type keeps its coupons' dates (ValidType 0
// or null, or no ValidMonth).
struct Validity {
    QString startDate;  // "yyyy-mm-dd"
    QString endDate;
    bool isSet() const { return !startDate.isEmpty() && !endDate.isEmpty(); }
};
Validity ValidityFor(db::Database& db, int type, const QDate& saleDay);

// The chosen numbers: in the order added, all of the first's type, none
// twice. A range goes in whole or not at all.
class CouponSaleList {
public:
    // The list holds at most this many numbers.
    static constexpr int MaxEntries = 32767;

    enum class Focus { None, Start, End };
    struct AddResult {
        bool added = false;
        QString message;           // the refusal, "" when added
        Focus focus = Focus::None;
        bool selectText = false;   // select the focused box's text
    };

    // Checks and adds the range typed as start and end (or count).
    AddResult addRange(db::Database& db, const QString& start, const QString& endText);

    const QStringList& numbers() const { return numbers_; }
    bool isEmpty() const { return numbers_.isEmpty(); }
    int size() const { return int(numbers_.size()); }
    void clear();

private:
    QStringList numbers_;
    QSet<QString> chosen_;
};

// The refusal at confirmation of a number no longer free.
QString NotForSaleText(const QString& number);

// The sale as the window confirms it.
struct SaleRequest {
    QStringList numbers;      // the list, in order
    QString templateName;     // "" when none
    Money amount;             // the amount due (a number, checked by the caller)
    bool split = false;       // paid through the split grid's rows
    QString payMentCode;      // the one method when not split
    QString cashier;          // CurUserCode
    QString computer;         // ReadComputerName(): the split's key
    // The server's "yyyy-mm-dd hh:mm:ss" of the sale, its day the first day
    // of validity; empty: GetServerTime() (once for the day, once for the time).
    QString saleTime;
};

struct SaleResult {
    bool done = false;
    qint64 saleId = 0;
    // When not done: a refusal ("号码 … 已出售/使用/作废，不可以出售", nothing
    // written) or, with `failed`, the reason of a rolled-back transaction.
    QString message;
    bool failed = false;
    // With `failed`: the commit went unanswered and the look-up could not
    // tell whether it went in (message is the cashier's).
    bool outcomeUnknown = false;
    // With outcomeUnknown: what ConfirmSale keeps (KeptCommits).
    std::shared_ptr<const CommitOutcomeUnknown> unknown;
};

inline const QString CouponSaleOperation = QStringLiteral("出售");
// A sale of `numbers` (in any order) for `amount`, as a kept commit names
// it: the same numbers for another amount are another request.
CommitParticulars CouponSaleRequest(const QStringList& numbers, Money amount);

// The "remark" of a sale row: its first four numbers at most and its count.
QString SaleRemark(const QStringList& numbers);

// Checks every number is still free, then writes the sale in one
// transaction: the Coupon_Sell row (its ID read back from its own insert),
// each coupon marked sold only while it is still unsold, unused and not
// cancelled (another workstation may have sold it since), and the payment
// lines. Shows nothing: the caller tells the cashier.
// A commit whose answer was lost is looked up by the sale's row.
SaleResult SellCoupons(db::Database& db, const SaleRequest& request);

// "确认" of the sale window: a sale of the same numbers told as not known
// settled first (KeptCommits::mayRun), then `confirm` (the window's
// question and payment checks, filling the request's payment; false when
// the sale stops there), then SellCoupons. One told as not known is told
// here and kept. Messages are titled `caption`. Nothing when the sale did
// not run; the caller tells the rest. A database error of the checks'
// reads reaches the caller.
std::optional<SaleResult> ConfirmSale(db::Database& db, SaleRequest request, const QString& caption,
                                      const std::function<bool(SaleRequest&)>& confirm);

// The enabled payment methods in the home currency: "code name" entries and
// their codes.
struct PayMentChoice {
    QString code;
    QString text;
};
QList<PayMentChoice> HomeCurrencyPayMents(db::Database& db);

} // namespace coupons
