#include "platform/db/LibpqConnection.h"

#include <QStringList>
#include <iterator>

namespace db {

std::vector<std::pair<QByteArray, QByteArray>> SessionParameters()
{
    using L = LinkLimits;
    const QByteArray userTimeout = QByteArray::number(L::userTimeoutMs);
    const QByteArray idle = QByteArray::number(L::keepaliveIdleSeconds);
    const QByteArray interval = QByteArray::number(L::keepaliveIntervalSeconds);
    const QByteArray count = QByteArray::number(L::keepaliveCount);
    // The server's side: the same limits on its socket of this session (a
    // Unix socket ignores them), and its end of a transaction left silent.
    // The server's notices ("… already exists, skipping") stay out of the
    // program's output; warnings and errors still come.
    const QByteArray serverSide = "-c client_min_messages=warning"
                                  " -c tcp_keepalives_idle=" + idle
        + " -c tcp_keepalives_interval=" + interval + " -c tcp_keepalives_count=" + count
        + " -c tcp_user_timeout=" + userTimeout
        + " -c client_connection_check_interval=" + QByteArray::number(L::clientCheckSeconds) + "s"
        + " -c idle_in_transaction_session_timeout=" + QByteArray::number(L::idleInTransactionSeconds) + "s";
    return {
        {"connect_timeout", QByteArray::number(L::connectSeconds)},
        {"keepalives", "1"},
        {"keepalives_idle", idle},
        {"keepalives_interval", interval},
        {"keepalives_count", count},
        {"tcp_user_timeout", userTimeout},
        {"options", serverSide},
    };
}

QString DriverConnectOptions()
{
    // The driver joins these, ';' turned into a blank, into a libpq
    // conninfo string: a value with blanks is quoted as libpq reads it. None
    // holds a quote, a backslash or a ';'.
    QStringList parts;
    for (const auto& [key, value] : SessionParameters()) {
        const QString v = QString::fromUtf8(value);
        parts << QString::fromLatin1(key) + u'=' + (v.contains(u' ') ? u'\'' + v + u'\'' : v);
    }
    return parts.join(u';');
}

PGconn* StartLibpqConnection(const ConnectionInfo& info)
{
    // The fields as the database driver passes them to libpq.
    const QByteArray values[] = {info.host().toUtf8(), QByteArray::number(info.port()), info.database.toUtf8(),
                                 info.user.toUtf8(), info.password.toUtf8()};
    const char* names[] = {"host", "port", "dbname", "user", "password"};
    const auto session = SessionParameters();
    std::vector<const char*> keys, given;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (values[i].isEmpty()) continue;
        keys.push_back(names[i]);
        given.push_back(values[i].constData());
    }
    // The same session as the driver's, so that the two behave alike.
    for (const auto& [key, value] : session) {
        keys.push_back(key.constData());
        given.push_back(value.constData());
    }
    keys.push_back(nullptr);
    given.push_back(nullptr);
    return PQconnectStartParams(keys.data(), given.data(), 0);
}

} // namespace db
