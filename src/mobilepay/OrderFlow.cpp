#include "mobilepay/OrderFlow.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/ErrorLog.h"
#include "commitoutcome/KeptCommits.h"
#include "core/ServerTime.h"
#include "mobilepay/Gateway.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QJsonArray>
#include <QScopeGuard>

namespace mobilepay {

namespace {

const QString MsgOrderRowGone = QStringLiteral("系统出错，本地数据库中未能找到订单记录！");

// An empty value of the gateway is stored as Null.
QVariant orNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

} // namespace

QJsonObject MobilePaySlip(const QList<qint64>& bill)
{
    if (bill.isEmpty()) return {};
    QJsonArray lines;
    for (qint64 id : bill) lines.append(QString::number(id));
    return {{QStringLiteral("bill"), lines}};
}

QList<qint64> MobilePaySlipBill(const QJsonObject& slip)
{
    QList<qint64> bill;
    for (const QJsonValue& v : slip.value(QStringLiteral("bill")).toArray()) bill << v.toString().toLongLong();
    return bill;
}

std::optional<MobilePayItem> PaidUnusedOrder(db::Database& db, qint64 id)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT ID, Payway, PayMoney FROM MobilePay_List WHERE ID = ? "
                                                     "AND R_IsPaid = 1 AND Recv_SourceID IS NULL"),
                                      {id});
    if (rs.isEmpty()) return std::nullopt;
    MobilePayItem item;
    item.ID = qint32(rs.first().toInt(QStringLiteral("ID")));
    item.Payway = qint32(rs.first().toInt(QStringLiteral("Payway")));
    item.PayMoney = rs.first().money(QStringLiteral("PayMoney"));
    return item;
}

QString DeviceNameOf(const QString& userCode, const QString& userName)
{
    QString name = QStringLiteral("收银PC-") + userCode;
    if (!userName.isEmpty() && userName != userCode) name += QLatin1Char('(') + userName.trimmed() + QLatin1Char(')');
    return name.left(30);
}

int PayCodeKind(const QString& code)
{
    static const QStringList weChat{QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12"),
                                    QStringLiteral("13"), QStringLiteral("14"), QStringLiteral("15")};
    return weChat.contains(code.left(2)) ? WxPayCode : AliPayCode;
}

OrderFlow::OrderFlow(db::Database& db, MobilePayGateway& gateway, PayWindowHost& host)
    : db_(db), gateway_(gateway), host_(host)
{
}

void OrderFlow::showTip(bool showQR, bool showCancel, bool startPolling, bool silent, const QString& text)
{
    silent_ = silent;
    host_.ShowPayTip(showQR, showCancel, startPolling, text);
}

void OrderFlow::commandFailed(const QString& what, const std::exception& e, const WatchedOrder& watched, bool silent)
{
    watched_ = watched;
    silent_ = silent;
    host_.HidePayTip();
    host_.Message(box::withReason(what, CashierReason(e)), true);
}

void OrderFlow::deleteRow(qint64 id)
{
    db_.exec(QStringLiteral("DELETE FROM MobilePay_List WHERE ID = ?"), {id});
}

