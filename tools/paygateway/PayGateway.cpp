/*
 * Answers the create, query and QR picture requests of a mobile payment service over HTTP or
 * HTTPS, with its orders held in memory. Bytes gather per socket in buffers_ until a request is
 * whole; onData then parses, records and signals it, and answer chooses the reply by the end of
 * the path. Creating and querying check merchant and signature first and reply through orderJson.
 * Orders change by pay, refund and fail, called from outside or by the pay mode. options_.fault
 * spoils replies at several points, so that a client can be tried against them. Everything runs on
 * Qt signals and needs an event loop.
 */
#include "PayGateway.h"

#include "mobilepay/Md5String.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <qrencode.h>

namespace {

const QString DateForm = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Gives a name that differs in letter case only: "Shop" becomes "SHOP", and "SHOP" becomes "shop".
// A name without such letters comes back unchanged.
QString flipCase(const QString& s)
{
    const QString up = s.toUpper();
    return up != s ? up : s.toLower();
}

// Knows just the statuses that answer sends.
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Unknown";
    }
}

// A refusal is told in the JSON alone: the HTTP status stays 200, and there is no Body as there is
// in orderJson.
QByteArray failure(const QString& error)
{
    QJsonObject o{{QStringLiteral("IsSuccess"), false}, {QStringLiteral("Error"), error}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// HTTP header names are compared without regard to case. The first match wins.
QByteArray PayGateway::Received::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// Keys must match in case, and the first of several equal keys wins. A missing key and an empty
// value look the same to the caller.
QString PayGateway::Received::value(const QString& key) const
{
    for (const auto& [k, v] : form)
        if (k == key) return v;
    return {};
}

PayGateway::PayGateway(QObject* parent) : PayGateway(Options{}, parent) {}

PayGateway::PayGateway(const Options& options, QObject* parent) : QObject(parent), options_(options) {}

PayGateway::~PayGateway()
{
    // The members are destroyed before the QObject base drops its connections, so a socket closing
    // in between would run the lambdas of onConnection on a half-destroyed gateway.
    for (QTcpSocket* s : buffers_.keys()) s->disconnect(this);
}

bool PayGateway::listen(const QHostAddress& address, quint16 port, const QSslConfiguration& ssl)
{
    // A configuration with a certificate means TLS; a default one means plain HTTP. baseAddress
    // follows the same flag.
    tls_ = !ssl.localCertificate().isNull();
    if (tls_) {
        auto* s = new QSslServer;
        s->setSslConfiguration(ssl);
        // QSslServer gives this signal once the encrypted connection is ready to be taken, whereas
        // newConnection can come before the handshake is done.
        connect(s, &QSslServer::pendingConnectionAvailable, this, &PayGateway::onConnection);
        server_.reset(s);
    } else {
        server_ = std::make_unique<QTcpServer>();
        connect(server_.get(), &QTcpServer::newConnection, this, &PayGateway::onConnection);
    }
    // Port 0 lets the system choose a free one, which port() then tells. On false, errorString has
    // the reason.
    return server_->listen(address, port);
}

quint16 PayGateway::port() const { return server_ ? server_->serverPort() : 0; }
QString PayGateway::errorString() const { return server_ ? server_->errorString() : QString(); }

QString PayGateway::baseAddress() const
{
    return tls_ ? QStringLiteral("https://localhost:%1").arg(port()) : QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// The pointer leads into orders_ and holds only until an order is added, which may move the list.
// Keep the id and look it up again instead.
PayGateway::Order* PayGateway::order(const QString& id)
{
    for (Order& o : orders_)
        if (o.id == id) return &o;
    return nullptr;
}

// Fills in what the caller left empty and gives the id the order is kept under. A made id ends in
// the serial number padded to four digits, so the seventh ends in 0007. A paidFen of 0 means the
// sum ordered.
QString PayGateway::addOrder(Order o)
{
    if (o.id.isEmpty()) o.id = QStringLiteral("SG%1%2").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))).arg(++serial_, 4, 10, QLatin1Char('0'));
    if (!o.timeStart.isValid()) o.timeStart = QDateTime::currentDateTime();
    if (o.paidFen == 0) o.paidFen = o.fen;
    if (o.paid && !o.timeEnd.isValid()) o.timeEnd = QDateTime::currentDateTime();
    if (o.openId.isEmpty()) o.openId = QStringLiteral("oStandIn%1").arg(serial_);
    orders_ << o;
    return o.id;
}

