#pragma once

// Replacement of a lost VIP card by a blank one: the checks of both cards,
// the move of holder data, password, validity, balances, points and items
// in one transaction (ledger rows on both cards, one Card_LostReplace
// record) and its confirmation report (report/Card_LostReplace.html).
// Opens no window: the password prompt and the supervisor dialog are
// callbacks.
#include "commitoutcome/KeptCommits.h"
#include "platform/printing/ReportTemplate.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace cardservice {

inline const QString LostReplaceCaption = QStringLiteral("贵宾卡遗失补卡操作");
inline const QString LostReplaceRolesSetting = QStringLiteral("允许贵宾卡遗失补卡操作的权限ID");
inline const QString LostReplaceTypeSetting = QStringLiteral("贵宾卡补卡时是否允许使用不同类型的卡替换");
inline const QString LostReplaceCode = QStringLiteral("遗失补卡");
// The replacement as the message of a commit not known names it.
inline const QString LostReplaceOperation = QStringLiteral("遗失补卡");
inline const QString LostReplaceKind = QStringLiteral("card.replace"); // its kept commits' kind
inline const QString LostReplaceReceiptFile = QStringLiteral("Card_LostReplace.html");
// A replacement as a kept commit names it: the lost card and the card that
// replaces it.
inline CommitParticulars LostReplaceRequest(const QString& lost, const QString& target)
{
    return {LostReplaceKind, LostReplaceOperation, lost, QStringLiteral("遗失卡号 ") + lost, std::nullopt,
            QStringLiteral("补卡卡号 ") + target};
}

// A number returned by the card dialog for the lost card: the number to show
// ("" when the dialog was cancelled), or no value when the card's password
// was not given (prompt cancelled or empty, or three wrong answers).
std::optional<QString> TakeLostCard(db::Database& db, const QString& number,
                                    const std::function<QString(const QString& prompt)>& askPassword,
                                    const QString& caption = LostReplaceCaption);

enum class ReplaceSide { Lost = 0, Replacement = 1 };

// Why the card may not take its side (shown in an exclamation box titled
// "提示"), or no value when it may. The lost card must be issued and hold no
// pre-authorised amount; the replacement card must be unlost, unissued,
// without balances above 0 and without items.
std::optional<QString> CheckLostReplaceCard(db::Database& db, const QString& cardNo, ReplaceSide side);

// A refusal found inside the transaction (another workstation changed one of
// the cards since the checks); rolled back.
class LostReplaceRefused : public std::runtime_error {
public:
    explicit LostReplaceRefused(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The replacement in one transaction at `time` ("yyyy-mm-dd hh:mm:ss");
// returns the Card_LostReplace record's ID. The lost card is taken only while
// issued without a pre-authorised amount, the replacement card only while
// still unissued, unlost, empty and without items (and of the lost card's
// type unless `otherTypeAllowed`); the values moved are those read inside
// the transaction, Null balances counting as 0. Otherwise LostReplaceRefused
// after the rollback; a database error throws db::DbError after the rollback.
// A commit whose answer was lost is looked up by the record's ID
// (commitoutcome/CommitOutcome.h): found, the replacement is returned as done; not
// known, CommitOutcomeUnknown.
qint64 WriteLostReplace(db::Database& db, const QString& lostCardNo, const QString& newCardNo, const QString& remark,
                        const QString& userCode, const QString& authoriser, const QString& time,
                        bool otherTypeAllowed = false);

struct LostReplaceHooks {
    QString userCode;                       // the cashier (CurUserCode)
    QString caption = LostReplaceCaption;   // title of the messages
    // The supervisor dialog: the confirming user's code, "" when closed.
    std::function<QString()> affirm;
    // Called after "操作成功", before the report: the window empties its labels.
    std::function<void()> done;
};

struct LostReplaceForm {
    QString lost;     // LabSourceCard
    QString target;   // LabTagCard
    QString remark;   // TxtRemark
};

struct LostReplaceResult {
    enum Outcome {
        Refused,     // a check refused (message shown) or nobody authorised
        Cancelled,   // the supervisor dialog closed or the question answered No
        Failed,      // database error, rolled back (message shown)
        Unknown,     // the commit's outcome is not known (message shown)
        Done,
    };
    Outcome outcome = Refused;
    qint64 replaceId = 0;
    QString authoriser;
    bool printed = false;
};

// The "确认补卡" button: the labels, the authorisation, the question, both
// cards' checks, the card types, the transaction, "操作成功" and the report.
// A replacement whose commit is not known is told so and kept
// (LostReplaceRequest); the next replacement of that card is refused while
// it is not known (KeptCommits::mayRun).
LostReplaceResult RunLostReplace(db::Database& db, const LostReplaceForm& form, const LostReplaceHooks& hooks);

// What the template receives for the record `replaceId`; report::ReportError
// when it does not exist.
report::ReportData LostReplaceReceiptData(db::Database& db, qint64 replaceId);

// Prints the confirmation report of the record; an error shows
// "系统出错，未能完成打印。原因：" and returns false.
bool PrintLostReplaceReceipt(db::Database& db, qint64 replaceId, const QString& caption);

} // namespace cardservice
