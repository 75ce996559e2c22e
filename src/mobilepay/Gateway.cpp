/*
 * Routes the payment requests to one replaceable gateway and holds the small conversions the
 * requests share. An installed gateway takes precedence; without one, a default HttpGateway is
 * built at first use and kept for the rest of the program. The free request functions look the
 * gateway up at each call, so a replacement takes effect with the next request.
 */
#include "mobilepay/Gateway.h"

#include "mobilepay/GatewayHttp.h"
#include "platform/db/Database.h"

#include <memory>

namespace mobilepay {

qint16 MobileReqCancel = 0;

namespace {
MobilePayGateway* installed = nullptr;
}

QString PayTypeOf(qint32 payway)
{
    // Every number not listed counts as Alipay, 0 included, so callers must rule out an unset kind
    // themselves.
    return payway == WxQrCode || payway == WxPayCode || payway == WxMiniApp ? QStringLiteral("微信")
                                                                           : QStringLiteral("支付宝");
}

MobilePayGateway& CurrentMobilePayGateway()
{
    if (installed) return *installed;
    // Reads its settings through the shared connection at each request.
    static HttpGateway standard([]() -> db::Database& { return db::AdoConn(); });
    return standard;
}

MobilePayGateway* SetMobilePayGateway(MobilePayGateway* gateway)
{
    MobilePayGateway* previous = installed;
    installed = gateway;
    return previous;
}

void MobilePayCreateOrder(MobilePayOrder& order) { CurrentMobilePayGateway().CreateOrder(order); }
void MobilePayQueryOrder(MobilePayOrder& order) { CurrentMobilePayGateway().QueryOrder(order); }
bool MobilePayGetQRCode(const QString& qrText, QByteArray& picture, QString& error)
{
    return CurrentMobilePayGateway().GetQRCode(qrText, picture, error);
}

bool IsPayCode(const QString& text)
{
    // The test is for ASCII digits, so full-width digits are refused although QChar::isDigit would
    // accept them.
    if (text.size() != 18) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString GetNewID(db::Database& db)
{
    return u'{' + db.scalar(QStringLiteral("SELECT NEWID()")).toString().toUpper() + u'}';
}

QString GetNewID() { return GetNewID(db::AdoConn()); }

// Rounding comes first so that the division leaves no remainder: 12.345 becomes 12.35 and then
// 1235.
qint64 FenOf(Money amount)
{
    // Money rounds half up on the absolute value: halves away from zero.
    return amount.rounded(2).units() / (Money::Scale / 100);
}

Money YuanOfFen(const QString& fenText)
{
    // The reverse of FenOf: "1235" gives 12.35.
    return Money::parse(fenText) / Money::fromInt(100);
}

} // namespace mobilepay