// Paying twice gives true but changes nothing and signals once. A failed or refunded order stays
// as it is, which also covers a delayed payment that comes too late.
bool PayGateway::pay(const QString& id)
{
    Order* o = order(id);
    if (!o || o->failed || o->refunded) return false;
    if (!o->paid) {
        o->paid = true;
        o->timeEnd = QDateTime::currentDateTime();
        o->transactionId = QStringLiteral("4200%1").arg(o->timeEnd.toString(QStringLiteral("yyyyMMddHHmmss")));
        // Signalled after the fields are set, so a slot that looks the order up finds it paid. The
        // pointer is not used afterwards, as a slot may add orders.
        Q_EMIT orderPaid(id);
    }
    return true;
}

// Only a paid order can be refunded, so a second refund gives false. The order then reads as
// neither paid nor failed, with the detail telling why, and pay refuses it from then on.
bool PayGateway::refund(const QString& id)
{
    Order* o = order(id);
    if (!o || !o->paid) return false;
    o->paid = false;
    o->refunded = true;
    o->failDetail = QStringLiteral("已退款");
    return true;
}

// A paid order cannot fail any more; a failed one only takes the new detail.
bool PayGateway::fail(const QString& id, const QString& detail)
{
    Order* o = order(id);
    if (!o || o->paid) return false;
    o->failed = true;
    o->failDetail = detail;
    return true;
}

// The values are joined in the given order without a separator, and the key comes last: "shop",
// "food" and "12" with key "k" give the MD5 of "shopfood12k". The client has to use the same
// order.
QString PayGateway::Sign(const QStringList& values, const QString& secretKey)
{
    return mobilepay::MD5String(values.join(QString()) + secretKey);
}

// Empty on empty text or on text that QR encoding refuses, such as one too long; answer turns that
// into a 404. Version 0 lets the library choose the smallest symbol that fits.
QByteArray PayGateway::QrPng(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty()) return {};
    QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code) return {};
    const int scale = 6;
    const int quiet = 4;
    // The white margin of four modules goes on both sides: a symbol of 21 modules gives (21 + 8) *
    // 6 = 174 pixels a side.
    const int side = (code->width + 2 * quiet) * scale;
    QImage img(side, side, QImage::Format_Grayscale8);
    img.fill(255);
    // Each module is one byte whose lowest bit means black; the other bits are the library's own
    // marks. A black module becomes a square of scale by scale pixels.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        img.setPixel((x + quiet) * scale + dx, (y + quiet) * scale + dy, qRgb(0, 0, 0));
    QRcode_free(code);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

void PayGateway::onConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        buffers_.insert(s, {});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
        // deleteLater, because the socket is still in the middle of its own signal here.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            buffers_.remove(s);
            s->deleteLater();
        });
        // Bytes that came before readyRead was connected are not announced again; without this a
        // request already there in full would go unanswered.
        if (s->bytesAvailable() > 0) onData(s);
    }
}

