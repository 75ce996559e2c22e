#pragma once

#include "platform/money/Money.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

// The payment of a card issue or top-up: the rules of the panel that both
// windows carry (what is collected now, the arrears, the mobile part, the
// sale user), the checks the two commits run before their transaction, and
// the payment lines both transactions write. No widgets: the panel
// (windows/CardPayPanel.h) holds the controls and calls these; a check that
// must ask the cashier asks through the message-box layer, and the dialogs
// it may open (supervisor, card reader) come in as callbacks.
namespace cardservice {

// Which window carries the panel.
enum class PayPanelMode { Issue, TopUp };

// ---- amounts --------------------------------------------------------------

// An amount shown in a label or typed in a box: its leading number, 0 when
// there is none; beyond range it throws AmountOutOfRange.
Money PanelAmount(const QString& text);
// An amount as the panel shows it: plain decimal text ("12.5", "0").
QString PanelText(Money amount);

// What is collected now:
//   issue:            price − arrears;
//   top-up, template: price − mobile − arrears;
//   top-up, amount:   typed amount (as `price`) − mobile (arrears unused).
// May be negative; the top-up's own check refuses that later.
Money ReceivedAmount(PayPanelMode mode, bool amountMode, Money price, Money mobile, Money arrears);

// The sum of the chosen mobile orders' amounts (entries with an ID and an
// amount above 0).
struct MobileOrder {
    qint64 id = 0; // MobilePay_List.ID
    Money payMoney;
};
Money MobileOrdersMoney(const QVector<MobileOrder>& orders);

// The description stored with a mobile order of a top-up:
// "会员卡(<card>) 充值：" + the template's text (template mode), or
// "充<amount>" and " 赠送<gift>" for the parts above 0 (amount mode).
QString MobileExplainText(const QString& cardBoxText, bool amountMode, const QString& templateText,
                          Money typedAmount, Money typedGift);

// ---- lists and settings -----------------------------------------------------

// One entry of a list: the code kept beside it and the text shown.
struct CodedEntry {
    QString code;
    QString text;
};

// Home-currency payment methods offered (not disabled), by code:
// "code name".
QList<CodedEntry> PayMethodEntries(db::Database& db);
// Sale users: available users (operator) or employed technicians, by code:
// "code  name", or the code alone when the name is empty.
QList<CodedEntry> SaleUserEntries(db::Database& db, bool technician);

// Settings of the main item "收银" (created with their defaults when missing).
bool PayByOtherCardAllowed(db::Database& db);  // "贵宾卡发行充值时是否允许使用其它贵宾卡支付" is "是"
QString ArrearsRoleList(db::Database& db);     // "" = nobody may enter arrears
QString OperationRoleList(db::Database& db, PayPanelMode mode); // "" = everybody may

// ---- what the panel holds at a commit -----------------------------------------

struct PayPanelState {
    PayPanelMode mode = PayPanelMode::Issue;
    QString caption;      // title of every message
    QString cashier;      // CurUserCode
    QString computerName; // owner of the split rows in Recv_Temp_MultiPC (PCName)

    bool amountMode = false; // top-up by a typed amount (no arrears)
    Money received;          // Label5(0)
    Money arrears;           // Label5(1)
    Money mobile;            // LabMobilePayMoney (top-up)
    QVector<MobileOrder> mobilePays;

    bool severalMethods = false;     // Check2
    Money multiPayTotal;             // the split's total as the control last reported it
    std::function<bool()> checkData; // the control's CheckData; unset counts as true
    bool payByCard = false;          // Check1 (top-up)
    QString payingCardNo;            // Label7
    QString payMentCode;             // code of the chosen method of Combo2(0); "" none chosen

