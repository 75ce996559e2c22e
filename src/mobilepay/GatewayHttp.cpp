/*
 * Posts the prepared forms over HTTP and waits in a nested event loop until the answer is
 * complete, the cashier cancels or the time runs out. Every request passes through one exchange
 * routine, which reports whether it was sent, cancelled, answered or failed; the public methods
 * translate that into the order or the picture. Because the nested loop keeps handling events, a
 * program-wide flag turns away a second request started during the wait. MobileReqCancel carries
 * the cashier's cancel into the loop and back out to the caller.
 */
#include "mobilepay/GatewayHttp.h"

#include "core/SystemSetup.h"
#include "mobilepay/GatewayForm.h"
#include "mobilepay/MerchantSettings.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace mobilepay {

namespace {

const QString SetupMain = QStringLiteral("手机支付");
const QString SetupAddress = QStringLiteral("支付网关地址");
const QString SetupSoapAction = QStringLiteral("支付网关SOAPAction");

const QString TimeoutMessage = QStringLiteral("连接服务器超时，请检查网络！");

// A plain bool serves here because re-entry comes from events the nested loop handles on the same
// thread; it does not coordinate separate threads.
bool requestWaiting = false;

QString systemError(const QString& description)
{
    return QStringLiteral("系统出错，原因：\r\n") + description;
}

qint64 steadyMs()
{
    // Started on the first call and shared from then on. It measures elapsed time, not the time of
    // day; only differences between two readings count.
    static QElapsedTimer t = [] { QElapsedTimer e; e.start(); return e; }();
    return t.elapsed();
}

// The message of an answer other than 200 (or of none).
QString statusMessage(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {  // the answer has begun to arrive
        if (status.toInt() == 404) return QStringLiteral("404:URL地址不存在");
        const QString text = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // Gives for example "500：Internal Server Error". An empty or "unknown" phrase falls
        // through to the timeout message, as does a reply without a status.
        if (!text.isEmpty() && text.toLower() != u"unknown") return QString::number(status.toInt()) + u'：' + text;
    }
    return TimeoutMessage;
}

} // namespace

GatewayEndpoint ReadGatewayEndpoint(db::Database& db)
{
    return {GetSystemSetup(db, SetupMain, SetupAddress, QStringLiteral("http://127.0.0.1:7090"),
                           QStringLiteral("手机支付网关的基地址，如 https://pay.example.com:8443")),
            GetSystemSetup(db, SetupMain, SetupSoapAction, QStringLiteral("MicroCloudPay"),
                           QStringLiteral("手机支付网关请求头 SOAPAction 的值"))};
}

void SaveGatewayEndpoint(db::Database& db, const GatewayEndpoint& endpoint)
{
    SaveSystemSetup(db, SetupMain, SetupAddress, endpoint.baseAddress);
    SaveSystemSetup(db, SetupMain, SetupSoapAction, endpoint.soapAction);
}

// The connection function is stored and not called, so building a gateway touches no database;
// each request calls it anew.
HttpGateway::HttpGateway(Connection connection)
    : connection_(std::move(connection)),
      settings_([](db::Database& db, const QString& payType) { return GetMobilePayClient(db, payType); }),
      clock_(steadyMs)
{
}

HttpGateway::~HttpGateway() = default;

bool HttpGateway::waiting() { return requestWaiting; }

