// One debit of another venue's card against the stand-in of the local
// card-sharing service, as the checkout's shared-card window runs it: a GUID
// from the server, the CardUse request, its reply, the service's row found
// by OptGUID and stamped (with the server's time) in one transaction, and
// CardOpt_Complete, until the service has it. Beside it its floor: the very
// frames over a bare socket (no codec on the way: the reply is taken when
// its bytes are in) plus the very statements recorded once and run as bare
// prepared SQL. The stand-in serves from a thread and a connection of its
// own and writes its row in both. The argument is the number of older rows
// in CardShare_Client_OptList (every kind, cashier and day); the rows a run
// adds are taken out between iterations, untimed. On SQLite and (when
// CASHIER_TEST_PG names a server) on PostgreSQL.
#include "ScratchDatabase.h"
#include "ShareService.h"
#include "app/UpdateDataBase.h"
#include "cardshare/CardUse.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/DbError.h"
#include "venue/BaseSchema.h"

#include <QEventLoop>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <memory>

namespace {

const QString kChip = QStringLiteral("CHIP01");
const QString kCardNo = QStringLiteral("R0001");
const QString kCashier = QStringLiteral("C01");
constexpr int kWaitMs = 5000;

QString newGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// The stand-in in a thread of its own, on its own connection, so that the
// floor's blocking socket is answered. `completed` counts the
// CardOpt_Complete frames it has taken; `stationWaiting` wakes the
// station's event loop when one comes.
struct ServiceThread {
    QThread thread;
    QObject* home = nullptr;  // lives in the thread
    std::unique_ptr<db::Database> conn;
    std::unique_ptr<cardsharesvc::ShareService> svc;
    QSemaphore completed;
    std::atomic<QEventLoop*> stationWaiting{nullptr};

