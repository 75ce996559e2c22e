#pragma once

// Issuing a prepared VIP card to its holder: the look-up the issue window
// shows, and the commit of "确认发行": what the window holds (read once into
// IssueForm), the checks in their order (asking the cashier through the
// message-box layer, the supervisor dialog through a callback), and one
// transaction that turns the card row into an issued card, records the sale
// in Card_ACList ('发行'), its payment lines (Other_RecvList '贵宾卡发行',
// keyed by the new record's ID) and any arrears (Card_AC_QianKuan). Opens no
// window.
#include "cardservice/CardPayment.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace cardservice {

// The window's caption, title of every message of the issue.
inline const QString IssueCaption = QStringLiteral("贵宾卡发行");
// Refusal of a card lost or issued already (look-up, checks, transaction).
inline const QString CardLostOrIssuedText = QStringLiteral("该卡已挂失或已发行，不可以发行！");

// ---- look-up --------------------------------------------------------------

// A prepared card as the issue window shows it. `refusal` is the message
// when the card cannot be issued ("此卡不存在" or CardLostOrIssuedText);
// the other fields are then empty.
struct IssueCardInfo {
    QString refusal;
    QString typeName;   // CardTypes.CardName; "" when the type is not on file
    QString faceValue;  // RemainNum as plain text, "0" when Null
    QString validity;   // StartDay " 至 " EndDay, each "yyyy-mm-dd"
    QString priceText;  // Sell_Price as plain text ("0" when Null; "" when the type is not on file)
    Money price;        // priceText read as a number
    bool ok() const { return refusal.isEmpty(); }
};
// The card whose number equals `cardNo` exactly as typed. A database error
// reaches the caller.
IssueCardInfo LookUpIssueCard(db::Database& db, const QString& cardNo);

// ---- the commit -----------------------------------------------------------

// The holder's boxes Text2(0) .. Text2(8), as typed (the commit trims them).
enum HolderField { Name = 0, Phone, Address, Remark, Profession, IdNo, PostCode, EMail, PassWord, HolderFields };

// What the window holds when "确认发行" is pressed.
struct IssueForm {
    QString cardNo;        // Text1 as typed
    QString cardTypeName;  // Label3(0)
    Money price;           // Label3(2)
    Money received;        // Label5(0), 实收
    Money arrears;         // Label5(1), 欠收
    QString holder[HolderFields];
    int sexIndex = 0;      // ComSex: 0 empty (Null), 1 女 (0), 2 男 (1)
    bool hasBirthday = false;
    QDate birthday;
    // Sale user: the option (技师 when true), the selected entry (-1 none),
    // the typed text and the codes behind the entries.
    bool saleTechnician = false;
    int saleUserIndex = -1;
    QString saleUserText;
    QStringList saleUserCodes;
    // Payment: several methods (Recv_Temp_MultiPC of userCode and
    // computerName) with the total the split control last reported, or the
    // one method selected in Combo2(0) ("" when none is selected). The
    // selected method is also the record's PayMentCode when split.
    bool split = false;
    Money multiPayTotal;
    QString payMentCode;
    bool printReceipt = false;    // Check3(0)
    bool printCardFace = false;   // Check3(1)
    // Who and where: CurUserCode, ReadComputerName() and PCName.
    QString userCode;
    QString computerName;
    QString pcName;
};

// What the checks ask of the window.
struct IssueAsk {
    // frmAffirm shown modally; the supervisor's user code, "" when closed.
    std::function<QString()> affirm;
    // Registers the window's card-reader request again (after the
    // supervisor dialog of the issue right).
    std::function<void()> startReadCard;
    // MulitiPC_Control1.CheckData (several methods only); absent: true.
    std::function<bool()> checkSplitData;
    // Lets pending window events run before the time is taken.
    std::function<void()> processEvents;
};

// What the checks settle for the transaction: the sale user and the
// supervisors of the payment methods (CardPayment.h), and the operation's
// server time "yyyy-mm-dd hh:mm:ss".
struct IssuePlan {
    CheckedPayment checked;
    QString time;
};

// The payment panel's part of the form, as the shared payment checks and
// payment lines take it.
PayPanelState IssuePanelState(const IssueForm& form, const IssueAsk& ask = {});

// Runs the checks in order; a refusal is shown (caption IssueCaption) and
// gives nothing, as does a No or a closed supervisor dialog. Nothing is
// written except a setting created with its default. A database error
// reaches the caller.
std::optional<IssuePlan> CheckIssue(db::Database& db, const IssueForm& form, const IssueAsk& ask);

// The issue written.
struct IssuedCard {
    qint64 recordId = 0;   // the new Card_ACList.ID
    QString time;
    QString payMentList;   // "现金(60)、银行卡(40)"; "" when nothing was received
    QString receiptText;   // the receipt's BG text (IssueReceiptText, CardReceipt.h)
};

// Another workstation issued the card or reported it lost since the checks:
// the transaction rolls back.
class IssueConflict : public std::runtime_error {
public:
    explicit IssueConflict(const QString& reason) : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// One transaction: the card row (only while it is still unissued and not
// lost), the arrears, the record, its payment lines and authorisations, its
// payment list and, when asked for, the card-face print request. Throws
// IssueConflict, PaymentLinesError or db::DbError after rolling back. A
// commit whose answer was lost is looked up by the record's ID
// (commitoutcome/CommitOutcome.h): found, the issue is returned as done; not known,
// CommitOutcomeUnknown.
inline const QString IssueOperation = QStringLiteral("发行");
inline const QString IssueKind = QStringLiteral("card.issue"); // its kept commits' kind
// An issue as a kept commit names it: the card and its price.
CommitParticulars IssueRequest(const IssueForm& form);
IssuedCard WriteIssue(db::Database& db, const IssueForm& form, const IssuePlan& plan);

// The whole commit: the checks, then the transaction. A failed transaction
// shows CardLostOrIssuedText for a card taken meanwhile, otherwise
// "发行不成功，原因：" and the reason (critical icon), or, when the commit's
// outcome is not known, CommitUnknownText (exclamation), the commit kept
// (KeptCommits, IssueRequest) with its receipt. The result is the new
// record, or nothing when the issue was refused, cancelled or failed. The
// window clears itself, says "发行成功" and prints. Before anything else,
// KeptCommits::mayRun: an issue of the card still not known, or one just
// found in and not to be made again, runs nothing.
std::optional<IssuedCard> CommitIssue(db::Database& db, const IssueForm& form, const IssueAsk& ask);

} // namespace cardservice