void OrderFlow::storeCreated(int kind, qint64 id, const MobilePayOrder& o)
{
    // The gateway has answered already: the transaction is the database's
    // alone and may run again. After an unanswered commit the row is looked
    // up as this answer leaves it: its order number and whether it is paid
    // or failed were all still empty before (an answer without any of them
    // stores nothing another try would not store alike).
    RunMoneyTransaction<StoredAnswer>(db_, MobilePayOperation, [&](CommitWatch<StoredAnswer>& watch) {
        db::Transaction t(db_);
        db_.exec(QStringLiteral("UPDATE MobilePay_List SET ProductID = ?, R_TransactionID = ?, R_OrderID = ?, "
                                "R_OpenID = ?, R_SubOpenID = ?, R_MchID = ?, R_SubMchID = ?, R_TimeStart = ?, "
                                "R_TimeExpire = ?, R_TimeEnd = ?, R_QRCode = ?, R_IsPaid = ?, R_IsFail = ? WHERE ID = ?"),
                 {o.ProductID.isNull() ? QStringLiteral("") : o.ProductID, orNull(o.TransactionID), orNull(o.ID),
                  orNull(o.OpenID), orNull(o.SubOpenID), orNull(o.MchID), orNull(o.SubMchID), orNull(o.TimeStart),
                  orNull(o.TimeExpire), orNull(o.TimeEnd), orNull(o.QRCode), o.IsPaid ? 1 : 0, o.IsFail ? 1 : 0, id});
        // The gateway took another amount than asked (it has warned): the log
        // holds what was collected, so no bill books money never taken.
        if (o.IsPaid)
            db_.exec(QStringLiteral("UPDATE MobilePay_List SET PayMoney = ? WHERE ID = ?"), {o.Amount.toDb(), id});
        watch.beforeCommit(StoredAnswer{id, kind, o}, {QStringLiteral("MobilePay_List"),
                                  QStringLiteral("ID = ? AND COALESCE(R_OrderID, '') = ? AND COALESCE(R_IsPaid, 0) = ? "
                                                 "AND COALESCE(R_IsFail, 0) = ?"),
                                  {id, o.ID.isNull() ? QStringLiteral("") : o.ID, o.IsPaid ? 1 : 0, o.IsFail ? 1 : 0}});
        t.commit();
        return StoredAnswer{id, kind, o};
    });
}

void OrderFlow::CreatePayOrder(int kind, const OrderContext& c, const QString& payCode)
{
    const bool byCode = kind == WxPayCode || kind == AliPayCode;
    auto readyForNextScan = [&] {
        if (byCode) host_.FocusPayCode();
    };
    // Below one fen nothing can be collected: refused like 0, never sent as 0 fen.
    if (c.amount <= Money() || FenOf(c.amount) < 1) {
        host_.Message(QStringLiteral("支付金额必须要大于0"), false);
        return;
    }
    if (byCode && !IsPayCode(payCode)) {
        host_.Message(QStringLiteral("付款码格式不正确"), false);
        readyForNextScan();
        return;
    }

    const WatchedOrder watched = watched_;
    const bool silent = silent_;
    MobilePayOrder o;
    qint64 id = 0;
    try {
        o.ProductName = c.billType;
        o.Amount = c.amount;
        o.Payway = kind;
        o.Attach = GetNewID(db_);
        o.PayCode = byCode ? payCode : QString();
        o.DeviceName = DeviceNameOf(c.userCode, c.userName);

        // Written before the request: an order that reaches the gateway is
        // never without its row.
        db_.exec(QStringLiteral("INSERT INTO MobilePay_List (LocalOrderCode, Payway, PayCode, ProductName, "
                                "ProductDescription, DeviceName, PayMoney, SubmitUser, SubmitTime) "
                                "VALUES (?, ?, ?, ?, '', ?, ?, ?, ?)"),
                 {o.Attach, kind, o.PayCode.isNull() ? QStringLiteral("") : o.PayCode, o.ProductName, o.DeviceName,
                  c.amount.toDb(), c.userCode, GetServerTime()});
        id = db_.lastInsertId();

        showTip(false, false, false, false, QStringLiteral("正在提交支付订单"));
        gateway_.CreateOrder(o);
        followCreated(kind, id, o);
    } catch (const std::exception& e) {
        // Never sent: no order, so no row either (one left behind would only
        // be listed unpaid). Found by its code: the row may be there though
        // its ID never came back. Sent: the row stays for the unpaid list.
        if (!o.ReqSent && !o.Attach.isEmpty()) {
            QString why;
            if (!db_.tryExec(QStringLiteral("DELETE FROM MobilePay_List WHERE LocalOrderCode = ?"), {o.Attach}, &why))
                WriteErrorLog(QStringLiteral("未提交的手机支付订单记录未能删除(") + o.Attach + QStringLiteral(")：") + why);
        }
        if (const auto* unknown = dynamic_cast<const CommitOutcomeUnknown*>(&e)) {
            // The gateway's answer may be kept or not: neither done nor
            // undone. Kept under this order until it is known, then told.
            watched_ = watched;
            silent_ = silent;
            host_.HidePayTip();
            host_.Message(KeptCommits::keep(db_, MobilePayRequest(id, c.amount), *unknown, MobilePayOperation,
                                            MobilePaySlip(c.bill), unknown->text() + QStringLiteral("\r\n") + OrderCheckFirst),
                          true);
        } else {
            commandFailed(o.ReqSent ? OrderNotDone : OrderNotSent, e, watched, silent);
        }
        readyForNextScan();
    }
}

