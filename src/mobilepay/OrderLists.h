#pragma once

#include "checkout/PayRecords.h"
#include "platform/money/Money.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace db { class Database; }

// The mobile-payment window's two lists of the local order log
// (MobilePay_List): paid orders no bill or top-up has used yet, and recent
// orders not paid. Both are copies in memory; ticking writes nothing.
namespace mobilepay {

// The name shown for a pay kind; a code of no kind shows as its number.
QString PaywayName(int payway);

struct PaidOrderRow {
    qint64 id = 0;
    int payway = 0;
    Money payMoney;
    QString timeEnd;        // R_TimeEnd as stored
    QString orderId;        // R_OrderID ("商户订单号")
    QString localOrderCode;
    bool sel = false;       // ticked by the cashier
};

struct UnpaidOrderRow {
    qint64 id = 0;
    int payway = 0;
    Money payMoney;
    QString submitTime;
    QString orderId;
    QString localOrderCode;
    QString qrCode;
};

// Paid and not used, of any age, latest payment first.
QVector<PaidOrderRow> LoadPaidOrders(db::Database& db);

// Orders neither paid nor failed submitted in the 15 days before `serverNow`
// (at most 500, newest first) that can be asked about: by the gateway's
// number, or by the local code. An order sent without an accepted answer
// (R_IsPaid and R_IsFail still Null) is listed too: the guest may have paid
// it, and only this list can reach it.
QVector<UnpaidOrderRow> LoadUnpaidOrders(db::Database& db, const QDateTime& serverNow);

// The ticked orders as the window hands them back, in list order.
QVector<MobilePayItem> ChosenOrders(const QVector<PaidOrderRow>& rows);

// Shows "mm-dd hh:mm:ss" of a stored date and time; "" for none.
QString ShortTime(const QString& stored);

} // namespace mobilepay
