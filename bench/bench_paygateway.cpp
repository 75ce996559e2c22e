// A paid pay-code order (CreateOrder against the gateway stand-in, which
// pays it at once) beside its floor: the same POST over a bare socket plus
// the same statements (the gateway's address and SOAPAction read from the
// settings) as bare prepared SQL. The stand-in runs in a thread of its own
// for both, so the floor's blocking socket is answered. On SQLite and (when
// CASHIER_TEST_PG names a server) on PostgreSQL.
#include "PayGateway.h"
#include "ScratchDatabase.h"
#include "StatementReplay.h"
#include "app/UpdateDataBase.h"
#include "mobilepay/GatewayHttp.h"
#include "mobilepay/MerchantSettings.h"
#include "venue/BaseSchema.h"

#include <QTcpSocket>
#include <QThread>
#include <memory>

namespace {

const mobilepay::MerchantSettings Wx{QStringLiteral("商户A"), QStringLiteral("收银"), QStringLiteral("key-1"),
                                     QStringLiteral("11")};

// The stand-in, served from its own thread.
struct GatewayThread {
    QThread thread;
    PayGateway* gw = nullptr;
    QString base;

    GatewayThread()
    {
        PayGateway::Options o;
        o.merchants = {{Wx.clientName, Wx.subject, Wx.secretKey}};
        gw = new PayGateway(o);
        gw->moveToThread(&thread);
        thread.start();
        bool ok = false;
        QMetaObject::invokeMethod(gw, [&] { ok = gw->listen(); base = gw->baseAddress(); },
                                  Qt::BlockingQueuedConnection);
        if (!ok) throw std::runtime_error("the gateway stand-in cannot listen");
    }
    ~GatewayThread()
    {
        QMetaObject::invokeMethod(gw, [this] { delete gw; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    // The last request as it came off the wire, ready to send again.
    QByteArray lastRequest()
    {
        QByteArray raw;
        QMetaObject::invokeMethod(gw, [&] {
            const PayGateway::Received& r = gw->received().last();
            raw = "POST " + r.path.toUtf8() + " HTTP/1.1\r\n";
            for (const auto& [name, value] : r.headers) raw += name + ": " + value + "\r\n";
            raw += "\r\n" + r.body;
        }, Qt::BlockingQueuedConnection);
        return raw;
    }
};

struct PayVenue {
    bool pg;
    ScratchDatabase scratch;
    db::Database* conn;
    GatewayThread gateway;
    mobilepay::HttpGateway http;

    explicit PayVenue(bool pg_)
        : pg(pg_), scratch(pg_), conn(&db::setAdoConn(db::Database::open(scratch.info))),
          http([]() -> db::Database& { return db::AdoConn(); })
    {
        venue::createBaseSchema(*conn);
        upgrade::run(*conn);
        mobilepay::SaveGatewayEndpoint(*conn, {gateway.base, QStringLiteral("CashierPay")});
        http.setSettingsSource([](db::Database&, const QString&) { return Wx; });
    }

    void payByCode()
    {
        mobilepay::MobilePayOrder o;
        o.Payway = mobilepay::WxPayCode;
        o.Amount = Money::parse(QStringLiteral("128.5"));
        o.PayCode = QStringLiteral("134567890123456789");
        o.ProductName = QStringLiteral("消费");
        o.Attach = QStringLiteral("{8D3C3F7E-0F5A-4C9B-9E7D-1B2C3D4E5F60}");
        o.DeviceName = QStringLiteral("收银1");
        http.CreateOrder(o);
        if (!o.ReqOK || !o.IsPaid) throw std::runtime_error(("the order was not paid: " + o.ReqError).toStdString());
    }
};

std::unique_ptr<PayVenue> current;

PayVenue& venueFor(bool pg)
{
    if (!current || current->pg != pg) {
        // The connection goes before its database is dropped.
        db::closeAdoConn();
        current.reset();
        current = std::make_unique<PayVenue>(pg);
    }
    return *current;
}

void BM_PayCodeOrder(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        PayVenue& v = venueFor(pg);
        for (auto _ : state) v.payByCode();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_PayCodeOrder_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        PayVenue& v = venueFor(pg);
        const QVector<RecordedStatement> statements = recordStatements(*v.conn, [&] { v.payByCode(); });
        const QByteArray request = v.gateway.lastRequest();
        std::vector<std::unique_ptr<BareStatement>> bare;
        for (const RecordedStatement& s : statements) bare.push_back(std::make_unique<BareStatement>(*v.conn, s.sql));
        const QUrl base(v.gateway.base);
        for (auto _ : state) {
            for (size_t i = 0; i < bare.size(); ++i) bare[i]->run(statements[qsizetype(i)].params);
            QTcpSocket s;
            s.connectToHost(base.host(), quint16(base.port()));
            if (!s.waitForConnected(5000)) throw std::runtime_error("no connection");
            s.write(request);
            QByteArray answer;
            while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000)) answer += s.readAll();
            answer += s.readAll();
            if (!answer.contains("\"IsPaid\":true")) throw std::runtime_error("the floor's order was not paid");
        }
        state.counters["statements"] = double(statements.size());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

const bool registered = (registerEnginePairs("BM_PayCodeOrder", BM_PayCodeOrder, BM_PayCodeOrder_Floor, {1}), true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        db::closeAdoConn();
        current.reset();
    });
}
