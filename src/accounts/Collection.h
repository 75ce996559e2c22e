#pragma once

// Collecting a contract company's open on-account charges: the charges
// listed and ticked, the VIP card chosen and checked, the confirmation's
// checks in their order (asking through the message-box layer), and the one
// transaction that writes the collection, its payment lines, the card's
// debit and marks the charges collected. The receipt is printed from the
// collection's number with the payment breakdown as data.
//
// Whatever another workstation may change between the checks and the commit
// is taken inside the transaction by conditional writes whose row counts are
// checked: a charge only while still open with the amount seen, the card
// only while usable and holding the amounts. The card's debit is this
// module's own statement, so that the logic needs no card subsystem.
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace db { class Database; }

namespace accounts {

inline const QString CollectionCaption = QStringLiteral("合约单位挂帐收款");
// Other_RecvList.RecvType of a collection's payment lines.
inline const QString CollectionRecvType = QStringLiteral("合约单位挂帐收款");
// Card_UseList.BillCode of a collection's card movement and of its reversal;
// both rows carry the collection's ID (Contract_ARRecv.ID) in SourceID.
inline const QString CollectionCardUse = QStringLiteral("挂帐支付");
inline const QString CollectionCardUseReversed = QStringLiteral("撤消挂帐支付");
// The payment methods that carry a card's balance and its gift money.
inline const QString CardBalanceMethodName = QStringLiteral("贵宾卡付款");
inline const QString CardGiftMethodName = QStringLiteral("贵宾卡赠送金额");

inline const QString CardChangedText = QStringLiteral("使用的贵宾卡信息已变更，请重新操作！");
inline const QString CardShortText = QStringLiteral("使用贵宾卡的结余或赠送金额不够支付当前额度，请重新操作！");
QString ChargeChangedText(const QString& billCode);

// ---- The charges ---------------------------------------------------------

struct OpenCharge {
    qint64 id = 0;          // Contract_ARList.ID
    bool ticked = false;    // SelRecv
    QString billCode;
    QString billRemark;
    Money arMoney;
    QString arTime;         // "yyyy-mm-dd hh:mm:ss"
};

// The payment method's name; its code when there is no such method.
QString PayMentNameOf(db::Database& db, const QString& payMentCode);

// The company's open charges (RecvTime null) in ID order, none ticked.
QVector<OpenCharge> LoadARList(db::Database& db, qint64 contractId);
// The total of the ticked charges (LabRecvMoney).
Money TickedTotal(const QVector<OpenCharge>& charges);

// ---- The card ------------------------------------------------------------

struct CollectionCard {
    QString cardNo;
    Money remain;   // RemainNum
    Money gift;     // GiftMoney
    Money points;   // JiFen
};

// The card choice's checks in their order (warnings titled "提示"), then the
// password, asked at most three times through `askPassword` ("" = the
// dialog cancelled, which ends the choice silently). `today` is the
// workstation's date; a card is valid through its EndDay, and one without
// EndDay does not expire. Nothing when refused. A database error reaches
// the caller.
std::optional<CollectionCard> CheckCollectionCard(db::Database& db, const QString& number, const QDate& today,
                                                  const std::function<QString(const QString& prompt)>& askPassword);

// The two amount boxes prefilled for a chosen card: what is still due after
// the split is taken from the balance first, then from the gift money. A
// box left unset keeps its text.
struct CardPrefill {
    std::optional<Money> fromBalance;
    std::optional<Money> fromGift;
};
CardPrefill PrefillCardAmounts(Money toCollect, Money splitTotal, const CollectionCard& card);

// ---- The confirmation ----------------------------------------------------

// What the window holds when the cashier confirms.
struct CollectionForm {
    qint64 contractId = 0;
    QString contractName;          // TxtContract
    QVector<OpenCharge> charges;   // the grid's list with its ticks
    QString cardNo;                // LabCard; "" = no card
    QString cardPayText[2];        // TxtCardPay(0) balance, (1) gift money
    QString cashier;               // CurUserCode
    QString computerName;          // PCName
};

// The split control and the supervisor dialog. Unset: as if they failed or
// were closed.
struct CollectionDialogs {
    std::function<bool()> checkData;     // MulitiPC_Control::CheckData
    std::function<Money()> splitTotal;   // CaluExchangeMoney(false)
    std::function<QString()> affirm;     // frmAffirm: the supervisor, "" when closed
};

// One payment method's sums over the split rows.
struct MethodSum {
    QString payMentCode;
    Money recv;      // in the method's currency
    Money exchange;  // in the home currency
};

// A confirmed collection, ready to be written.
struct CollectionPlan {
    qint64 contractId = 0;
    QString contractName;
    Money amount;                 // the ticked charges' total
    QVector<OpenCharge> ticked;   // with the amounts seen
    QVector<MethodSum> sums;      // the split by method, PayMentCode order
    QString cardNo;               // "" when no card pays
    Money fromBalance, fromGift;
    QString balanceMethod, giftMethod;
    QList<QPair<QString, QString>> approvals; // (PayMentCode, supervisor)
    QString cashier;
    QString computerName;
};

// The confirmation's checks and questions in their order, every message
// titled "合约单位挂帐收款". Nothing when refused or declined.
std::optional<CollectionPlan> CheckCollection(db::Database& db, const CollectionForm& form,
                                              const CollectionDialogs& dialogs, const QDate& today);

struct CollectionResult {
    bool ok = false;
    qint64 id = 0;            // Contract_ARRecv.ID
    QString breakdown;        // "name(amount) ；" per payment line written
    QString reason;           // why it rolled back
    bool changed = false;     // a charge or the card changed meanwhile (reason is the message)
    // The commit went unanswered and the look-up could not tell whether it
    // went in: neither done nor undone (reason is the message).
    bool outcomeUnknown = false;
    // With outcomeUnknown: what Collect keeps (KeptCommits).
    std::shared_ptr<const CommitOutcomeUnknown> unknown;
};

inline const QString CollectionOperation = QStringLiteral("挂帐收款");
inline const QString CollectionKind = QStringLiteral("contract.collection");
// A collection of the form's ticked charges, as a kept commit names it: the
// company, the total and the charges (other charges of the same company
// are another request).
CommitParticulars CollectionRequest(const CollectionForm& form);

// The transaction at server time `time`; `today` (the workstation's date)
// decides whether the card is still valid. Shows nothing; any failure rolls
// everything back and gives its reason. A commit whose answer was lost is
// looked up by the collection's ID (commitoutcome/CommitOutcome.h).
CollectionResult WriteCollection(db::Database& db, const CollectionPlan& plan, const QString& time,
                                 const QDate& today);

// "收款确认": a collection of the company told as not known settled first
// (KeptCommits::mayRun), the checks and questions (CheckCollection), then
// the transaction at `serverTime()`. One told as not known is told here and
// kept, with its receipt's ID and breakdown. Nothing when it did not run
// (the cashier was told why, or declined); the caller tells the rest.
std::optional<CollectionResult> Collect(db::Database& db, const CollectionForm& form, const CollectionDialogs& dialogs,
                                        const QDate& today, const std::function<QString()>& serverTime);

// What a kept collection's slip holds: its receipt's ID and breakdown.
inline const QString CollectionSlipId = QStringLiteral("id");
inline const QString CollectionSlipBreakdown = QStringLiteral("breakdown");

// ---- The receipt ---------------------------------------------------------

inline const QString CollectionReceiptFile = QStringLiteral("Contract_ARRecv.html");

// The collection's row, company, cashier and collected charges, and the
// breakdown text as the value "BG". report::ReportError when the collection
// does not exist.
report::ReportData CollectionReceiptData(db::Database& db, qint64 id, const QString& breakdown);

} // namespace accounts
