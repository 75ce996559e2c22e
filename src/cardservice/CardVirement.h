#pragma once

// Transfer of money, gift money and points from one VIP card (the source) to
// another (the target): taking the source card with its password, filling
// the amounts with its balances, the checks of each card and of the amounts,
// the transfer in one transaction (two ledger rows, both cards, one
// Card_Virement record) and its confirmation report
// (report/Card_Virement.html). Opens no window: the password prompt and the
// supervisor dialog are callbacks.
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace cardservice {

inline const QString VirementCaption = QStringLiteral("贵宾卡转帐");
inline const QString VirementRolesSetting = QStringLiteral("允许贵宾卡转帐的权限ID");
inline const QString VirementCode = QStringLiteral("转帐");
// The transfer as the message of a commit not known names it.
inline const QString VirementOperation = QStringLiteral("转帐");
inline const QString VirementKind = QStringLiteral("card.transfer"); // its kept commits' kind
inline const QString VirementReceiptFile = QStringLiteral("Card_Virement.html");

// ---- Amounts --------------------------------------------------------------

// An amount box: empty is 0; otherwise the text, blanks around it allowed,
// must be one number as a whole (blanks only, "12abc" are not). No value
// when it is not a number or beyond the money range.
std::optional<Money> ReadVirementAmount(const QString& text);

struct VirementAmounts {
    Money money, gift, points;
};

// A transfer as a kept commit names it: the source card, its money, the
// target card and the gift money and points.
CommitParticulars VirementRequest(const QString& source, const QString& target, const VirementAmounts& amounts);

// ---- The source card ------------------------------------------------------

// A number returned by the card dialog for the source side: the number to
// show (also "" when the dialog was cancelled), or no value when the card's
// password was not given: the prompt cancelled or answered empty, or three
// wrong answers ("密码错，请重新输入" each, then "输入错误已超过三次!").
// `askPassword` shows the prompt and returns the trimmed answer.
std::optional<QString> TakeSourceCard(db::Database& db, const QString& number,
                                      const std::function<QString(const QString& prompt)>& askPassword,
                                      const QString& caption = VirementCaption);

// The texts of the three amount boxes for "转出全部余额": each balance as
// plain decimal text when above 0, else "0"; no value when the card is
// missing. The frozen amount is not deducted here.
struct VirementAmountTexts {
    QString money, gift, points;
};
std::optional<VirementAmountTexts> SourceBalanceTexts(db::Database& db, const QString& sourceCardNo);

// ---- Checks ---------------------------------------------------------------

enum class VirementSide { Source = 0, Target = 1 };

// Why a card may not take its side, and how that is shown: a state refusal
// in an exclamation box titled "提示", a balance refusal in an information
// box titled with the window's caption.
struct VirementRefusal {
    QString text;
    bool stateBox = true;
};

// The card's checks in order (number given, no quotes, existing, target not
// lost, not paused, not expired by `today`, issued; the source's balances
// cover `amounts`, its money net of the frozen amount). Null balances count
// as 0; a card without an end day does not expire.
std::optional<VirementRefusal> CheckVirementCard(db::Database& db, const QString& cardNo, VirementSide side,
                                                 const VirementAmounts& amounts, const QDate& today);

// The confirmation question for the amounts above 0.
QString VirementQuestion(const QString& source, const QString& target, const VirementAmounts& amounts);

// ---- The transfer ---------------------------------------------------------

// A change by another workstation found by the transaction's conditional
// writes, with the check's message (rolled back).
class VirementRefused : public std::runtime_error {
public:
    explicit VirementRefused(const VirementRefusal& refusal)
        : std::runtime_error(refusal.text.toStdString()), refusal_(refusal) {}
    const VirementRefusal& refusal() const { return refusal_; }

private:
    VirementRefusal refusal_;
};

// The transfer in one transaction at `time` ("yyyy-mm-dd hh:mm:ss"): the
// source card and its ledger row, the target card and its row, the
// Card_Virement record; returns the record's ID. Each card is written only
// while it may still take its side: the source's balances are taken by
// relative updates only while they cover the amounts (the money net of the
// frozen amount), the ledger's balances read inside the transaction, Null
// balances counting as 0. Otherwise VirementRefused after the rollback (a
// card's expiry judged on `today`, empty: the workstation's clock); a
// database error throws db::DbError after the rollback. A commit whose answer
// was lost is looked up by the record's ID (commitoutcome/CommitOutcome.h): found, the
// transfer is returned as done; not known, CommitOutcomeUnknown.
qint64 WriteVirement(db::Database& db, const QString& sourceCardNo, const QString& targetCardNo,
                     const VirementAmounts& amounts, const QString& userCode, const QString& authoriser,
                     const QString& time, const QDate& today = {});

// What the transfer button needs from outside.
struct VirementHooks {
    QString userCode;                    // the cashier (CurUserCode)
    QString caption = VirementCaption;   // title of the messages
    // The supervisor dialog: the confirming user's code, "" when closed.
    std::function<QString()> affirm;
    // Today by this workstation's clock (empty: wsclock::now()).
    std::function<QDate()> today;
    // Called after "操作成功", before the report: the window empties itself.
    std::function<void()> done;
};

// What the window shows when the button is pressed.
struct VirementForm {
    QString source;   // LabSourceCard
    QString target;   // TxtTagCard
    QString money, gift, points;
};

struct VirementResult {
    enum Outcome {
        Refused,     // a check refused (message shown) or nobody authorised
        Cancelled,   // the supervisor dialog closed or the question answered No
        Failed,      // database error, rolled back (message shown)
        Unknown,     // the commit's outcome is not known (message shown)
        Done,
    };
    Outcome outcome = Refused;
    qint64 virementId = 0;
    QString authoriser;
    bool printed = false;
};

// The "确认转帐" button: the form's checks, the authorisation, the question,
// both cards' checks, the transaction, "操作成功" and the report. A transfer
// whose commit is not known is told so and kept (VirementRequest); the next
// transfer from that card is refused while it is not known
// (KeptCommits::mayRun).
VirementResult RunVirement(db::Database& db, const VirementForm& form, const VirementHooks& hooks);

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
