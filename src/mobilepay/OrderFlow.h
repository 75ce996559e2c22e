#pragma once

#include "checkout/PayRecords.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "mobilepay/Gateway.h"
#include "mobilepay/OrderLists.h"
#include "platform/money/Money.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVector>
#include <optional>

namespace db { class Database; }

// The orders of the mobile-payment window: each is written to the local log
// (MobilePay_List) before its request and completed from the answer; an
// order neither paid nor failed is watched by a poll until it is. The window
// shows and closes things through PayWindowHost, so the whole flow runs
// without widgets in tests.
namespace mobilepay {

struct MobilePayOrder;
class MobilePayGateway;

class PayWindowHost {
public:
    virtual ~PayWindowHost() = default;
    // The waiting panel over the window (text "" keeps the last one).
    virtual void ShowPayTip(bool showQR, bool showCancel, bool startPolling, const QString& text) = 0;
    virtual void HidePayTip() = 0;
    virtual void Message(const QString& text, bool critical) = 0;
    // Draws the order's QR picture (image file bytes); false when the bytes
    // are no picture.
    virtual bool ShowQRPicture(const QByteArray& picture) = 0;
    virtual void ShowList(int index) = 0; // 0 paid, 1 unpaid
    virtual void FocusPayCode() = 0;      // the code box, text selected
    virtual void CloseWindow() = 0;
};

// The order the poll follows.
struct WatchedOrder {
    qint64 id = 0;
    QString orderId;        // R_OrderID, "" when Null
    QString localOrderCode; // LocalOrderCode, "" when Null
    int payway = 0;
};

// The business an order collects for, and who sends it.
struct OrderContext {
    Money amount;      // LabPayMoney
    QString billType;  // MobileBillType, the order's ProductName
    QString userCode;  // CurUserCode
    QString userName;  // CurUserName
    // The checkout's working lines the order pays for (OrderTemp.OrderID);
    // empty for another business. Kept with an answer told not known, so
    // that the checkout still open on them takes the order once it is found
    // in paid.
    QList<qint64> bill = {};
};

// What a command of the window tells when it fails, before "原因：…".
// An order that never left the station: nothing was charged.
inline const QString OrderNotSent = QStringLiteral("支付订单没有提交，");
// An order whose answer may have come but could not be kept: a second one
// could charge the guest twice.
inline const QString OrderNotDone = QStringLiteral(
    "支付订单没有完成，重新支付前请先在“未支付的订单”和“已支付未使用的订单”中查看这笔订单，");
inline const QString QueryNotDone = QStringLiteral("查询订单时出错，");
// After a created order's answer was told as not known to be kept.
inline const QString OrderCheckFirst =
    QStringLiteral("重新支付前请先在“未支付的订单”和“已支付未使用的订单”中查看这笔订单。");
// As named in the message of an unknown outcome.
inline const QString MobilePayOperation = QStringLiteral("手机支付");
// The storing of the answer to the order of row `rowId` (MobilePay_List.ID),
// as a kept commit names it. Under the order itself: the next order, of the
// same business or not, is another row and goes to the gateway as any.
inline const QString MobilePayKind = QStringLiteral("mobilepay.order");
inline CommitParticulars MobilePayRequest(qint64 rowId, Money amount)
{
    return {MobilePayKind, MobilePayOperation, QString::number(rowId), QStringLiteral("订单 ID ") + QString::number(rowId),
            amount, {}};
}

// What a kept answer holds of the checkout it was for (OrderContext::bill),
// and that read back.
QJsonObject MobilePaySlip(const QList<qint64>& bill);
QList<qint64> MobilePaySlipBill(const QJsonObject& slip);
// The order of row `id` when it is paid and no bill has used it.
std::optional<MobilePayItem> PaidUnusedOrder(db::Database& db, qint64 id);

// "收银PC-" + user code, "(name)" when the name says more, cut to 30.
QString DeviceNameOf(const QString& userCode, const QString& userName);
// The kind of a scanned pay code: WeChat's codes begin with 10 to 15.
int PayCodeKind(const QString& code);

class OrderFlow {
public:
    OrderFlow(db::Database& db, MobilePayGateway& gateway, PayWindowHost& host);