// The answer of a created order: stored, then the window closes on a paid
// one, waits for an open one, or is ready for the next try.
void OrderFlow::followCreated(int kind, qint64 id, MobilePayOrder& o)
{
    const bool byCode = kind == WxPayCode || kind == AliPayCode;
    auto readyForNextScan = [&] {
        if (byCode) host_.FocusPayCode();
    };
    if (!o.ReqOK) {
        // A row stays for an order that may have reached the gateway: the
        // unpaid list can still ask about it by its local code.
        if (!o.ReqSent) deleteRow(id);
        host_.Message(QStringLiteral("支付失败！") + o.ReqError, true);
        host_.HidePayTip();
        readyForNextScan();
        return;
    }
    if (o.IsFail && !o.IsPaid) {
        // Answered failed: the row goes, with nothing to store first.
        host_.Message(QStringLiteral("支付失败，") + o.FailDetail, false);
        deleteRow(id);
        host_.HidePayTip();
        readyForNextScan();
        return;
    }
    storeCreated(kind, id, o);
    afterStored(kind, id, o);
}

void OrderFlow::afterStored(int kind, qint64 id, MobilePayOrder& o)
{
    const bool byCode = kind == WxPayCode || kind == AliPayCode;
    auto readyForNextScan = [&] {
        if (byCode) host_.FocusPayCode();
    };
    if (o.IsPaid) {
        host_.Message(QStringLiteral("支付成功"), false);
        host_.HidePayTip();
        TakePaidOrder(id);
        host_.CloseWindow();
        return;
    }
    const bool qr = !byCode;
    if (qr) {
        QString failure;
        if (!showQRCode(o.QRCode, failure))
            host_.Message(QStringLiteral("读取订单二维码失败，二维码将不会显示！\r\n") + failure, true);
    }
    if (!o.ID.isEmpty()) {
        watched_ = {id, o.ID, o.Attach, kind};
        showTip(qr, true, true, false, o.FailDetail.isEmpty() ? QStringLiteral("请等待用户支付") : o.FailDetail);
        return;
    }
    host_.Message(QStringLiteral("未能从服务器取得订单号！"), true);
    host_.HidePayTip();
    readyForNextScan();
}

bool OrderFlow::showQRCode(const QString& qrText, QString& failure)
{
    if (qrText.isEmpty()) return false;
    showTip(false, true, false, false, QStringLiteral("正在读取支付二维码"));
    QByteArray picture;
    if (!gateway_.GetQRCode(qrText, picture, failure)) {
        host_.HidePayTip();
        return false;
    }
    const bool shown = host_.ShowQRPicture(picture);
    host_.HidePayTip();
    if (!shown) failure = QStringLiteral("二维码图片无法识别");
    return shown;
}

bool OrderFlow::askGateway(MobilePayOrder& o)
{
    gateway_.QueryOrder(o);
    if (MobileReqCancel == -1) return false;
    if (!o.ReqOK) {
        host_.Message(QStringLiteral("查询订单失败！") + o.ReqError, true);
        return false;
    }
    return true;
}

bool OrderFlow::QueryPayOrder(qint64 id, MobilePayOrder& o, bool refundCheck)
{
    return askGateway(o) && storeAnswers({{id, &o}}, refundCheck) == 1;
}

