#pragma once

#include <QString>

namespace db { class Database; }

// The demo venue's mobile payment: the payment methods WeChat and Alipay
// payments are booked under, and one merchant for both kinds that the
// gateway's stand-in (cashier-paygateway, started by scripts/run) knows.
namespace venue {

inline constexpr char DemoWeChatPayCode[] = "21";
inline constexpr char DemoAliPayCode[] = "22";
inline constexpr char DemoMerchant[] = "演示商户";
inline constexpr char DemoMerchantSubject[] = "洗浴消费";
inline constexpr char DemoMerchantKey[] = "demo-merchant-key";

// Why they cannot be added ("" when they can): the merchant table comes with
// the station's start-up upgrade, the codes must be free, and the settings
// are added once only.
QString demoMobilePayRefusal(db::Database& db);

// Adds the payment methods 21 微信支付 and 22 支付宝, the merchant of both
// kinds, and the supervisor's (901) right to keep the merchant settings. One
// transaction; throws db::DbError.
void addDemoMobilePay(db::Database& db);

} // namespace venue
