#pragma once

#include "cardservice/CardPayment.h"
#include "cardservice/TopUpTemplates.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

namespace db { class Database; }

// The checks of the top-up window's commit button, in their order, and the
// values the top-up transaction writes. Nothing is written here; each
// refusal shows its message (the window's caption as title) or ends quietly
// after a cancelled question or authorisation.
namespace cardservice {

// What the top-up window holds when the commit button is pressed, its
// controls read once. The payment panel's part (caption, cashier, computer
// name, amounts, methods, paying card, mobile orders, sale user) is the
// panel's own state; its amountMode is the window's option by amount.
struct TopUpWindowState {
    PayPanelState panel;   // mode TopUp

    QString cardText;      // Text1, untrimmed
    QString creditCardNo;  // frmCardAC.CreditCardNo; "" = the card typed
    QString cardTypeName;  // Label3(0): the type name of the card typed

    std::optional<qint32> templateId;  // TemplateIDs at Combo1's position
    QString templateName;          // Combo1's text
    Money price;                   // Label4(1)
    Money typedAmount;             // TxtCustom_AcMoney
    Money typedGift;               // TxtCustom_GiftMoney (0 when empty or hidden)

    QString remark;                // TxtRemark
    bool printCardFace = false;    // Check3(1)
};

// What the window lends the checks.
struct TopUpHooks {
    std::function<bool()> acCheck;               // AcCheck: false after its message
    std::function<void()> clearWindow;           // frmCardAC.ClearWindow
    std::function<void(const QString&)> setRemark;  // the cleaned remark back into TxtRemark
    PayDialogs dialogs;                          // frmAffirm, StartReadCard
};

// A card item held on the credited card, as read before the top-up.
struct HeldCardItem {
    qint64 id = 0;
    QString priceType;
    QString priceId;
    int freeBL = 0;
    Money itemMoney;
    Money accountMoney;   // 0 when empty
    Money remainNum;
    QString expireDate;   // "" when none
    QString timesLimit;   // "" when none
};

// The values the transaction writes (names as the window knows them).
struct TopUpValues {
    PayPanelState panel;     // as the window held it (cashier, computer, methods, mobile orders)
    CheckedPayment checked;  // pay-by-card code, mobile kinds, sale user, supervisors

    QString cardText;        // the card typed
    QString creditCardNo;    // C, the card credited
    bool creditedToMaster = false;
    QString cardTypeName;    // Label3(0)

    Money remainNum, giftMoney, jiFen;  // C's balances as the checks read them
    QString cardType;        // C's type code as read

    Money received;          // R
    Money arrears;           // A (0 in amount mode and with a paying card)
    Money mobile;            // M

    QString time;            // T, "yyyy-mm-dd hh:mm:ss"
    Money money, gift, points;
    int months = 0;
    QString currentEnd;      // "yyyy-mm-dd"
    QString newEnd;          // only when months > 0
    QString newType, newTypeName, oldType;  // all "" when the type stays

    bool templateMode = false;
    std::optional<qint32> templateId;
    QString templateText;    // the template's name as listed; "" in amount mode
    QList<TemplateItem> templateItems;
    QList<HeldCardItem> cardItems;

    QString remark;          // quotes removed
    bool printCardFace = false;

    // The press's request, as a commit not known is kept (TopUpRequest);
    // values made without the window are named by the card and the money.
    CommitParticulars request;
};

// Settings of the checks (main item "收银").
inline const QString TopUpRolesSetting = QStringLiteral("允许充值贵宾卡的权限ID");
inline const QString TopUpDowngradeSetting = QStringLiteral("贵宾充值时是否允许卡类型由高等级向低等级转换");
inline const QString TopUpExtendFromSetting = QStringLiteral("贵宾卡充值时延长有效期的开始时间计算标准");

// The new end of validity: `months` added to the card's end (`currentEnd`),
// or to the operation's date when the setting says so or the card has
// already expired; a day the month lacks becomes its last day.
QString NewEndOfValidity(const QString& currentEnd, const QString& time, int months, bool fromOperationDate);

// Runs the checks; the values for the transaction, or nothing when the
// commit stops (its message shown).
std::optional<TopUpValues> ValidateTopUp(db::Database& db, const TopUpWindowState& w, const TopUpHooks& hooks);

} // namespace cardservice
