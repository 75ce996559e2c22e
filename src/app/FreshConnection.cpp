#include "app/FreshConnection.h"

#include "core/LoginState.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>
#include <QtDebug>

std::optional<handshake::Reply> AskConfigServer(const QString& host, quint16 port, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) return std::nullopt;
    handshake::Exchange exchange;
    socket.write(exchange.hello());
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return std::nullopt;
    // The reply may come in pieces: it is whole once the server closes, or
    // once nothing more came for the quiet moment. It must come within the
    // wait; its quiet moment may end after it (a reply whole just before the
    // end is taken), but a byte after the end shows it was still coming.
    for (;;) {
        if (!exchange.received() && deadline.hasExpired()) return std::nullopt;
        const int wait = exchange.received() ? handshake::QuietMs : int(deadline.remainingTime());
        if (socket.waitForReadyRead(wait)) {
            if (deadline.hasExpired() || !exchange.take(socket.readAll())) return std::nullopt;
            continue;
        }
        if (socket.state() != QAbstractSocket::ConnectedState) {
            const QByteArray rest = socket.readAll();
            if (!rest.isEmpty() && deadline.hasExpired()) return std::nullopt;
            exchange.take(rest);
            break;
        }
        if (exchange.received()) break;
        // The deadline passed before any reply.
        return std::nullopt;
    }
    const handshake::Reply reply = exchange.finish();
    if (reply.state == handshake::Reply::Accepted) return reply;
    return std::nullopt;
}

void AskConfigServerAfterRefusal(const QString& host, const QString& port)
{
    bool ok = false;
    const int number = port.trimmed().toInt(&ok);
    if (!ok || number < 1 || number > 65535 || host.trimmed().isEmpty()) {
        db::setFreshConnectionSource({});
        return;
    }
    db::setFreshConnectionSource(
        [host = host.trimmed(), number](const db::ConnectionInfo& refused) -> std::optional<db::ConnectionInfo> {
            const std::optional<handshake::Reply> reply = AskConfigServer(host, quint16(number));
            if (!reply) {
                qWarning().noquote() << "the configuration server" << host + u':' + QString::number(number)
                                     << "did not answer: the database login is tried again as it was";
                return std::nullopt;
            }
            // Only for the venue's database as the station knows it: the
            // user and password the server hands out now.
            const db::ConnectionInfo served = reply->connection();
            if (served.engine() != refused.engine() || served.dataSource != refused.dataSource
                || served.database != refused.database)
                return std::nullopt;
            // Asked off the windows' thread (a try to log in again runs on a
            // thread of its own): the texts are kept there, where they are read.
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app,
                    [conn = reply->connString(), report = reply->reportConnect()] {
                        ConnString = conn;
                        ReportConnect = report;
                    },
                    QThread::currentThread() == app->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
            }
            db::ConnectionInfo fresh = refused;
            fresh.user = served.user;
            fresh.password = served.password;
            return fresh;
        });
}