    // The window's commands below report their own failures (a database
    // failure included) to the host, never throw, and leave the waiting
    // panel down, the watched order and the silent flag as they were, and
    // the orders' rows as the last write that went through left them.

    // Creates, sends and follows one order of `kind` (1, 11 QR; 2, 12 pay
    // code, then `payCode` is the code box's text, already trimmed). A
    // failure before the request left takes the order's row away again; one
    // after keeps it, so the unpaid list can ask the gateway about it. An
    // answer whose storing was told as not known is kept under its order
    // (MobilePayRequest) until the station knows what became of it; it never
    // stands in for a later order.
    void CreatePayOrder(int kind, const OrderContext& context, const QString& payCode);

    // Asks the gateway about the order `id` and stores its answer. False
    // after a cancel (silently), a refused query or a row gone (with their
    // messages). With `refundCheck`, an order the gateway no longer calls
    // paid is stored as not paid, so no list or check offers it again.
    bool QueryPayOrder(qint64 id, MobilePayOrder& order, bool refundCheck = false);

    // A tick of the poll; skipped while a query of this flow still waits.
    // Never throws: a failed tick is told once and the next one asks again.
    void PollTick();
    // The unpaid list's "查询是否已支付" for one row. An answer of the order
    // kept as not known is settled first; still not known, nothing is asked.
    void CheckUnpaidOrder(const UnpaidOrderRow& row);
    // The paid list's "查询是否已退款" over the ticked rows: the gateway is
    // asked about each, then what it said is stored in one transaction.
    void CheckRefunds(const QVector<PaidOrderRow>& rows);
    // Watches an order a mini-app answer named, silently, and polls at once.
    void WatchAppOrder(const WatchedOrder& order);

    // Puts the order into element 0 of MobilePays; false with the message
    // when its row is gone.
    bool TakePaidOrder(qint64 id);

    const WatchedOrder& watched() const { return watched_; }
    bool silent() const { return silent_; }
    bool busy() const { return busy_; }

private:
    // The gateway's answer about the order of row `id`.
    struct Answer {
        qint64 id = 0;
        const MobilePayOrder* order = nullptr;
    };

    void showTip(bool showQR, bool showCancel, bool startPolling, bool silent, const QString& text);
    bool showQRCode(const QString& qrText, QString& failure);
    void deleteRow(qint64 id);
    // The gateway's answer to a created order, kept; what the window does
    // then needs the order as stored.
    struct StoredAnswer {
        qint64 id = 0;
        int kind = 0;
        MobilePayOrder order;
    };
    // Stores it in one transaction; after an unanswered commit the row is
    // looked up (CommitOutcomeUnknown while not known).
    void storeCreated(int kind, qint64 id, const MobilePayOrder& order);
    void followCreated(int kind, qint64 id, MobilePayOrder& order);
    // After the answer is stored: close on a paid order, wait for an open
    // one, or be ready for the next try.
    void afterStored(int kind, qint64 id, MobilePayOrder& order);
    // QueryOrder; false after a cancel (silently) or a refused query (told).
    bool askGateway(MobilePayOrder& order);
    // Stores the answers in their order, in one transaction; stops at a row
    // gone (told after the commit). Returns the number stored.
    int storeAnswers(const QVector<Answer>& answers, bool refundCheck);
    bool storeAnswer(const Answer& answer, bool refundCheck);
    // A command failed: the panel down, `watched` and `silent` back, and the
    // cashier told what did not happen and why, in the station's words.
    void commandFailed(const QString& what, const std::exception& e, const WatchedOrder& watched, bool silent);
    void pollWatched();

    db::Database& db_;
    MobilePayGateway& gateway_;
    PayWindowHost& host_;
    WatchedOrder watched_;
    bool silent_ = false;
    bool busy_ = false; // a query of the poll waits for its answer
    FailingTicks pollFailures_{QStringLiteral("查询订单是否已支付没有完成，系统会继续自动再试。")};
};

} // namespace mobilepay
