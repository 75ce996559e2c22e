#pragma once

// Issuing, topping up and cancelling cards of other venues: what the three
// windows share without widgets. The service writes an operation row under
// the request's GUID before it answers; the station checks that row and
// completes it together with its payment lines in one transaction, and only
// then confirms it to the service (CardOpt_Complete). A row another station
// or window has stamped or cancelled meanwhile is never stamped twice: every
// write that depends on the row's state is a conditional update whose row
// count is checked, and a count of 0 rolls the whole confirmation back.
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"
#include "platform/printing/Printing.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace db { class Database; class RecordSet; }

namespace cardshare {

class RemoteCard_Ctl;

inline const QString IssueRecvType = QStringLiteral("远程贵宾卡发行");
inline const QString TopUpRecvType = QStringLiteral("远程贵宾卡充值");
inline const QString IssueReaderType = QStringLiteral("远程发行");
inline const QString TopUpReaderType = QStringLiteral("远程充值");

enum OptTypes { OptTopUp = 1, OptTopUpCancel = 2, OptIssue = 81, OptIssueCancel = 82 };

// Whether the whole text (trimmed) is a number.
bool IsNumeric(const QString& text);

// ---- Card read and card answer -------------------------------------------

// "该卡为本地卡(" + CardNo + "),在此操作无效！" when the chip is one of this
// venue's own cards, else "".
QString LocalCardRefusal(db::Database& db, const QString& chip);

// The checks of a card answer in their order (reply variables of `rc`):
// the first failing one's text, or "". `issue` refuses an issued card, else
// a card never issued. `expired` tells whether the continue question is due
// (today after the end date as "yyyy-MM-dd" text; an empty date is expired).
QString CheckCardAnswer(const RemoteCard_Ctl& rc, qint32 sourceWkid, const QString& idCardNo, bool issue,
                        const QString& serverTime, bool* expired);
QString ExpiredQuestion(const QString& endDay);

// The holder's fields travel joined by "@Cut@": a field holding it would
// break the request apart. "" when none does, else the message naming the
// first such field (pairs of caption and text).
QString HolderFieldRefusal(const QList<QPair<QString, QString>>& fields);

// ---- Sale user ------------------------------------------------------------

// The sale user at confirmation: the selected entry's code, else the first
// code equal to the typed text, else none. A technician's code gets "E-".
// nullopt with `refusal` "所输入的销售人工号不存在" when the typed code is
// not in the list.
std::optional<QString> ResolveSaleUser(const QStringList& codes, int selected, const QString& typed,
                                       bool technician, QString* refusal);

// ---- Rights -----------------------------------------------------------------

// A supervisor prompt: shows the authorisation window and returns the
// confirming user ("" when it was closed). Windows pass one opening
// frmAffirm; tests a script.
using Affirm = std::function<QString()>;
// A message to the cashier (information icon); the windows pass one through
// the message-box layer.
using Tell = std::function<void(const QString&)>;

// The operator's right for `settingKey` of "收银": go on when the list is
// empty or the cashier's role is in it; otherwise a supervisor whose role is
// in it. False to stop (a refused supervisor was told "你无确认的权限").
// `afterPrompt` runs after a supervisor prompt (the card read registers
// again).
bool CheckOperatorRight(db::Database& db, const QString& settingKey, const QString& curUser, const Affirm& affirm,
                        const Tell& tell, const std::function<void()>& afterPrompt = {});

struct PayAuth {
    QString payMentCode;
    QString authUser;
};

// The methods in use carrying a role list, sorted by code: the split's
// lines of this cashier and computer with money, or the single method.
QList<QPair<QString, QString>> RoleBoundMethods(db::Database& db, bool split, const QString& curUser,
                                                const QString& computer, const QString& singleCode);

// The payment-method rights: each method whose list lacks the cashier's role
// takes the first supervisor already asked whose role is in it, or asks one
// (after "付款方式：<name> 需要授权才可以操作,点击“确定”后授权刷卡。").
// nullopt to stop (closed prompt: silently; a refused supervisor: told).
std::optional<QList<PayAuth>> CheckPayRights(db::Database& db, const QList<QPair<QString, QString>>& methods,
                                             const QString& curUser, const Affirm& affirm, const Tell& tell);

// ---- The confirmation ---------------------------------------------------------

// How the money of an operation was taken at this station.
struct Collection {
    Money collected;       // the amount to collect now (the method or the split)
    bool split = false;    // the split lines of curUser and computer
    QString singleCode;    // the method when not split
    QString computer;      // the split's computer name
    // Mobile payment (top-up only): totals by kind with their methods, and
    // the chosen orders (linked when mobileMoney > 0).
    Money mobileMoney;
    Money wxMoney, aliMoney;
    QString wxCode, aliCode;
    QList<qint64> mobileOrders;
    QList<PayAuth> auths;
};

struct ConfirmRequest {
    int optType = OptIssue;          // 81 issue, 1 top-up
    QString guid;                    // the answered request's GUID
    QString cardNo;                  // the window's card number
    Money sellPrice;                 // what the row's ACSellPrice must hold
    std::optional<qint32> templateId; // top-up: what ACTemplateID must hold
    // The window's columns written with the stamp (names are ours, not typed).
    QList<QPair<QString, QVariant>> columns;
    QString saleUser;
    QString curUser;
    Collection money;
    QString serverTime;              // the stamp; "" takes the server's clock
    QString caption;                 // the window's: titles the boxes about a stamp told not known
};

struct ConfirmResult {
    // Unknown: the stamp's commit went unanswered and the look-up could not
    // tell whether it went in (message: the cashier's words for it); kept
    // (ShareOperationRequest, ShareCancelRequest) until the station knows.
    enum Outcome { Done, Refused, Failed, Unknown };
    Outcome outcome = Failed;
    QString message;  // Refused: the text as shown; Failed: the reason after the failure text
    QString guid;     // Done: the request's, for CardOpt_Complete
    qint64 id = 0;    // the row confirmed
    QString time;     // its SourceRunTime
    QString idCardNo, cardNo; // the row's, for CardOpt_Complete
};

// Checks the service's row and commits the stamp, the payment lines, the
// mobile lines and links and the AuthUser marks in one transaction.
ConfirmResult ConfirmOperation(db::Database& db, const ConfirmRequest& req);

// The operation of `optType` as named in the message of an unknown outcome.
QString ConfirmOperationName(int optType);
// An issue or a top-up of card `cardNo` collecting `collected`, and a cancel
// of the operation in row `sourceId`, as a kept commit names them (`optType`
// 81, 1, 82 or 2). Two top-ups of a card are told apart by their money; a
// card is issued once and an operation cancelled once. A kept issue or
// top-up, found in, offers its receipt (the slip holds its row, "id").
QString ShareOperationKind(int optType);
CommitParticulars ShareOperationRequest(int optType, const QString& cardNo, Money collected);
CommitParticulars ShareCancelRequest(int optType, qint64 sourceId, const QString& cardNo);

// ---- Cancellation ---------------------------------------------------------------

// The hours setting read as a number, halves to the even neighbour.
int CancelHours(const QString& setting);
// The list: this cashier's confirmed, uncancelled rows of the kind at this
// workstation within the hours (server clock).
db::RecordSet LoadCancelList(db::Database& db, bool issue, int hours, int ownWkid, const QString& curUser);

struct CancelSource {
    qint64 id = 0;
    QString optGuid, cardNo, idCardNo, cardType, templateName;
    qint32 templateId = 0;
    Money sellPrice, gainMoney, gainGiftMoney, gainJiFen;
};
// The listed row read again: "" and `src` filled, or the refusal.
QString ReadCancelSource(db::Database& db, qint64 id, CancelSource& src);

struct CancelRequest {
    bool issue = true;
    CancelSource src;
    QString mode;          // PassValue, "发行" or "充值", used in texts
    QString eventGuid;     // the answer's identifier
    QString requestGuid;   // the last one sent
    QString info;          // C_Info
    QString echoedSource;  // C_GUID
    QString curUser;
    QString cancelAuthUser;
    QString serverTime;
    QString caption;       // the window's: titles the boxes about a stamp told not known
};
ConfirmResult ConfirmCancel(db::Database& db, const CancelRequest& req);

// ---- Receipt -------------------------------------------------------------------

inline const QString ReceiptFile = QStringLiteral("RemoteCard_ACList.html");
// "收款说明：" + name(amount) joined by "、", by method code.
QString ReceiptDescription(db::Database& db, qint64 optId, const QString& recvType);
report::ReportData ReceiptData(db::Database& db, qint64 optId, const QString& recvType);
// Where receipts go (the preview unless a test sets a PDF); returns the old.
report::PrintTarget SetReceiptTarget(const report::PrintTarget& target);
// Prints; any error shows "打印时出错，未能打印报表。原因：\n" + reason
// (critical, `caption` as title) and returns false.
bool PrintOperationReceipt(db::Database& db, const QString& recvType, qint64 optId, const QString& caption);

} // namespace cardshare