    explicit ServiceThread(const db::ConnectionInfo& info)
    {
        home = new QObject;
        home->moveToThread(&thread);
        thread.start();
        QString error;
        QMetaObject::invokeMethod(home, [&] {
            try {
                conn = db::Database::open(info);
                svc = std::make_unique<cardsharesvc::ShareService>(*conn, 1);
                svc->addWorkstation(2, QStringLiteral("东城店"));
                cardsharesvc::Card c;
                c.wkid = 2;
                c.idCardNo = kChip;
                c.cardNo = kCardNo;
                c.cardType = QStringLiteral("JK");
                c.cardTypeName = QStringLiteral("金卡");
                c.clientName = QStringLiteral("王先生");
                // Ten digits whatever a run takes, so every reply has one length.
                c.remain = Money::fromInt(5000000000LL);
                c.gift = Money::fromInt(20);
                c.jifen = Money::fromInt(10);
                c.brokeRate = Money::parse(QStringLiteral("0.8"));
                c.replDay = QStringLiteral("2025-01-01");
                c.endDay = QStringLiteral("2030-12-31");
                svc->addCard(c);
                QObject::connect(svc.get(), &cardsharesvc::ShareService::frameReceived, svc.get(),
                                 [this](const cardshare::ShareFrame& f) {
                                     if (f.command != u"CardOpt_Complete") return;
                                     completed.release();
                                     if (QEventLoop* loop = stationWaiting.load())
                                         QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
                                 },
                                 Qt::DirectConnection);
                if (!svc->start()) error = QStringLiteral("the stand-in service cannot listen");
            } catch (const db::DbError& e) {
                error = e.reason();
            }
        }, Qt::BlockingQueuedConnection);
        if (!error.isEmpty()) {
            stop();
            throw std::runtime_error(error.toStdString());
        }
    }
    ~ServiceThread() { stop(); }
    void stop()
    {
        if (!thread.isRunning()) return;
        QMetaObject::invokeMethod(home, [this] {
            svc.reset();
            conn.reset();
            delete home;
        }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    quint16 port()
    {
        quint16 p = 0;
        QMetaObject::invokeMethod(home, [&] { p = svc->port(); }, Qt::BlockingQueuedConnection);
        return p;
    }
    // The last frame of `command` the service received.
    cardshare::ShareFrame lastFrame(const QString& command)
    {
        cardshare::ShareFrame out;
        QMetaObject::invokeMethod(home, [&] {
            const QList<cardshare::ShareFrame>& all = svc->received();
            for (qsizetype i = all.size() - 1; i >= 0; --i)
                if (all[i].command == command) {
                    out = all[i];
                    break;
                }
        }, Qt::BlockingQueuedConnection);
        return out;
    }
};

struct DebitVenue {
    bool pg;
    int older;
    ScratchDatabase scratch;
    db::Database* conn;
    qint64 mark = 0;
    std::unique_ptr<ServiceThread> service;
    std::unique_ptr<cardshare::RemoteCard_Ctl> rc;
    QEventLoop loop;
    QTimer watchdog;
    QString failure;
    QString lastGuid;

    DebitVenue(bool pg_, int older_) : pg(pg_), older(older_), scratch(pg_)
    {
        conn = &db::setAdoConn(db::Database::open(scratch.info));
        db::Database& d = *conn;
        venue::createBaseSchema(d);
        upgrade::run(d);
        d.exec("DELETE FROM CardShare_Client_Workstation_OwnSet");
        d.exec("INSERT INTO CardShare_Client_Workstation_OwnSet (WorkStationID) VALUES (1)");
        const QString n =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(older);
        // Debits (confirmed, taken by bills, cancelled), issues and top-ups
        // of other cashiers and days, some never confirmed.
        d.exec("INSERT INTO CardShare_Client_OptList (OptType, OptGUID, SourceWKID, TagWKID, CardNo, IDCardNo, "
               "UseMoney, UseGiftMoney, GainJiFen, ACSellPrice, UserCode, RecvBillID, TagRunTime, SourceRunTime) " + n +
               "SELECT CASE i % 4 WHEN 0 THEN 1 WHEN 1 THEN 81 ELSE 3 END, '{G' || i || '}', 1, 2, 'C' || (i % 900), "
               "'R' || (i % 900), 10, 0, 0, 100, CASE WHEN i % 5 = 0 THEN 'C01' ELSE 'U' || (i % 7) END, "
               "CASE WHEN i % 3 = 0 THEN i ELSE NULL END, DATEADD('hour', -(i % 2000), GETDATE()), "
               "CASE WHEN i % 50 = 0 THEN NULL ELSE DATEADD('hour', -(i % 2000), GETDATE()) END FROM n");
        if (pg) d.exec("ANALYZE");
        mark = d.scalar("SELECT MAX(ID) FROM CardShare_Client_OptList").toLongLong();
        CurUserCode = kCashier;

        service = std::make_unique<ServiceThread>(scratch.info);
        rc = std::make_unique<cardshare::RemoteCard_Ctl>(d);
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [this] {
            failure = QStringLiteral("no answer in time");
            loop.quit();
        });
        QObject::connect(rc.get(), &cardshare::RemoteCard_Ctl::ConnectServerOK, &loop, [this](bool ok, const QString& info) {
            if (!ok) failure = info;
            loop.quit();
        });
        if (!rc->ConnectServer()) throw std::runtime_error("the station cannot connect");
        wait();
        if (!rc->ConnectServerBL) throw std::runtime_error("the handshake failed");
        QObject::connect(rc.get(), &cardshare::RemoteCard_Ctl::CardUseOK, &loop,
                         [this](qint32, const QString& guid) { cardUseOK(guid); });
    }
    ~DebitVenue()
    {
        rc.reset();
        service.reset();
        db::closeAdoConn();
    }

    void wait()
    {
        failure.clear();
        watchdog.start(kWaitMs);
        loop.exec();
        watchdog.stop();
        if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
    }

    // The rows the runs added go, so every iteration sees the same history.
    void restore() const { conn->exec("DELETE FROM CardShare_Client_OptList WHERE ID > ?", {mark}); }

    cardshare::UseAsked asked;

    // As the checkout's window: the reply confirmed against the service's
    // row, then CardOpt_Complete.
    void cardUseOK(const QString& guid)
    {
        if (guid != asked.optGuid) return;
        const cardshare::Confirmation done = cardshare::ConfirmUse(*conn, asked, guid, rc->C_Info, GetServerTime());
        if (!done.ok) {
            failure = QStringLiteral("not confirmed: ") + done.message;
            loop.quit();
            return;
        }
        service->stationWaiting.store(&loop);
        rc->CardOpt_Complete(done.idCardNo, done.cardNo, done.stampTime, guid);
    }

    void debit()
    {
        asked = cardshare::UseAsked{};
        asked.optGuid = rc->GetGUID();
        asked.cardNo = kCardNo;
        asked.cardType = QStringLiteral("JK");
        asked.brokeRate = Money::parse(QStringLiteral("0.8"));
        asked.useMoney = Money::fromInt(1);
        asked.shownBalance = Money::fromInt(5000000000LL);
        asked.shownGift = Money::fromInt(20);
        asked.shownJiFen = Money::fromInt(10);
        asked.userCode = kCashier;
        const QString refused = rc->CardUse(kChip, kCardNo, asked.useMoney, asked.useGiftMoney, Money(), Money(),
                                            asked.shownBalance, asked.shownGift, asked.shownJiFen, asked.optGuid);
        if (!refused.isEmpty()) throw std::runtime_error(refused.toStdString());
        try {
            wait(); // ends once the service has CardOpt_Complete
        } catch (...) {
            service->stationWaiting.store(nullptr);
            throw;
        }
        service->stationWaiting.store(nullptr);
        if (!service->completed.tryAcquire(1, kWaitMs)) throw std::runtime_error("no CardOpt_Complete");
        lastGuid = asked.optGuid;
    }
};

std::unique_ptr<DebitVenue> current;

DebitVenue& venueFor(bool pg, int older)
{
    if (!current || current->pg != pg || current->older != older) {
        current.reset();
        current = std::make_unique<DebitVenue>(pg, older);
    }
    return *current;
}

void BM_ShareDebit(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        DebitVenue& v = venueFor(pg, int(state.range(0)));
        for (auto _ : state) {
            state.PauseTiming();
            v.restore();
            state.ResumeTiming();
            v.debit();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// A recorded statement as the floor runs it: the request's GUID and the
// row's ID put in where the recording had them.
struct FloorStatement {
    std::unique_ptr<BareStatement> bare;
    QVariantList params;
    int guidAt = -1, idAt = -1;
    bool control = false;
    QString sql;
};

QVariant bindable(const QVariant& p) { return p.typeId() == qMetaTypeId<Money>() ? QVariant(p.value<Money>().toDbText()) : p; }

void BM_ShareDebit_Floor(benchmark::State& state, bool pg)
{
    if (skipWithoutServer(state, pg)) return;
    try {
        DebitVenue& v = venueFor(pg, int(state.range(0)));
        v.restore();
        // One debit through the station, its statements recorded.
        QVector<QPair<QString, QVariantList>> recorded;
        v.conn->setStatementObserver([&](const QString& sql, const QVariantList& p) { recorded.push_back({sql, p}); });
        try {
            v.debit();
        } catch (...) {
            v.conn->setStatementObserver({});
            throw;
        }
        v.conn->setStatementObserver({});
        const QString recordedGuid = v.lastGuid;
        const qint64 recordedId =
            v.conn->scalar("SELECT ID FROM CardShare_Client_OptList WHERE OptGUID = ?", {recordedGuid}).toLongLong();
        const cardshare::ShareFrame use = v.service->lastFrame(QStringLiteral("CardUse"));
        const cardshare::ShareFrame complete = v.service->lastFrame(QStringLiteral("CardOpt_Complete"));
        const QString clientId = v.rc->clientIdentifier();

        std::vector<FloorStatement> statements;
        for (const auto& [sql, params] : recorded) {
            FloorStatement s;
            s.sql = sql;
            s.control = sql.startsWith(QLatin1String("BEGIN")) || sql.startsWith(QLatin1String("COMMIT"));
            if (!s.control) s.bare = std::make_unique<BareStatement>(*v.conn, sql);
            for (int i = 0; i < params.size(); ++i) {
                const QVariant p = bindable(params[i]);
                if (p.typeId() == QMetaType::QString && p.toString() == recordedGuid) s.guidAt = i;
                else if (sql.startsWith(QLatin1String("UPDATE")) && p.canConvert<qint64>()
                         && (p.typeId() == QMetaType::LongLong || p.typeId() == QMetaType::Int)
                         && p.toLongLong() == recordedId)
                    s.idAt = i;
                s.params << p;
            }
            statements.push_back(std::move(s));
        }
        // The floor stands on what the recording must hold: the GUID asked
        // first, the row found by it and stamped by its ID.
        const auto has = [&](auto pick) { return std::any_of(statements.begin(), statements.end(), pick); };
        if (statements.empty() || !statements.front().sql.contains(QLatin1String("NEWID"))
            || !has([](const FloorStatement& st) { return st.sql.contains(QLatin1String("WHERE OptGUID")) && st.guidAt >= 0; })
            || !has([](const FloorStatement& st) { return st.sql.startsWith(QLatin1String("UPDATE")) && st.idAt >= 0; }))
            throw std::runtime_error("the recorded debit is not the one the floor replays");

        // A bare connection of its own under the station's client identifier.
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), v.service->port());
        if (!s.waitForConnected(kWaitMs)) throw std::runtime_error("no connection");
        s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const QString hello = newGuid();
        s.write(cardshare::toGbk(cardshare::PackShareData(clientId, 0, QStringLiteral("ClientConnect"), hello,
                                                          QStringLiteral("ClientID::") + clientId,
                                                          QDateTime::currentDateTime())));
        cardshare::FrameStream greeting;
        std::optional<cardshare::ShareFrame> answer;
        while (!answer && s.waitForReadyRead(kWaitMs)) {
            greeting.append(s.readAll());
            answer = greeting.next(clientId);
        }
        if (!answer || answer->payload.startsWith(QLatin1String("Info::")))
            throw std::runtime_error("the floor's handshake failed");

        // The reply's length, learnt from one exchange decoded in full.
        auto frames = [&](const QString& guid) {
            const QDateTime at = QDateTime::currentDateTime();
            return QPair<QByteArray, QByteArray>(
                cardshare::toGbk(cardshare::PackShareData(clientId, use.number, use.command, guid, use.payload, at)),
                cardshare::toGbk(cardshare::PackShareData(clientId, complete.number, complete.command, guid,
                                                          complete.payload, at)));
        };
        qsizetype replyLength = 0;
        {
            v.restore();
            const QString guid = newGuid();
            s.write(frames(guid).first);
            cardshare::FrameStream in;
            std::optional<cardshare::ShareFrame> reply;
            QByteArray raw;
            while (!reply && s.waitForReadyRead(kWaitMs)) {
                const QByteArray got = s.readAll();
                raw += got;
                in.append(got);
                reply = in.next(clientId);
            }
            if (!reply || reply->identifier != guid || reply->payload.startsWith(QLatin1String("Info::")))
                throw std::runtime_error("the floor's debit was refused");
            replyLength = raw.size();
        }

        for (auto _ : state) {
            state.PauseTiming();
            v.restore();
            const QString guid = newGuid();
            const auto [request, done] = frames(guid);
            state.ResumeTiming();

            QVariant id;
            auto run = [&](FloorStatement& st) {
                if (st.control) {
                    bareExec(*v.conn, st.sql.startsWith(QLatin1String("BEGIN")) ? bareBegin(*v.conn)
                                                                                  : QStringLiteral("COMMIT"));
                    return QVariant();
                }
                QVariantList p = st.params;
                if (st.guidAt >= 0) p[st.guidAt] = guid;
                if (st.idAt >= 0) p[st.idAt] = id;
                const QVariant first = st.bare->run(p);
                if (st.idAt >= 0 && st.bare->query().numRowsAffected() != 1)
                    throw std::runtime_error("the floor's stamp changed no row");
                return first;
            };
            // The GUID and the server's time are asked as the station asks
            // them; the request goes out between the two, as it does there.
            size_t next = 0;
            run(statements[next++]);
            s.write(request);
            s.flush();
            QByteArray reply;
            while (reply.size() < replyLength && s.waitForReadyRead(kWaitMs)) reply += s.readAll();
            if (reply.size() != replyLength) throw std::runtime_error("the floor's reply is not whole");
            for (; next < statements.size(); ++next) {
                const QVariant first = run(statements[next]);
                if (statements[next].sql.contains(QLatin1String("WHERE OptGUID"))) id = first;
            }
            if (id.isNull()) throw std::runtime_error("the floor found no row");
            s.write(done);
            s.flush();
            if (!v.service->completed.tryAcquire(1, kWaitMs)) throw std::runtime_error("no CardOpt_Complete");
        }
        state.counters["statements"] = double(statements.size());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

const bool registered =
    (registerEnginePairs("BM_ShareDebit", BM_ShareDebit, BM_ShareDebit_Floor, {1000, 100000}), true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] { current.reset(); });
}
