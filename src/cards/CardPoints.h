#pragma once

#include "core/LoginState.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>

namespace db { class Database; }

// The points (积分) the bill being settled earns on a VIP card (the checkout
// window's CalcuJifen): by the bill's total or by its items, times the card
// type's multiple, corrected by the card type's points rates per payment
// method and capped by the venue's limit. Writes nothing.
namespace cards {

// One line of the bill grid as the checkout window shows it.
struct JifenLine {
    qint64 orderId = 0;  // "OrderId"
    QString priceName;   // "项目名称"
    Money itemNum;       // "数量"
};

struct JifenInputs {
    // Empty for the local cards of PayCards; otherwise a shared card's
    // points multiple as text.
    QString Remote_JiFen_Multiple;
    // The footer of the bill grid's "实收金额" and the grid's lines.
    Money recvTotal;
    QList<JifenLine> lines;
    // The card boxes: "卡付金额" Text6(1), "赠送付款" Text6(3),
    // "划卡项目金额" Text6(5), "赠送项目金额" Text6(6).
    Money cardPay;
    Money giftPay;
    Money cardItems;
    Money giftItems;
    // Check2: the bill is paid over several methods (Recv_Temp_MultiPC).
    bool splitPayment = false;
    // Otherwise the single method: the payment code of the entry chosen in
    // Combo2(1) (empty when none is chosen), and "收 到" Text4(0) less
    // "应找本位币" Text4(1).
    QString payMentCode;
    Money received;
    Money change;
    QString userCode = CurUserCode;
    QString computerName = PCName;
};

// Reads PayCards rows 1..10 (CardNo, CardType, JiFen_Multiple) for local
// cards. Never below 0. A database error reaches the caller.
Money CalcuJifen(db::Database& db, const JifenInputs& in);

} // namespace cards
