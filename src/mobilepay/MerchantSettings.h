#pragma once

#include <QString>

namespace db { class Database; }

namespace mobilepay {

// The merchant settings of one pay type ("微信" or "支付宝") as the gateway
// requests use them. Empty texts when the pay type has no settings.
struct MerchantSettings {
    QString clientName;   // ClientName: sent and signed in every request
    QString subject;      // Subject: sent and signed in every request
    QString secretKey;    // SecretKey: enters only the signature
    QString paymentCode;  // PaymentCode as stored in PayMents; "" when unknown
};

// Loads the settings of `payType` and takes its payment method out of manual
// entry (PayMents.Use_Disabled = 1). Database errors reach the caller.
MerchantSettings GetMobilePayClient(db::Database& db, const QString& payType);

} // namespace mobilepay
