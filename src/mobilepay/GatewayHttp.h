#pragma once

#include "mobilepay/Gateway.h"

#include <QSslConfiguration>
#include <functional>
#include <optional>

namespace db { class Database; }

namespace mobilepay {

struct GatewayRequest;
struct MerchantSettings;

// Where the gateway is: settings of ours in System_Setup (main item
// "手机支付"), read at each request so that a change counts at once.
struct GatewayEndpoint {
    QString baseAddress;  // "https://host[:port][/path]"; the request's path follows it
    QString soapAction;   // the fixed value of the SOAPAction header
};
GatewayEndpoint ReadGatewayEndpoint(db::Database& db);
void SaveGatewayEndpoint(db::Database& db, const GatewayEndpoint& endpoint);

// The gateway over HTTP(S): signed form posts through QNetworkAccessManager.
// A request waits in a nested event loop, so the interface stays live, for
// at most 30 s (more than WaitLimitMs on the clock ends it; exactly that
// still waits). QueryOrder and QRCode also end the wait when the cashier
// sets MobileReqCancel to -1. Only one request waits at a time in the whole
// program: a request started meanwhile (from an event handled during the
// wait) is refused with a message.
class HttpGateway : public MobilePayGateway {
public:
    static constexpr qint64 WaitLimitMs = 30000;

    using Connection = std::function<db::Database&()>;
    using SettingsSource = std::function<MerchantSettings(db::Database&, const QString& payType)>;
    using Clock = std::function<qint64()>;  // milliseconds, any origin, never going back

    // Settings come from GetMobilePayClient on the connection by default.
    explicit HttpGateway(Connection connection);
    ~HttpGateway() override;

    void setSettingsSource(SettingsSource source) { settings_ = std::move(source); }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // For a gateway whose certificate the system does not know (tests).
    void setSslConfiguration(const QSslConfiguration& ssl) { ssl_ = ssl; }

    void CreateOrder(MobilePayOrder& order) override;
    void QueryOrder(MobilePayOrder& order) override;
    bool GetQRCode(const QString& qrText, QByteArray& picture, QString& error) override;

    // A request of some gateway is waiting for its answer.
    static bool waiting();

private:
    struct Exchange {
        bool sent = false;
        bool cancelled = false;
        QByteArray body;   // the answer of status 200
        QString error;     // the message of a failed exchange
    };
    Exchange exchange(const GatewayEndpoint& endpoint, const GatewayRequest& request, bool watchCancel);

    Connection connection_;
    SettingsSource settings_;
    Clock clock_;
    std::optional<QSslConfiguration> ssl_;
};

} // namespace mobilepay