    int saleUserIndex = -1;    // chosen entry of ComSaleUser, -1 none
    QString saleUserText;      // the list's text
    bool saleUserTechnician = false; // OptSaleUser(1)
    QStringList saleUserCodes; // SaleUserCodes
};

// The dialogs a check may open. Unset: as if the cashier closed the dialog.
struct PayDialogs {
    // frmAffirm shown modally; returns AffirmUserCode ("" when closed).
    std::function<QString()> affirm;
    // Registers the window's own card-read request again (the supervisor
    // dialog took the reader away).
    std::function<void()> reRegisterCard;
};

// What the checks hand to the transaction.
struct CheckedPayment {
    QString cardPayCode;  // the "贵宾卡付款" method's code, when a card pays
    Money weChatMoney;    // the mobile orders by kind
    QString weChatPayCode;
    Money aliPayMoney;
    QString aliPayCode;
    QString saleUser;     // Card_ACList.SaleUser
    QList<QPair<QString, QString>> payAuthList; // (PayMentCode, AuthUser) of the supervisors asked
};

// ---- the panel's own operations that ask ----------------------------------------

// The arrears entry ("输入欠收金额"): the role list, a supervisor when the
// cashier is not in it (then the card request is registered again), the
// input box. The new arrears (a cancelled or empty input box gives 0), or
// nullopt when refused or the supervisor dialog was closed: the arrears stay.
std::optional<Money> EnterArrears(db::Database& db, const QString& caption, const QString& cashier, Money present, Money price,
                   const PayDialogs& dialogs);

// ---- commit steps; each false ends the commit, its message shown ------------------

// Another card pays (top-up): the card's own arrears, state and
// spendable balance RemainNum − LockMoney (Null as 0) against the received
// amount; fills cardPayCode. Asks "是否确认使用贵宾卡付款？". The card's
// EndDay empty means no end.
bool CheckPayingCard(db::Database& db, const PayPanelState& state, CheckedPayment& out);
// Several methods: the split unchanged behind the grid and its total equal
// to the received amount; with the box unticked a chosen method.
bool CheckSeveralMethods(const PayPanelState& state);
// Mobile orders (top-up, mobile amount above 0): still free and adding up; fills
// the two kinds' totals and codes.
bool CheckMobileOrders(db::Database& db, const PayPanelState& state, CheckedPayment& out);
// The sale user: the chosen entry's code, or a typed code found in the
// list ("E-" before a technician's); "" when none.
bool CheckSaleUser(const PayPanelState& state, CheckedPayment& out);
// The issue's or top-up's role list; a supervisor when the cashier is
// not in it (then the card request is registered again).
bool AuthoriseOperation(db::Database& db, const PayPanelState& state, const PayDialogs& dialogs);
// Every payment method used whose role list leaves the cashier out; one
// supervisor already asked in this commit covers every later method his
// role may take. Fills payAuthList. The card request is not registered again.
bool AuthorisePayMethods(db::Database& db, const PayPanelState& state, const PayDialogs& dialogs,
                         CheckedPayment& out);
// "是否确认已收款：…" with the amount (top-up: received + mobile) and the
// arrears used (none in amount mode); true on Yes.
bool ConfirmCollection(const PayPanelState& state);

// ---- the payment lines, inside the operation's transaction ------------------------

// The split had no line with an amount: the transaction rolls back.
class PaymentLinesError : public std::runtime_error {
public:
    explicit PaymentLinesError(const QString& reason) : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// Writes the operation's Other_RecvList rows (SourceID = acListId, RecvType,
// RecvUser = state.cashier, RecvTime = time): the split by method, the
// paying card's method, or the chosen method, when the received amount is
// above 0; then each mobile kind's total (top-up). Sets AuthUser from
// payAuthList and Card_ACList.PayMentList of acListId ("name(amount)" joined
// by "、") when there is any line. Returns that list text. Runs in a
// transaction of its own, which nests in the caller's.
QString WritePaymentLines(db::Database& db, qint64 acListId, const QString& recvType, const QString& time,
                          const PayPanelState& state, const CheckedPayment& checked);

} // namespace cardservice