int OrderFlow::storeAnswers(const QVector<Answer>& answers, bool refundCheck)
{
    if (answers.isEmpty()) return 0;
    QVariantList ids;
    for (const Answer& a : answers) ids << a.id;
    // The gateway has answered already: the transaction is the database's
    // alone and may run again. The rows are locked ascending by ID, as a
    // settlement or a card top-up takes them, before any is written.
    const int stored = db::runTransaction(db_, [&] {
        db::Transaction t(db_);
        db::lockRows(db_, QStringLiteral("MobilePay_List"), QStringLiteral("ID"), ids);
        int n = 0;
        while (n < answers.size() && storeAnswer(answers[n], refundCheck)) ++n;
        t.commit();
        return n;
    });
    if (stored < answers.size()) host_.Message(MsgOrderRowGone, false);
    return stored;
}

bool OrderFlow::storeAnswer(const Answer& a, bool refundCheck)
{
    const MobilePayOrder& o = *a.order;
    const db::RecordSet rs =
        db_.query(QStringLiteral("SELECT R_OrderID, R_IsPaid FROM MobilePay_List WHERE ID = ?"), {a.id});
    if (rs.isEmpty()) return false;
    if (!o.ID.isEmpty() && rs.first().text(QStringLiteral("R_OrderID")).isEmpty()) {
        db_.exec(QStringLiteral("UPDATE MobilePay_List SET R_OrderID = ?, R_TimeStart = ?, R_TimeExpire = ?, "
                                "R_QRCode = ?, R_MchID = ?, R_SubMchID = ? WHERE ID = ?"),
                 {o.ID, orNull(o.TimeStart), orNull(o.TimeExpire), orNull(o.QRCode), orNull(o.MchID),
                  orNull(o.SubMchID), a.id});
    }
    if (o.IsPaid || o.IsFail) {
        db_.exec(QStringLiteral("UPDATE MobilePay_List SET R_TransactionID = ?, R_OpenID = ?, R_SubOpenID = ?, "
                                "R_IsPaid = ?, R_IsFail = ?, R_FailDetail = ?, R_TimeEnd = ? WHERE ID = ?"),
                 {orNull(o.TransactionID), orNull(o.OpenID), orNull(o.SubOpenID), o.IsPaid ? 1 : 0, o.IsFail ? 1 : 0,
                  o.FailDetail.isNull() ? QStringLiteral("") : o.FailDetail, orNull(o.TimeEnd), a.id});
        if (o.IsPaid && o.Amount > Money())
            db_.exec(QStringLiteral("UPDATE MobilePay_List SET PayMoney = ? WHERE ID = ?"), {o.Amount.toDb(), a.id});
    } else if (refundCheck && rs.first().toInt(QStringLiteral("R_IsPaid")) == 1) {
        // Paid once, no longer paid: refunded. Kept as paid, the order would
        // be offered to the next bill again.
        db_.exec(QStringLiteral("UPDATE MobilePay_List SET R_IsPaid = 0 WHERE ID = ? AND Recv_SourceID IS NULL"),
                 {a.id});
    }
    return true;
}

void OrderFlow::PollTick()
{
    // A tick while the last query still waits (up to 30 s) asks nothing.
    if (busy_) return;
    busy_ = true;
    const auto idle = qScopeGuard([this] { busy_ = false; });
    // The order stays watched through a failure: the next tick asks again,
    // and the cashier is told once, not every 3 seconds.
    pollFailures_.run([this] { pollWatched(); });
}

void OrderFlow::pollWatched()
{
    MobilePayOrder o;
    o.ID = watched_.orderId;
    o.Attach = watched_.localOrderCode;
    o.Payway = watched_.payway;
    if (!QueryPayOrder(watched_.id, o)) {
        host_.HidePayTip();
        return;
    }
    if (o.IsPaid) {
        host_.HidePayTip();
        if (silent_)
            MobilePaidFlag = -1;
        else
            host_.Message(QStringLiteral("支付成功"), false);
        TakePaidOrder(watched_.id);
        host_.CloseWindow();
        return;
    }
    if (o.IsFail) {
        host_.HidePayTip();
        host_.Message(QStringLiteral("支付失败，") + o.FailDetail, false);
        host_.ShowList(1);
    }
}

