#pragma once

#include "cards/CardMiniApp.h"
#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

// The mobile-payment window's request to the venue's mini-app back end
// (Temp_MicroCloudPay, the table the card dialog's request uses too): while
// the window is open, the guest may pay in the mini-app; the back end writes
// its answer into the request row and the window acts on it once.
namespace mobilepay {

struct AppPayRequest {
    QString billType;     // MobileBillType
    Money billMoney;      // MobileBillMoney
    Money payMoney;       // MobilePayMoney, or the amount the cashier changed it to
    QString explain;      // MobileExplain
    QString userCode;
    QString computerName;
};

// Replaces this computer's requests by the window's one and empties the
// window's answer variables (MobilePaidFlag, MobileRPayMode). Returns the
// new row's ID.
qint64 PostAppPayRequest(db::Database& db, const AppPayRequest& request);

// The cashier changed the amount to collect: the request row, while it is
// still there, asks for the new amount.
void SetAppRequestPayMoney(db::Database& db, qint64 requestId, Money payMoney);

// The order a "手机支付" answer names, as the window watches it.
struct AppOrder {
    qint64 id = 0;
    QString orderId;        // R_OrderID
    QString localOrderCode; // LocalOrderCode
    int payway = 0;
};

// What an answer asks of the window.
struct AppAnswerAction {
    enum Kind {
        Refuse,     // show `message`; the window stays open
        TakePaid,   // the guest's order is paid: hand `order` back and close
        WaitPaid,   // the order is not paid yet: watch `order` silently
        CardPaid,   // the guest chose cards in the mini-app: close as paid
    };
    Kind kind = Refuse;
    QString message;
    QString payMode; // R_PayMode, for MobileRPayMode
    AppOrder order;
};

// Reads an answer taken with cards::TakeAppAnswer. Writes nothing.
AppAnswerAction ReadMobileAppAnswer(db::Database& db, const cards::AppAnswer& answer);

} // namespace mobilepay
