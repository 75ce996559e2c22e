#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <memory>

class QTcpServer;
class QTcpSocket;

// Stand-in of the mobile-payment gateway: signed form posts to
// /CreateOrder, /QueryOrder and /QRCode, JSON answers, QR pictures as PNG.
// It checks each request's signature against its merchants, pays orders at
// once, when told or some seconds later, refunds, and on request fails or
// answers wrongly (another amount, merchant or order number, 404, 500, or
// nothing at all). Tests run it in-process on a free port.
class PayGateway : public QObject {
    Q_OBJECT
public:
    struct Merchant {
        QString clientName;
        QString subject;
        QString secretKey;
        QString mchId = QStringLiteral("1900000109");
    };

    enum class PayMode { AtOnce, WhenTold, After };
    enum class Fault {
        None,
        RequestFails,   // IsSuccess false with an Error text
        PaymentFails,   // the order is created failed (IsFail true)
        OtherAmount,    // the answer's Amount is one fen more than asked
        OtherMerchant,  // the answer's ClientName differs (in case only)
        OtherOrderId,   // the answer's ID is another order's
        NotFound,       // status 404
        ServerError,    // status 500
        Silent,         // reads the request, never answers
    };

    struct Order {
        QString id;
        QString clientName;
        QString productId;
        QString productName;
        QString productDescription;
        qint64 fen = 0;       // asked
        qint64 paidFen = 0;   // taken (another amount under OtherAmount)
        QString attach;
        QString payway;       // "wx_qrcode" …
        QString payCode;
        QString deviceName;
        QString transactionId;
        QString openId;
        QString qrCode;
        QDateTime timeStart;
        QDateTime timeEnd;    // null until paid
        bool paid = false;
        bool failed = false;
        bool refunded = false;
        QString failDetail;
    };

    // One request as it came off the wire.
    struct Received {
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;  // as sent, in order
        QByteArray body;                               // raw
        QList<QPair<QString, QString>> form;           // decoded
        QByteArray header(const QByteArray& name) const;
        QString value(const QString& key) const;
    };

    struct Options {
        QList<Merchant> merchants;
        PayMode payMode = PayMode::AtOnce;
        int payAfterSeconds = 0;  // PayMode::After
        Fault fault = Fault::None;
    };

    explicit PayGateway(QObject* parent = nullptr);
    explicit PayGateway(const Options& options, QObject* parent = nullptr);
    ~PayGateway() override;

    Options& options() { return options_; }
    // Over TLS when `ssl` holds a certificate and key.
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0,
                const QSslConfiguration& ssl = {});
    quint16 port() const;
    QString errorString() const;
    // "http://127.0.0.1:port" or "https://localhost:port".
    QString baseAddress() const;

    const QList<Received>& received() const { return received_; }
    const QList<Order>& orders() const { return orders_; }
    Order* order(const QString& id);
    // Adds an order as if created (paid or not); returns its ID.
    QString addOrder(Order order);
    // The guest pays, the gateway refunds, the payment fails.
    bool pay(const QString& id);
    bool refund(const QString& id);
    bool fail(const QString& id, const QString& detail);

    // The PNG of a QR code holding `text`; empty when it cannot be made.
    static QByteArray QrPng(const QString& text);
    // The signature the gateway expects: MD5 of the joined values and key.
    static QString Sign(const QStringList& values, const QString& secretKey);

Q_SIGNALS:
    void requestReceived(const QString& path);
    void orderPaid(const QString& id);

private:
    void onConnection();
    void onData(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Received& request);
    QByteArray createOrder(const Received& r, int* status);
    QByteArray queryOrder(const Received& r, int* status);
    QByteArray orderJson(const Order& o, const Merchant& m) const;
    const Merchant* merchant(const QString& clientName) const;

    Options options_;
    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<Received> received_;
    QList<Order> orders_;
    int serial_ = 0;
};
