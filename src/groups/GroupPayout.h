#pragma once

// Paying a booking's guide commission out, or taking a payout back: the
// account as the payout window shows it, the form's checks, the operation in
// one transaction (a Group_TC_PayMoney row and the account's paid total) and
// the payout report (report/Group_TC_PayMoney.html). A positive amount is a
// payout, a negative one a taking back.
//
// What another workstation may change meanwhile is taken inside the
// transaction: a payout updates the account only while its commission to pay
// and its paid total are still those the cashier was shown (else it is
// refused and the window reloads); a taking back is bounded by the sum of the
// cashier's own operations for the booking with that payment method, read
// after the account row is locked, so two takings back cannot both use the
// same money. The paid total only ever moves by adding the amount to what is
// stored.
#include "commitoutcome/KeptCommits.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QString>
#include <QVector>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace groups {

inline const QString PayoutCaption = QStringLiteral("支付团体提成");
inline const QString PayoutReportFile = QStringLiteral("Group_TC_PayMoney.html");

inline const QString NoAccountText = QStringLiteral("该团体没有提成记录，取款操作无效！");
inline const QString AccountChangedText = QStringLiteral("该团体的提成记录已变更，请刷新后再重新操作！");
inline const QString TakeBackShortText =
    QStringLiteral("该团体同一操作员、取款方式的取款金额合计不足于减扣当前的取款金额，操作无效！");

// ---- The account as shown ---------------------------------------------------

struct PayMethod {
    QString code, name;
};
// The enabled payment methods of the home currency, in code order.
QVector<PayMethod> PayoutMethods(db::Database& db);

// The window's figures; a Null column is 0.
struct PayoutAccount {
    bool bookingFound = false;
    QString heading;        // booking number, group and guide "（团体提成）"
    QString payee;          // the group's name followed by the guide's
    bool accountFound = false;
    Money should, tc, sub, free, paid;
    Money payable() const { return tc - paid; }
    QString lines;          // the commission text, CR LF line breaks
};
PayoutAccount LoadPayoutAccount(db::Database& db, const QString& bookingNo);

// The booking's payouts and takings back in time order: ID, Payee, Pay_Money,
// PayMentCode, UserCode, ModiTime.
db::RecordSet PayoutHistory(db::Database& db, const QString& bookingNo);

// ---- The form ---------------------------------------------------------------

struct PayoutForm {
    QString payee;
    QString amount;         // as typed
    QString payMentCode;    // "" when no method is chosen
};

// The form's checks in order against the payable amount shown: the refusal's
// text, or the amount when the form may go on.
struct PayoutCheck {
    std::optional<Money> amount;
    QString refusal;
};
PayoutCheck CheckPayoutForm(const PayoutForm& form, Money payable);

// ---- The operation ----------------------------------------------------------

class PayoutRefused : public std::runtime_error {
public:
    enum Reason { NoAccount, AccountChanged, TakeBackShort };
    explicit PayoutRefused(Reason reason);
    Reason reason() const { return reason_; }
    QString text() const;

private:
    Reason reason_;
};

struct PayoutRecord {
    QString bookingNo, payee, payMentCode, userCode;
    Money amount;           // above 0 a payout, below 0 a taking back
    QString time;           // "yyyy-mm-dd hh:mm:ss"
};

// The operations as named in the message of an unknown outcome.
inline const QString PayoutOperationName = QStringLiteral("团体提成取款");
inline const QString TakeBackOperation = QStringLiteral("撤消团体提成取款");
QString PayoutOperation(Money amount);
// A payout or a taking back of `amount` on booking `bookingNo`, as a kept
// commit names it. Both are of one kind: while one of the booking is not
// known, neither runs on it (once in, the account shown is no longer the
// account). The payee and the method are told beside it: the same amount
// paid to the guide otherwise is still the same payout.
inline const QString PayoutKind = QStringLiteral("group.payout");
CommitParticulars PayoutRequest(const QString& bookingNo, Money amount, const PayoutForm& form);
// What a kept payout's slip holds: its row's ID.
inline const QString PayoutSlipId = QStringLiteral("id");

// The operation in one transaction; returns the new row's ID as its insert
// gave it (after an unanswered commit, once the row is found; still not
// known, CommitOutcomeUnknown). A payout needs the account's TC_Money and Pay_Money to be
// `shownTC` and `shownPaid`; a taking back needs the cashier's sum for the
// booking and method to cover it. Otherwise PayoutRefused after the rollback;
// a database error throws db::DbError after the rollback.
qint64 WriteGroupPayout(db::Database& db, const PayoutRecord& record, Money shownTC, Money shownPaid);

struct PayoutResult {
    enum Outcome {
        Refused,     // a check of the form or of the account refused (told)
        Cancelled,   // the question answered No
        Changed,     // the account changed since it was shown: reload
        Failed,      // database error, rolled back (told)
        Unknown,     // its commit went unanswered and could not be looked up (told)
        Done,
    };
    Outcome outcome = Refused;
    qint64 payoutId = 0;
    bool printed = false;
};

// The "支付确认" key: the form's checks, a payout or taking back of the
// booking told as not known settled first (KeptCommits::mayRun; Refused when
// it must not run), the question, the operation at the server's time,
// "操作完成，准备打印报表！" and the payout report. One told as not known is
// told and kept, with its row's ID for its report. Every message is titled
// `caption`.
PayoutResult RunGroupPayout(db::Database& db, const QString& bookingNo, const PayoutForm& form,
                            const PayoutAccount& shown, const QString& userCode,
                            const QString& caption = PayoutCaption);

// ---- The payout report ----------------------------------------------------

// The payout row `payoutId` with its booking, account and summary lines;
// report::ReportError when there is no such row.
report::ReportData PayoutReportData(db::Database& db, qint64 payoutId);
// Previews it; an error is told as "已完成取款操作，但是打印报表时出错！原因："
// and gives false.
bool PrintGroupPayout(db::Database& db, qint64 payoutId, const QString& caption = PayoutCaption);

} // namespace groups
