#pragma once

// Transfer of money, gift money and points from one VIP card (the source) to
// another (the target): the checks of each card and of the amounts, the
// transfer in one transaction (two ledger rows, both cards, one
// Card_Virement record) and its confirmation report
// (report/Card_Virement.html). Opens no window: the card dialog, the
// password prompt and the supervisor dialog are callbacks.
#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace cardservice {

inline const QString VirementCaption = QStringLiteral("贵宾卡转帐");
inline const QString VirementRolesSetting = QStringLiteral("允许贵宾卡转帐的权限ID");
inline const QString VirementCode = QStringLiteral("转帐");
inline const QString VirementReceiptFile = QStringLiteral("Card_Virement.html");

// ---- Amounts --------------------------------------------------------------

// An amount box: empty is 0; otherwise the text must read as a number as a
// whole (blanks only, "12abc" or "1e400" are not numbers). No value when it
// is not a number.
std::optional<Money> ReadVirementAmount(const QString& text);

struct VirementAmounts {
    Money money, gift, points;
};

// ---- The transfer ---------------------------------------------------------

// A refusal found by the checks (nothing written) or a change by another
// workstation found by the transaction's conditional writes (rolled back).
class VirementRefused : public std::runtime_error {
public:
    explicit VirementRefused(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The transfer in one transaction at `time` ("yyyy-mm-dd hh:mm:ss"): the
// source's ledger row and balances, the target's, the Card_Virement record;
// returns the record's ID. The source's balances are taken only while they
// still cover the amounts (the money net of the frozen amount), balances
// read inside the transaction; Null balances count as 0. VirementRefused
// (with the check's message) after the rollback when they no longer do or
// a card is gone; a database error throws db::DbError after the rollback.
qint64 WriteVirement(db::Database& db, const QString& sourceCardNo, const QString& targetCardNo,
                     const VirementAmounts& amounts, const QString& userCode, const QString& authoriser,
                     const QString& time);

// ---- Report ---------------------------------------------------------------

// What the template receives for the record `virementId`; report::ReportError
// when it does not exist.
report::ReportData VirementReceiptData(db::Database& db, qint64 virementId);

// Prints the transfer's confirmation report (the record by its ID) to the
// card receipts' target (CardReceipt.h), titled `caption`. An error shows
// "系统出错，未能完成打印。原因：" + line break + reason (critical icon,
// `caption` as title) and returns false.
bool PrintVirementReceipt(db::Database& db, qint64 virementId, const QString& caption);

} // namespace cardservice