HttpGateway::Exchange HttpGateway::exchange(const GatewayEndpoint& endpoint, const GatewayRequest& request,
                                            bool watchCancel)
{
    Exchange x;
    // Returns before `sent` is set, as the address check below does, so the caller can tell that
    // nothing went out.
    if (requestWaiting) {
        x.error = systemError(QStringLiteral("另一个支付网关请求正在等待回复"));
        return x;
    }
    // Request paths begin with a slash, so trailing ones are cut here: a base ending in "/pay/"
    // plus "/QRCode" gives "/pay/QRCode".
    QString base = endpoint.baseAddress.trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    // Strict mode makes a malformed address invalid where the tolerant default would try to repair
    // it.
    const QUrl url(base + request.path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        x.error = systemError(QStringLiteral("支付网关地址不正确：") + endpoint.baseAddress);
        return x;
    }

    QNetworkRequest req(url);
    req.setRawHeader("Content-Type", "application/x-www-form-urlencoded;charset=utf-8");
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // QUrl::port() is -1 when the address names no port, and the header then carries the host
    // alone.
    if (url.port() > 0) host += ':' + QByteArray::number(url.port());
    req.setRawHeader("HOST", host);
    req.setRawHeader("Content-Length", QByteArray::number(request.body.size()));
    req.setRawHeader("SOAPAction", endpoint.soapAction.toUtf8());
    // A redirect is an answer of its own, never a second post.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (ssl_) req.setSslConfiguration(*ssl_);

    // One client per request, gone with the routine on every path.
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.post(req, request.body);
    // Set as soon as the post is handed over, even if the connection then fails: true means the
    // gateway may have the request, not that it has.
    x.sent = true;
    const qint64 sentAt = clock_();
    // Clears a -1 left from an earlier cancel, which would otherwise end this wait on the first
    // pass.
    if (watchCancel) MobileReqCancel = 0;

    requestWaiting = true;
    QEventLoop loop;
    QTimer tick;
    // Wakes the loop every 10 ms so that the cancel flag and the clock are looked at even while
    // the network is silent.
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    tick.start();
    bool timedOut = false;
    for (;;) {
        // The order of the tests matters: a cancel wins over an answer that has just arrived, and
        // a finished answer wins over the time limit.
        if (watchCancel && MobileReqCancel == -1) {
            x.cancelled = true;
            break;
        }
        if (reply->isFinished()) break;
        if (clock_() - sentAt > WaitLimitMs) {
            timedOut = true;
            break;
        }
        loop.exec();
    }
    tick.stop();
    // Every break above leads here. A return from inside the loop would leave the flag set and
    // have all later requests refused.
    requestWaiting = false;

    if (x.cancelled) {
        // abort() emits finished, so the connections are dropped first.
        reply->disconnect();
        reply->abort();
        return x;
    }
    // Placed after the cancelled return, which leaves -1 standing for the caller to see.
    if (watchCancel) MobileReqCancel = 0;
    if (timedOut) {
        x.error = statusMessage(reply);
        // Not 200 when it has not come in whole: a cut answer is no answer.
        if (x.error.startsWith(u"200")) x.error = TimeoutMessage;
        reply->disconnect();
        reply->abort();
        return x;
    }
    // Without a status, as when the connection is refused, toInt() gives 0 and the case counts as
    // a failure. Other success codes and redirects do too.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
        x.body = reply->readAll();
        return x;
    }
    x.error = statusMessage(reply);
    return x;
}

void HttpGateway::CreateOrder(MobilePayOrder& order)
{
    // The result fields are reset first because the same order record may be used for several
    // requests, and the early returns below rely on ReqOK being false.
    order.ReqError.clear();
    order.ReqOK = false;
    order.ReqSent = false;
    db::Database& db = connection_();
    const MerchantSettings settings = settings_(db, PayTypeOf(order.Payway));
    const GatewayRequest request = PrepareCreateOrder(order, settings);
    if (!request.error.isEmpty()) {
        order.ReqError = request.error;
        return;
    }
    // Creating does not watch for a cancel: the wait ends with the reply or at the time limit, and
    // MobileReqCancel is left alone.
    const Exchange x = exchange(ReadGatewayEndpoint(db), request, false);
    // Copied before the error test, so a timeout shows as ReqSent true with ReqOK false. The order
    // may then exist and can be looked up by Attach.
    order.ReqSent = x.sent;
    if (!x.error.isEmpty()) {
        order.ReqError = x.error;
        return;
    }
    // Depends on the returned amount and not on ReqOK, so the cashier is also warned when the
    // answer was refused for its client name.
    if (const auto taken = ReadCreateAnswer(QString::fromUtf8(x.body), order, settings.clientName))
        box::MsgBox(PaidOtherAmountWarning(*taken), box::vbOKOnly | box::vbCritical, QStringLiteral("警告"));
}

void HttpGateway::QueryOrder(MobilePayOrder& order)
{
    order.ReqError.clear();
    order.ReqOK = false;
    db::Database& db = connection_();
    MerchantSettings settings;
    // Kind 0 skips the lookup, which would fetch the Alipay settings; PrepareQueryOrder refuses it
    // before looking at them.
    if (order.Payway != 0) settings = settings_(db, PayTypeOf(order.Payway));
    const GatewayRequest request = PrepareQueryOrder(order, settings);
    if (!request.error.isEmpty()) {
        order.ReqError = request.error;
        return;
    }
    const Exchange x = exchange(ReadGatewayEndpoint(db), request, true);
    if (x.cancelled) return;
    if (!x.error.isEmpty()) {
        order.ReqError = x.error;
        return;
    }
    ReadQueryAnswer(QString::fromUtf8(x.body), order, request.byId);
}

bool HttpGateway::GetQRCode(const QString& qrText, QByteArray& picture, QString& error)
{
    const Exchange x = exchange(ReadGatewayEndpoint(connection_()), PrepareQRCode(qrText), true);
    if (x.cancelled) return false;
    if (!x.error.isEmpty()) {
        error = x.error;
        return false;
    }
    // Assigned on success alone, so `picture` keeps its former content after a failure or a
    // cancel.
    picture = x.body;
    return true;
}

} // namespace mobilepay