void OrderFlow::CheckUnpaidOrder(const UnpaidOrderRow& row)
{
    if (row.orderId.isEmpty() && row.localOrderCode.isEmpty()) return;
    const WatchedOrder watched = watched_;
    const bool silent = silent_;
    try {
        // A query of the order is not its storing again: never asked about
        // as a request alike one found in.
        CommitParticulars query = MobilePayRequest(row.id, row.payMoney);
        query.detail = QStringLiteral("查询该订单");
        if (!KeptCommits::mayRun(db_, query, MobilePayOperation)) return;
        watched_ = {row.id, row.orderId, row.localOrderCode, row.payway};
        showTip(false, true, false, false, QStringLiteral("正在查询订单是否已支付"));
        MobilePayOrder o;
        o.ID = row.orderId;
        o.Attach = row.localOrderCode;
        o.Payway = row.payway;
        const bool ok = QueryPayOrder(row.id, o);
        host_.HidePayTip();
        if (!ok) return;
        KeptCommits::done(query);
        if (!o.IsPaid && !o.IsFail) {
            host_.Message(QStringLiteral("该订单还未支付！"), false);
            return;
        }
        host_.Message(o.IsPaid ? QStringLiteral("该订单已支付成功") : QStringLiteral("支付失败，") + o.FailDetail, false);
        host_.ShowList(1);
    } catch (const std::exception& e) {
        commandFailed(QueryNotDone, e, watched, silent);
    }
}

void OrderFlow::CheckRefunds(const QVector<PaidOrderRow>& rows)
{
    QVector<PaidOrderRow> ticked;
    for (const PaidOrderRow& r : rows)
        if (r.sel) ticked << r;
    if (ticked.isEmpty()) {
        host_.Message(QStringLiteral("请选择要使用的支付订单！"), false);
        return;
    }
    const WatchedOrder watched = watched_;
    const bool silent = silent_;
    try {
        // The gateway's answers first, the transaction after: one that waited
        // for the gateway would hold the orders meanwhile.
        QVector<MobilePayOrder> said(ticked.size());
        QVector<Answer> answers;
        for (int i = 0; i < ticked.size(); ++i) {
            showTip(false, true, false, false, QStringLiteral("正在查询订单-") + QString::number(i + 1));
            MobilePayOrder& o = said[i];
            o.ID = ticked[i].orderId;
            o.Attach = ticked[i].localOrderCode;
            o.Payway = ticked[i].payway;
            if (!askGateway(o)) break;
            answers << Answer{ticked[i].id, &o};
        }
        // Those answered before a refused or cancelled query are kept.
        const int stored = storeAnswers(answers, true);
        host_.HidePayTip();
        if (stored < ticked.size()) return;
        int refunded = 0;
        for (const MobilePayOrder& o : said)
            if (!o.IsPaid) ++refunded;
        if (refunded > 0) {
            host_.Message(QStringLiteral("已有 ") + QString::number(refunded) + QStringLiteral(" 笔订单已退款！"), false);
            host_.ShowList(0);
        } else {
            host_.Message(QStringLiteral("查询的所有订单都未退款！"), false);
        }
    } catch (const std::exception& e) {
        commandFailed(QueryNotDone, e, watched, silent);
    }
}

void OrderFlow::WatchAppOrder(const WatchedOrder& order)
{
    watched_ = order;
    showTip(false, true, true, true, QStringLiteral("等待用户支付"));
    PollTick();
}

bool OrderFlow::TakePaidOrder(qint64 id)
{
    const db::RecordSet rs =
        db_.query(QStringLiteral("SELECT ID, Payway, PayMoney FROM MobilePay_List WHERE ID = ?"), {id});
    if (rs.isEmpty()) {
        host_.Message(MsgOrderRowGone, false);
        return false;
    }
    MobilePayItem item;
    item.ID = qint32(rs.first().toInt(QStringLiteral("ID")));
    item.Payway = qint32(rs.first().toInt(QStringLiteral("Payway")));
    item.PayMoney = rs.first().money(QStringLiteral("PayMoney"));
    MobilePays = {item};
    return true;
}

} // namespace mobilepay
