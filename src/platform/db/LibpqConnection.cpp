#include "platform/db/LibpqConnection.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"

#include <QMutex>
#include <QSet>
#include <QtDebug>
#include <utility>

#include <QStringList>
#include <iterator>

namespace db {

std::vector<std::pair<QByteArray, QByteArray>> SessionParameters()
{
    using L = LinkLimits;
    return {
        {"connect_timeout", QByteArray::number(L::connectSeconds)},
        {"keepalives", "1"},
        {"keepalives_idle", QByteArray::number(L::keepaliveIdleSeconds)},
        {"keepalives_interval", QByteArray::number(L::keepaliveIntervalSeconds)},
        {"keepalives_count", QByteArray::number(L::keepaliveCount)},
        {"tcp_user_timeout", QByteArray::number(L::userTimeoutMs)},
    };
}

std::vector<std::pair<QByteArray, QByteArray>> ServerSettings()
{
    using L = LinkLimits;
    return {
        {"client_min_messages", "warning"},
        {"tcp_keepalives_idle", QByteArray::number(L::keepaliveIdleSeconds)},
        {"tcp_keepalives_interval", QByteArray::number(L::keepaliveIntervalSeconds)},
        {"tcp_keepalives_count", QByteArray::number(L::keepaliveCount)},
        {"tcp_user_timeout", QByteArray::number(L::userTimeoutMs)},
        {"client_connection_check_interval", QByteArray::number(L::clientCheckSeconds) + "s"},
        {"idle_in_transaction_session_timeout", QByteArray::number(L::idleInTransactionSeconds) + "s"},
    };
}

namespace {

struct Refusals {
    QMutex mutex;
    QSet<QByteArray> noted;
    QStringList untaken;
};

Refusals& refusals()
{
    static Refusals r;
    return r;
}

QString setText(const QByteArray& name, const QByteArray& value)
{
    // The program's own names and values: nothing typed, nothing to bind,
    // and a plain SET is what any server that takes the setting takes.
    return QStringLiteral("SET %1 = '%2'").arg(QString::fromLatin1(name), QString::fromLatin1(value));
}

} // namespace

void ApplyServerSettings(Database& db)
{
    // Each alone: a message of several statements that fails after its first
    // is told by the driver as a success (it reads the first result only),
    // while the server has undone them all.
    for (const auto& [name, value] : ServerSettings()) {
        try {
            db.exec(setText(name, value));
        } catch (const DbError& e) {
            if (e.lostConnection()) throw;
            Refusals& r = refusals();
            const QMutexLocker lock(&r.mutex);
            if (r.noted.contains(name)) continue;
            r.noted.insert(name);
            const QString said = QStringLiteral("数据库服务器不接受会话设置 %1 = %2：%3")
                                     .arg(QString::fromLatin1(name), QString::fromLatin1(value), e.reason().simplified());
            r.untaken << said;
            qWarning().noquote() << "the database server refused the session setting" << name + " = " + value
                                 << "(" + e.reason().simplified() + ") - the session goes on without it";
        }
    }
}

QStringList TakeRefusedServerSettings()
{
    Refusals& r = refusals();
    const QMutexLocker lock(&r.mutex);
    return std::exchange(r.untaken, {});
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
