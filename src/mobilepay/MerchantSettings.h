#pragma once

#include <QList>
#include <QString>
#include <optional>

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

// ---- what the settings window edits ------------------------------------------

// The pay types' texts as MobilePay_ClientSet.PayType holds them.
inline const QString WeChatPayType = QStringLiteral("微信");
inline const QString AliPayType = QStringLiteral("支付宝");

// The settings row of `payType` as stored: the first one (by ID) whose
// ClientName is not empty; Null read as "". The payment code is the row's
// own, not checked against PayMents. No value when the pay type has none.
std::optional<MerchantSettings> ReadMerchantRow(db::Database& db, const QString& payType);

// One payment method offered for the settings: its code and "code-name".
struct PaymentChoice {
    QString code;
    QString text;
};
// The methods with a code and a name, by code.
QList<PaymentChoice> MerchantPaymentChoices(db::Database& db);

// Stores `settings` in the first settings row of `payType` whose ClientName
// is not empty, or in a new row of that pay type when there is none, in one
// transaction. Returns the ID of the row written.
qint64 SaveMerchantSettings(db::Database& db, const QString& payType, const MerchantSettings& settings);

// Deletes every settings row of `payType`, those with an empty ClientName
// too. Returns how many went.
int DeleteMerchantSettings(db::Database& db, const QString& payType);

// A typed value as stored: line breaks removed, then surrounding blanks
// trimmed. Cleaning comes before the checks, so a value of line breaks and
// blanks only counts as empty.
QString CleanMerchantText(const QString& typed);

} // namespace mobilepay
