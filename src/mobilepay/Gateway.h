#pragma once

#include "platform/money/Money.h"

#include <QByteArray>
#include <QString>

namespace db { class Database; }

namespace mobilepay {

struct MerchantSettings;

// Pay kinds (Payway): below 10 WeChat, 10 and above Alipay.
enum PaywayKind : qint32 {
    WxQrCode = 1,       // QR code scanned by the guest
    WxPayCode = 2,      // guest's pay code scanned by the cashier
    WxMiniApp = 3,      // paid in the venue's app: only queried here
    AliQrCode = 11,
    AliPayCode = 12,
};

// The merchant settings' pay type of a kind: "微信" or "支付宝".
QString PayTypeOf(qint32 payway);

// One order as exchanged with the gateway. The caller fills the request
// fields, the requests fill the answer and result fields. Amounts are in
// yuan here; only the wire carries fen.
struct MobilePayOrder {
    QString ProductID;
    QString ProductName;
    QString ProductDescription;
    Money Amount;
    QString Attach;       // the caller's own order code (GetNewID)
    qint32 Payway = 0;
    QString PayCode;      // kinds 2 and 12
    QString DeviceName;
    QString TransactionID;
    QString OpenID;
    QString SubOpenID;
    QString ID;           // the gateway's order number
    QString MchID;
    QString SubMchID;
    QString TimeStart;    // "yyyy-mm-dd hh:mm:ss" or ""
    QString TimeExpire;
    QString TimeEnd;
    QString QRCode;
    bool IsPaid = false;
    bool IsFail = false;
    QString FailDetail;
    bool ReqOK = false;   // the request succeeded and its answer was accepted
    QString ReqError;     // message of a failed request, "" when none
    bool ReqSent = false; // CreateOrder: the request left the station
};

// -1 while the cashier asks to stop waiting for QueryOrder or QRCode, 0
// otherwise. Shared by every request, which is why only one waits at a time.
extern qint16 MobileReqCancel;

// The gateway's requests, behind an interface so that the payment window
// can be given the real one (HttpGateway, GatewayHttp.h) or a test's.
// Every failure is returned, never thrown, except database failures while
// the settings are read, which reach the caller.
class MobilePayGateway {
public:
    virtual ~MobilePayGateway() = default;

    // Creates a QR-code or pay-code order. Afterwards ReqOK tells success,
    // ReqError the failure, ReqSent whether the request went out. An order
    // paid with another amount than asked comes back, after a warning, with
    // the amount the gateway took in Amount.
    virtual void CreateOrder(MobilePayOrder& order) = 0;
    // Asks for the state of the order named by ID, or by Attach when ID is
    // empty. A cancelled wait leaves ReqOK false, ReqError "" and
    // MobileReqCancel -1: callers test the flag first.
    virtual void QueryOrder(MobilePayOrder& order) = 0;
    // The picture of an order's QR code (image file bytes). False on a
    // failure (message in `error`) or a cancel (`error` untouched).
    virtual bool GetQRCode(const QString& qrText, QByteArray& picture, QString& error) = 0;
};

// The gateway of the running program: an HttpGateway on the shared
// connection unless one was installed.
MobilePayGateway& CurrentMobilePayGateway();
// Installs `gateway` (not owned; nullptr restores the default); returns the
// previous one installed.
MobilePayGateway* SetMobilePayGateway(MobilePayGateway* gateway);

// The Part's names for the requests, through CurrentMobilePayGateway().
void MobilePayCreateOrder(MobilePayOrder& order);
void MobilePayQueryOrder(MobilePayOrder& order);
bool MobilePayGetQRCode(const QString& qrText, QByteArray& picture, QString& error);

// Exactly 18 decimal digits.
bool IsPayCode(const QString& text);

// A new order code for Attach: the database's NEWID() in braces, upper
// case, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". Database errors reach the
// caller.
QString GetNewID(db::Database& db);
QString GetNewID();

// Whole fen of an amount in yuan (× 100, halves away from zero).
qint64 FenOf(Money amount);
// A fen count of the wire as yuan.
Money YuanOfFen(const QString& fenText);

} // namespace mobilepay
