#pragma once

#include "platform/money/Money.h"

#include <QString>
#include <QStringList>

namespace db { class Database; }

// The mini-app card request (Temp_MicroCloudPay): while the card reading
// dialog is open, a guest may choose the VIP cards to pay with in the
// venue's mobile mini-app. The dialog leaves a request row for its
// workstation; the mini-app's back end writes the guest's choice into the
// row (R_Time and the R_ columns); the dialog takes each answer and hands
// the cards of this venue to the card check and load. The mobile-payment
// window uses the same table and row format for its own requests.
namespace cards {

inline const QString AppCardBillType = QStringLiteral("贵宾卡支付");

// Replaces the workstation's requests (the mobile-payment window's too) by
// a card request for `billMoney`, and empties the mobile-payment window's
// answer variables. Returns the new row's ID.
qint64 StartAppCardRequest(db::Database& db, Money billMoney, const QString& userCode, const QString& computerName);

// An answer of the back end.
struct AppAnswer {
    QString rTime;    // R_Time as read
    QString payMode;  // R_PayMode
    QString cardNo;   // R_CardNo: entries separated by TAB
    QString idCardNo; // R_IDCardNo: likewise
    QString mobileOrderId; // R_MobilePay_OrderID: the gateway's number of a "手机支付" order
};

// Takes the answer waiting in the request row, if any: the row goes back to
// waiting (R_Time null) only when it still holds the answer read, so that an
// answer the back end writes meanwhile is taken at the next call instead of
// being lost. False when the row is gone, no answer waits, or the answer
// changed under it.
bool TakeAppAnswer(db::Database& db, qint64 requestId, AppAnswer* answer);

// What an answer asks of the dialog: the cards of this venue to load, in
// order, and then a refusal to show (empty when none).
struct AppAnswerCards {
    QStringList cardNos;
    QString message;
};
AppAnswerCards ReadAppAnswer(const AppAnswer& answer);

// Removes the workstation's requests (the dialog's unload).
void ClearAppRequests(db::Database& db, const QString& computerName);

} // namespace cards
