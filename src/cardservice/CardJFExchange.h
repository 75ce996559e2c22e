#pragma once

// Exchanging a VIP card's points by template for card balance, gift money and
// card items, and cancelling such an exchange. Both are one transaction each
// that re-checks inside it what another workstation may have changed: the
// card's state, its arrears and points for an exchange; the exchange's open
// mark and every credit still on the card for a cancellation. Opens no window.
#include "cardservice/CardReceipt.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QDate>
#include <QStringList>
#include <QVector>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }
namespace settings { class IniFile; }

namespace cardservice {

inline const QString JFExchangeCaption = QStringLiteral("贵宾卡积兑换");
inline const QString JFExchangeCode = QStringLiteral("积分兑换");
inline const QString JFExchangeCancelCode = QStringLiteral("积分兑换撤消");
// The exchange and its cancellation as the message of a commit not known
// names them.
inline const QString JFExchangeOperation = QStringLiteral("积分兑换");
inline const QString JFExchangeCancelOperation = QStringLiteral("积分兑换撤消");
inline const QString JFExchangeKind = QStringLiteral("card.points"); // its kept commits' kind
inline const QString JFExchangeCancelKind = QStringLiteral("card.points.cancel"); // its kept commits' kind

// A refusal found inside the transaction, with the message the cashier sees;
// everything was rolled back.
class JFExchangeRefused : public std::runtime_error {
public:
    explicit JFExchangeRefused(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The count box: a whole number of at least 1, or the refusal's message in
// `refusal`.
std::optional<int> ReadExchangeCount(const QString& text, QString* refusal);

struct JFExchangeRequest {
    QString cardNo;
    qint64 templateId = 0;
    QString templateName;   // as the template list showed it
    int count = 1;
    QString userCode;
    QString authoriser;     // "" when nobody was asked
    QString time;           // "yyyy-mm-dd hh:mm:ss", carried by every row written
    QDate today;            // for the card's validity
    bool printCard = false; // leave a print request for the visual-card program
    QString pcName;
};

// The "积分兑换" text of the granted items: name(quantity) joined by "/".
QString ExchangePriceList(db::Database& db, qint64 templateId, int count);

// The exchange in one transaction; returns the exchange row's ID. The card
// is refused when missing, lost, paused, unissued or expired, when it has
// open arrears, and when its points do not cover the template at the moment
// of the update. Throws JFExchangeRefused (rolled back) or db::DbError. A
// commit whose answer was lost is looked up by the exchange row's ID
// (commitoutcome/CommitOutcome.h): found, the exchange is returned as done; not
// known, CommitOutcomeUnknown.
qint64 WriteJFExchange(db::Database& db, const JFExchangeRequest& r);

// Cancels exchange `exchangeId` made by `userCode` in one transaction, at
// `time`; returns the counter-row's ID. Only an open exchange is marked; the
// balance, gift money and the exchange's own items are taken back only while
// the card still holds them. Throws JFExchangeRefused (rolled back) or
// db::DbError; a commit whose answer was lost is looked up by the
// counter-row's ID, as the exchange's is.
qint64 CancelJFExchange(db::Database& db, qint64 exchangeId, const QString& userCode, const QString& confirmingUser,
                        const QString& time);

inline const QString JFExchangeListCaption = QStringLiteral("贵宾卡积分兑换明细表");
inline const QString JFExchangeRolesSetting = QStringLiteral("允许贵宾卡积分兑换的权限ID");
inline const QString JFExchangeCancelRolesSetting = QStringLiteral("允许撤消贵宾卡积分兑换的权限ID");
inline const QString JFExchangeReportFile = QStringLiteral("Card_JFExchange.html");
inline const QString JFExchangeCancelReportFile = QStringLiteral("Card_JFExchangeList.html");

// The list line the cancellation starts from, as the grid shows it.
struct JFExchangeLine {
    QString id;           // "ID"
    QString cancelTime;   // "撤消时间"
    QString userCode;     // "操作员"
    QString cardNo;       // "卡号"
};

struct JFExchangeCancelHooks {
    QString userCode;                          // the cashier (CurUserCode)
    QString caption = JFExchangeListCaption;   // title of the messages
    std::function<QString()> affirm;           // the supervisor dialog: "" when closed
    std::function<QString()> serverTime;       // empty: GETDATE() of the database
};

// A cancellation as a kept commit names it: the exchange's ID, its card.
CommitParticulars JFExchangeCancelRequest(const JFExchangeLine& line);

// The list's "兑换撤消" on its current line: the line's checks, the card
// number typed again, the question, the authorisation, the cancellation and
// its report. Returns whether the cancellation itself was started, or a
// kept one settled (the list is read again then). A cancellation whose
// commit is not known is told so and kept (JFExchangeCancelRequest); the
// next cancellation of that line is refused while it is not known
// (KeptCommits::mayRun).
bool RunJFExchangeCancel(db::Database& db, const JFExchangeLine& line, const JFExchangeCancelHooks& hooks);

// What the report templates receive for exchange row `id` (an exchange or a
// counter-row); report::ReportError when it does not exist. `remark` fills
// the cancellation report's BG line.
report::ReportData JFExchangeReportData(db::Database& db, qint64 id, const QString& remark = {});

// The exchange report of row `id`; false when printing failed, told as
// `failure` and the reason.
bool PrintJFExchangeReport(db::Database& db, qint64 id, const QString& caption,
                           const QString& failure = ReportPrintFailedText);
// The cancellation report of counter-row `counterId`, naming who confirmed
// it ("" when nobody was asked); false when printing failed (told).
bool PrintJFExchangeCancelReport(db::Database& db, qint64 counterId, const QString& confirming,
                                 const QString& caption);

// ---- The exchange window's logic -------------------------------------------

// The two print options of the exchange in sys.ini [收银].
inline const QString JFExchangeReportKey = QStringLiteral("贵宾卡积分兑换时打印兑换报表");   // default "1"
inline const QString JFExchangeCardKey = QStringLiteral("贵宾卡积分兑换时打印卡内容");       // default "0"
enum class JFExchangePrint { Report, CardFace };
bool ReadJFExchangePrintOption(const settings::IniFile& ini, JFExchangePrint option);
bool WriteJFExchangePrintOption(const settings::IniFile& ini, JFExchangePrint option, bool on);

// What the card query shows, and the templates for the card's type in
// display order.
struct JFExchangeCard {
    QString cardName, remain, gift, validity, points, holder;
    QString birthdayNotice;   // "" unless the holder's birthday is today
    QVector<qint64> templateIds;
    QStringList templateNames;
};
// No value when the card is refused; `refusal` says why.
std::optional<JFExchangeCard> QueryJFExchangeCard(db::Database& db, const QString& cardNo, const QDate& today,
                                                  QString* refusal);
// The template's description; no value when the template is gone.
std::optional<QString> JFExchangeDescription(db::Database& db, qint64 templateId);

struct JFExchangeForm {
    QString cardNo;
    qint64 templateId = 0;   // 0: no template chosen
    QString templateName;
    QString count;
    bool printCard = false, printReport = true;
};
struct JFExchangeHooks {
    QString userCode, pcName;
    QString caption = JFExchangeCaption;
    std::function<QString()> affirm;       // supervisor dialog: "" when closed
    std::function<QString()> serverTime;   // empty: GETDATE()
    std::function<QDate()> today;          // empty: the workstation's clock
    std::function<void()> done;            // after the commit, before "兑换成功"
};
struct JFExchangeResult {
    qint64 exchangeId = 0;   // 0: nothing exchanged
    bool printed = false;
    bool outcomeUnknown = false;   // the commit's outcome is not known (told)
};
// An exchange as a kept commit names it: the card, the template and the
// count as typed.
CommitParticulars JFExchangeFormRequest(const JFExchangeForm& form);

// The "兑换确认" button: checks, authorisation, question, the exchange,
// "兑换成功" and the report. An exchange whose commit is not known is told
// so and kept (JFExchangeFormRequest); the next exchange on that card is
// refused while it is not known (KeptCommits::mayRun).
JFExchangeResult RunJFExchange(db::Database& db, const JFExchangeForm& form, const JFExchangeHooks& hooks);

} // namespace cardservice