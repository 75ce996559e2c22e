#pragma once

#include <QString>
#include <QStringList>

namespace db { class Database; }

// Stand-in of the mobile mini-app's back end: a guest who chooses VIP cards
// in the app for a workstation's pending request has the choice written into
// that request (Temp_MicroCloudPay), as the back end does.
namespace miniapp {

// The entry of a card in an answer: "L" and the number for a card of this
// venue, "R" and the number for a card of another venue.
QString localEntry(const QString& cardNo);
QString remoteEntry(const QString& cardNo);

// Writes an answer into the newest request of `computerName` of `billType`:
// R_Time (the database's clock), R_PayMode and the two TAB-separated lists.
// Returns the request's ID, or 0 when the workstation has no such request.
qint64 writeAnswer(db::Database& db, const QString& computerName, const QString& payMode, const QString& cardList,
                   const QString& idCardList, const QString& billType = QStringLiteral("贵宾卡支付"));

// The guest chose these cards of this venue: each as an "L" entry with its
// chip identifier (Cards.IDCardNo, empty when unknown) as the identification
// code. Returns the request's ID, or 0 when there is none.
qint64 chooseCards(db::Database& db, const QString& computerName, const QStringList& cardNos);

// The guest paid (or began to pay) the mobile-payment window's request in the
// mini-app: the guest's order is recorded in MobilePay_List (Payway 3, the
// request's amount, gateway number `orderId`, paid or still open) and the
// request answered "手机支付" with that number. Returns the request's ID, or
// 0 when the workstation has no mobile-payment request.
qint64 payByPhone(db::Database& db, const QString& computerName, const QString& orderId, bool paid);

} // namespace miniapp