// Runs for every piece that arrives and returns, keeping the bytes, until the headers and the
// whole body are there.
void PayGateway::onData(QTcpSocket* socket)
{
    QByteArray& buf = buffers_[socket];
    buf += socket->readAll();
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    Received r;
    const QList<QByteArray> lines = buf.left(end).split('\n');
    // value() gives an empty text where the request line is too short, so a malformed one ends as
    // an unknown path.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.path = QString::fromUtf8(first.value(1));
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        if (r.headers.last().first.compare("content-length", Qt::CaseInsensitive) == 0)
            length = r.headers.last().second.toLongLong();
    }
    // The 4 is the blank line after the headers: with end at 100 and a length of 20, the request
    // is whole at 124 bytes. Without a Content-Length the body counts as empty.
    if (buf.size() < end + 4 + length) return;
    r.body = buf.mid(end + 4, length);
    // Done before answer, which closes the socket; the disconnected handler may then remove the
    // entry buf refers to.
    buf.remove(0, end + 4 + length);
    for (const QByteArray& pair : r.body.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Plus signs turn into spaces before the percent codes are decoded, so that an encoded
        // plus survives: "a%2Bb+c" gives "a+b c".
        v.replace('+', ' ');
        r.form.append({QString::fromUtf8(QByteArray::fromPercentEncoding(eq < 0 ? pair : pair.left(eq))),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
    }
    // Recorded before the signal, so that a slot finds the request in received_, and kept even
    // when the reply is a fault or none at all.
    received_ << r;
    Q_EMIT requestReceived(r.path);
    answer(socket, r);
}

void PayGateway::answer(QTcpSocket* socket, const Received& r)
{
    // Nothing is written and the connection stays open, so the client waits until its own time
    // limit.
    if (options_.fault == Fault::Silent) return;
    int status = 200;
    QByteArray body;
    QByteArray type = "application/json; charset=utf-8";
    // These two faults come before the paths are looked at, so no order is made or read under
    // them.
    if (options_.fault == Fault::NotFound) {
        status = 404;
        body = "not found";
    } else if (options_.fault == Fault::ServerError) {
        status = 500;
        body = "failure";
    } else if (r.path.endsWith(u"/CreateOrder")) {
        body = createOrder(r, &status);
    } else if (r.path.endsWith(u"/QueryOrder")) {
        body = queryOrder(r, &status);
    } else if (r.path.endsWith(u"/QRCode")) {
        body = QrPng(r.value(QStringLiteral("QRCode")));
        type = "image/png";
        if (body.isEmpty()) status = 404;
    } else {
        status = 404;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
    // Closes only after the waiting bytes are written, so the reply is not cut short.
    socket->disconnectFromHost();
}

const PayGateway::Merchant* PayGateway::merchant(const QString& clientName) const
{
    for (const Merchant& m : options_.merchants)
        if (m.clientName == clientName) return &m;
    return nullptr;
}

// IsSuccess says that the request was understood, even for a failed order; IsPaid and IsFail tell
// of the payment.
QByteArray PayGateway::orderJson(const Order& o, const Merchant& m) const
{
    const Fault f = options_.fault;
    const bool failed = o.failed;
    // Three faults each spoil one field here and leave the stored order alone. OtherAmount reports
    // 1201 for an order of 1200, paid or not; otherwise Amount is the sum paid once the order is
    // paid. TimeExpire is two hours after the start.
    QJsonObject body{
        {QStringLiteral("ID"), f == Fault::OtherOrderId ? o.id + QStringLiteral("X") : o.id},
        {QStringLiteral("ClientName"), f == Fault::OtherMerchant ? flipCase(o.clientName) : o.clientName},
        {QStringLiteral("MchID"), m.mchId},
        {QStringLiteral("SubMchID"), QString()},
        {QStringLiteral("ProductID"), o.productId},
        {QStringLiteral("ProductName"), o.productName},
        {QStringLiteral("ProductDescription"), o.productDescription},
        {QStringLiteral("Amount"), f == Fault::OtherAmount ? o.fen + 1 : (o.paid ? o.paidFen : o.fen)},
        {QStringLiteral("Attach"), o.attach},
        {QStringLiteral("Payway"), o.payway},
        {QStringLiteral("PayCode"), o.payCode},
        {QStringLiteral("DeviceName"), o.deviceName},
        {QStringLiteral("TransactionID"), o.transactionId},
        {QStringLiteral("OpenID"), o.openId},
        {QStringLiteral("SubOpenID"), QJsonValue::Null},
        {QStringLiteral("TimeStart"), o.timeStart.toString(DateForm)},
        {QStringLiteral("TimeExpire"), o.timeStart.addSecs(7200).toString(DateForm)},
        {QStringLiteral("TimeEnd"), o.timeEnd.isValid() ? QJsonValue(o.timeEnd.toString(DateForm)) : QJsonValue::Null},
        {QStringLiteral("QRCode"), o.qrCode},
        {QStringLiteral("IsPaid"), o.paid},
        {QStringLiteral("IsFail"), failed},
        {QStringLiteral("FailDetail"), o.failDetail},
    };
    QJsonObject all{{QStringLiteral("IsSuccess"), true}, {QStringLiteral("Error"), QJsonValue::Null},
                    {QStringLiteral("Body"), body}};
    return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

// All checks come before addOrder, so a refused request leaves no order behind.
QByteArray PayGateway::createOrder(const Received& r, int* status)
{
    *status = 200;
    if (options_.fault == Fault::RequestFails) return failure(QStringLiteral("商户余额账户异常"));
    const Merchant* m = merchant(r.value(QStringLiteral("ClientName")));
    if (!m || m->subject != r.value(QStringLiteral("Subject"))) return failure(QStringLiteral("商户不存在"));
    const QString amount = r.value(QStringLiteral("Amount"));
    // Signed over the amount as the text received, before it is read as a number, so the client
    // must sign exactly the characters it sends.
    const QString sign = Sign({m->clientName, m->subject, r.value(QStringLiteral("ProductName")), amount}, m->secretKey);
    if (sign != r.value(QStringLiteral("Sign"))) return failure(QStringLiteral("签名错误"));
    bool ok = false;
    const qint64 fen = amount.toLongLong(&ok);
    // Whole fen from 1 up: "0", "1.5" and an empty amount are refused.
    if (!ok || fen < 1) return failure(QStringLiteral("金额不正确"));
    const QString payway = r.value(QStringLiteral("Payway"));
    // The ending decides the way: _micropay carries the payer's code in PayCode, while _qrcode
    // gets a link in the reply for the payer to scan.
    const bool payCode = payway.endsWith(u"_micropay");
    if (!payCode && !payway.endsWith(u"_qrcode")) return failure(QStringLiteral("支付方式不正确"));

    Order o;
    o.clientName = m->clientName;
    o.productId = r.value(QStringLiteral("ProductID"));
    o.productName = r.value(QStringLiteral("ProductName"));
    o.productDescription = r.value(QStringLiteral("ProductDescription"));
    o.fen = fen;
    o.paidFen = options_.fault == Fault::OtherAmount ? fen + 1 : fen;
    o.attach = r.value(QStringLiteral("Attach"));
    o.payway = payway;
    o.payCode = r.value(QStringLiteral("PayCode"));
    o.deviceName = r.value(QStringLiteral("DeviceName"));
    const QString id = addOrder(o);
    // addOrder kept a copy, so the link, which needs the id, is set on the kept order and not on
    // o.
    Order* made = order(id);
    if (!payCode) made->qrCode = QStringLiteral("https://pay.local/qr/") + id;
    // The fault goes before the pay mode, so such an order is never paid. With AtOnce the reply
    // itself already shows the order paid.
    if (options_.fault == Fault::PaymentFails) {
        fail(id, QStringLiteral("余额不足"));
    } else if (options_.payMode == PayMode::AtOnce) {
        pay(id);
    } else if (options_.payMode == PayMode::After) {
        // The timer holds the id and not the pointer, as orders_ may move before it fires. With
        // this as its context it is dropped when the gateway is destroyed.
        QTimer::singleShot(options_.payAfterSeconds * 1000, this, [this, id] { pay(id); });
    }
    // Looked up again because a slot on orderPaid may have added orders.
    return orderJson(*order(id), *m);
}

QByteArray PayGateway::queryOrder(const Received& r, int* status)
{
    *status = 200;
    if (options_.fault == Fault::RequestFails) return failure(QStringLiteral("查询失败"));
    const Merchant* m = merchant(r.value(QStringLiteral("ClientName")));
    if (!m || m->subject != r.value(QStringLiteral("Subject"))) return failure(QStringLiteral("商户不存在"));
    // An OrderID goes before Attach, and the signature must cover whichever of the two is used as
    // the key.
    const bool byId = !r.value(QStringLiteral("OrderID")).isEmpty();
    const QString key = byId ? r.value(QStringLiteral("OrderID")) : r.value(QStringLiteral("Attach"));
    if (Sign({m->clientName, m->subject, key}, m->secretKey) != r.value(QStringLiteral("Sign")))
        return failure(QStringLiteral("签名错误"));
    // Only the merchant's own orders are searched; another's reads as not existing. Of several
    // orders with the same Attach, the one added first is given.
    for (const Order& o : orders_)
        if (o.clientName == m->clientName && (byId ? o.id == key : o.attach == key)) return orderJson(o, *m);
    return failure(QStringLiteral("订单不存在"));
}
