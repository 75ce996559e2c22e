#pragma once

#include "mobilepay/Gateway.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace mobilepay {

struct MerchantSettings;

// What the requests put on the wire and read back, apart from the wire
// itself: pure functions, so that tests and the fuzz target reach them
// without a network.

// A form value: "&", "=", "+", "%" and control characters percent-encoded
// (they would change the form or be lost on the way), everything else as
// UTF-8. The signature is made over the raw value, before this.
QByteArray FormValue(const QString& value);
// "key=value&key=value…" in the order given.
QByteArray FormBody(const QList<QPair<QString, QString>>& fields);

// A request ready to send, or the message that refuses it.
struct GatewayRequest {
    QString path;       // "/CreateOrder", "/QueryOrder", "/QRCode"
    QByteArray body;
    QString error;      // not empty: refused before sending
    bool byId = false;  // QueryOrder asked by the gateway's order number
};

// Checks the order and the merchant settings of its kind and forms the
// signed body. Trims PayCode of pay-code orders in the record.
GatewayRequest PrepareCreateOrder(MobilePayOrder& order, const MerchantSettings& settings);
GatewayRequest PrepareQueryOrder(const MobilePayOrder& order, const MerchantSettings& settings);
GatewayRequest PrepareQRCode(const QString& qrText);

// Reads a CreateOrder answer (status 200) into the order and sets ReqOK or
// ReqError. Returns the amount the gateway took when the order is paid with
// another amount than asked: Amount then holds it, and the caller warns.
std::optional<Money> ReadCreateAnswer(const QString& answer, MobilePayOrder& order, const QString& clientName);
// Reads a QueryOrder answer (status 200) into the order; ReqOK or ReqError.
void ReadQueryAnswer(const QString& answer, MobilePayOrder& order, bool byId);

// The warning shown for an order paid with another amount.
QString PaidOtherAmountWarning(Money taken);

} // namespace mobilepay
