#include "platform/db/LoginTry.h"
#include "platform/db/LibpqConnection.h"
#include "platform/db/NextAddress.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStringList>
#include <cerrno>
#include <poll.h>

namespace db {

const QString LostConnectionReason = QStringLiteral("与数据库服务器的连接已断开");

namespace {

// SQLSTATEs of a login the server refused, as opposed to a server that is
// away: a wrong password (28P01), a role that may not log in, is not there
// or has no pg_hba.conf line (28000), a database that is not there (3D000)
// or that the role may not connect to (42501). Each stays until an
// administrator acts; a server starting up, shutting down or full (57P03,
// 53300, …) passes by itself and is told as a lost connection.
bool refusedLoginState(const QString& code)
{
    return code == QLatin1StringView("28P01") || code == QLatin1StringView("28000")
        || code == QLatin1StringView("3D000") || code == QLatin1StringView("42501");
}

} // namespace

std::optional<DbError> tryLogin(const ConnectionInfo& info, const std::atomic<bool>* cancelled)
{
    PGconn* conn = StartLibpqConnection(info);
    if (!conn) return DbError::engineFailure(LostConnectionReason, {}, {}, true);
    // "FATAL:  28P01: password authentication failed …": the state in the text.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    AddressWalk walk(conn);
    QByteArray address;
    QDeadlineTimer deadline;
    bool timedOut = false;
    for (PostgresPollingStatusType st = PGRES_POLLING_WRITING;
         st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED && PQstatus(conn) != CONNECTION_BAD;) {
        walk.follow(conn);
        // Each address has the driver's connect_timeout, as libpq gives it.
        if (QByteArray now = AddressTried(conn); now != address) {
            address = std::move(now);
            deadline.setRemainingTime(std::chrono::seconds(LinkLimits::connectSeconds));
        }
        pollfd p{PQsocket(conn), short(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (p.fd < 0) break;
        // In slices, so that a try no one waits for any more ends soon.
        const int ready = ::poll(&p, 1, int(qBound(qint64(0), deadline.remainingTime(), qint64(100))));
        if (ready < 0 && errno == EINTR) continue;
        const bool ended = cancelled && cancelled->load();
        if (ready == 0 && !deadline.hasExpired() && !ended) continue;
        if (ready == 0 && !ended) {
            // Given up at connect_timeout: the next address, as libpq goes
            // on to it (AddressWalk), or none left.
            if (PGconn* next = walk.startAfter(conn)) {
                PQfinish(conn);
                conn = next;
                PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
                address.clear();
                st = PGRES_POLLING_WRITING;
                continue;
            }
        }
        if (ready == 0) timedOut = true;
        if (ready <= 0) break;
        st = PQconnectPoll(conn);
    }
    const bool in = !timedOut && PQstatus(conn) == CONNECTION_OK;
    // The server asked for a password and there was none to give.
    const bool noPassword = !in && PQconnectionNeedsPassword(conn);
    QStringList lines = QString::fromUtf8(PQerrorMessage(conn)).split(u'\n', Qt::SkipEmptyParts);
    PQfinish(conn);
    if (in) return std::nullopt;
    // Where in the server's sources it was said is no one's business here.
    lines.removeIf([](const QString& l) { return l.startsWith(QLatin1StringView("LOCATION:")); });
    QString text = timedOut ? QStringLiteral("timeout expired") : lines.join(u'\n').trimmed();
    QString code;
    static const QRegularExpression state(QStringLiteral(":  ([0-9A-Z]{5}): "));
    for (const QRegularExpressionMatch& m : state.globalMatch(text)) code = m.captured(1);
    if (noPassword || refusedLoginState(code)) return DbError::refusedLogin(text, code);
    return DbError::engineFailure(text.isEmpty() ? LostConnectionReason : text, {}, code, true);
}

Database::LoginTry::LoginTry(const ConnectionInfo& info, bool askAfresh)
    : thread_([this, info, askAfresh] { run(info, askAfresh); })
{
}

Database::LoginTry::~LoginTry()
{
    cancelled_ = true;
    thread_.join();
}

bool Database::LoginTry::waitFor(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return done_; });
}

void Database::LoginTry::run(const ConnectionInfo& info, bool askAfresh)
{
    std::optional<ConnectionInfo> fresh;
    if (askAfresh) fresh = freshDetails(info);
    std::optional<DbError> failure = tryLogin(fresh ? *fresh : info, &cancelled_);
    {
        const std::lock_guard lock(mutex_);
        fresh_ = std::move(fresh);
        failure_ = std::move(failure);
        done_ = true;
    }
    ended_.notify_all();
}

} // namespace db
