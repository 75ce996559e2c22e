#include "mobilepay/Gateway.h"

// The plain parts of the requests (no network, no database): the fuzz
// target builds them on their own.
namespace mobilepay {

qint16 MobileReqCancel = 0;

QString PayTypeOf(qint32 payway)
{
    return payway == WxQrCode || payway == WxPayCode || payway == WxMiniApp ? QStringLiteral("微信")
                                                                           : QStringLiteral("支付宝");
}

bool IsPayCode(const QString& text)
{
    if (text.size() != 18) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

qint64 FenOf(Money amount)
{
    // Money rounds half up on the absolute value: halves away from zero.
    return amount.rounded(2).units() / (Money::Scale / 100);
}

Money YuanOfFen(const QString& fenText)
{
    return Money::parse(fenText) / Money::fromInt(100);
}

} // namespace mobilepay
