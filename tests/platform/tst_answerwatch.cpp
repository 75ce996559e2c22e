// What the answer watch and a connection's end switch shut down is always
// that connection's own socket. libpq closes its socket itself as it reads
// the end of the stream (here the server terminates the session) while the
// watch is still armed, and the number passes to the next connection made;
// a deadline or an end landing then must leave that one alone. The moment is
// made to last: the watch stays armed while the connection's prepared
// statements are freed, each refused at once after the first met the end of
// the stream, and the connection's thread is held at the first refusal until
// another connection took the number and the end or the deadline landed.
// Nothing the watch held of a connection stays open after it.
//
// An opening its end switch ended ends its own connection alone, whatever
// the way to the server: openings ended at random moments beside threads
// that open connections and run statements without pause, and one waiting
// for a server that never answers, beside another connection made to it.
//
// An address that takes the connection and then says nothing is given up at
// connect_timeout for the next one, as libpq's own opening gives it up.
#include "CommitRelay.h"
#include "TestDb.h"
#include "platform/db/Database.h"
#include "platform/db/NextAddress.h"
#include "LoadedWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

int socketOf(db::Database& d)
{
    const QVariant h = d.handle().driver()->handle();
    return PQsocket(*static_cast<PGconn* const*>(h.constData()));
}

// Waits, spinning, until descriptor `fd` is closed, then makes a connection
// to `server` on that same number, as a connection opened at that moment
// takes it: `fd`, or -1 when it was not closed within `limit` or another
// took the number first.
int takeOnceClosed(int fd, const db::ConnectionInfo& server, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        if (deadline.hasExpired()) return -1;
    const int made = CommitRelay::connectServer(server);
    if (made < 0 || made == fd) return made;
    const int moved = ::fcntl(made, F_DUPFD_CLOEXEC, fd);
    ::close(made);
    if (moved == fd) return fd;
    if (moved >= 0) ::close(moved);
    return -1;
}

// The process's open descriptors.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Whether the connection on `fd` was shut down on this side.
bool cut(int fd)
{
    pollfd p{fd, POLLOUT | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// A server that takes connections into its queue and never answers, on a
// Unix socket in a folder of its own or on `address` (a loopback address),
// at `port` (any free one over TCP where 0; 5432 on a Unix socket).
class SilentServer {
public:
    explicit SilentServer(bool tcp, quint16 port = 0, const char* address = "127.0.0.1")
    {
        if (tcp) {
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            socklen_t len = sizeof a;
            if (fd_ >= 0 && ::inet_pton(AF_INET, address, &a.sin_addr) == 1
                && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0
                && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
                info_.dataSource = QStringLiteral("%1:%2").arg(QLatin1String(address)).arg(ntohs(a.sin_port));
        } else {
            if (port == 0) port = 5432;
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral(".s.PGSQL.%1").arg(port)));
            if (fd_ >= 0 && dir_.isValid() && path.size() < qsizetype(sizeof a.sun_path)) {
                std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
                if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0)
                    info_.dataSource = dir_.path() + QStringLiteral(":%1").arg(port);
            }
        }
        info_.database = info_.user = QStringLiteral("postgres");
    }
    ~SilentServer()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // Its data source is empty where it could not be made.
    const db::ConnectionInfo& info() const { return info_; }
    // Whether a connection waits in its queue.
    bool waiting() const
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    // A connection of another's to it, made now.
    int connectBeside() const
    {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
        const int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    QTemporaryDir dir_;
    int fd_ = -1;
    db::ConnectionInfo info_;
};

// Holds the connection's thread at the driver's first refusal to free a
// statement, until released; keeps those refusals, and the watch's word at
// a deadline, out of the output.
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id held;
    bool armed = false;
    bool released = false;
    bool watchSpoke = false;
    bool wasHeld = false;
    QtMessageHandler before = nullptr;

    static Hold& the()
    {
        static Hold h;
        return h;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        Hold& h = the();
        if (text.startsWith(QLatin1String("Unable to free statement"))) {
            std::unique_lock lock(h.mutex);
            if (h.armed && std::this_thread::get_id() == h.held) {
                h.armed = false;
                h.wasHeld = true;
                h.changed.notify_all();
                h.changed.wait_for(lock, 30s, [&h] { return h.released; });
            }
            return;
        }
        if (text.startsWith(QLatin1String("no answer from the database server"))) {
            const std::lock_guard lock(h.mutex);
            h.watchSpoke = true;
            h.changed.notify_all();
            return;
        }
        h.before(type, context, text);
    }
    void arm()
    {
        const std::lock_guard lock(mutex);
        held = std::this_thread::get_id();
        armed = true;
        released = watchSpoke = wasHeld = false;
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Until the watch said its deadline passed (or `limit`).
    void waitForTheWatch(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [this] { return watchSpoke; });
    }
};

} // namespace

class TestAnswerWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Hold::the().before = qInstallMessageHandler(&Hold::handle); }
    void cleanupTestCase() { qInstallMessageHandler(Hold::the().before); }
    void otherConnectionNeverCut_data();
    void otherConnectionNeverCut();
    void endedOpeningsLeaveOthers_data() { waysToTheServer(); }
    void endedOpeningsLeaveOthers();
    void endedOpeningEndsItsOwnAlone_data() { waysToTheServer(); }
    void endedOpeningEndsItsOwnAlone();
    void silentFirstAddress_data() { waysToTheServer(); }
    void silentFirstAddress();
    void addressesAfter_data();
    void addressesAfter();

private:
    static void waysToTheServer()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("Unix socket") << false;
        QTest::newRow("TCP") << true;
    }
};

void TestAnswerWatch::otherConnectionNeverCut_data()
{
    QTest::addColumn<bool>("ended"); // by its end switch, else by its answer limit
    QTest::newRow("an end") << true;
    QTest::newRow("a deadline") << false;
}

void TestAnswerWatch::otherConnectionNeverCut()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no socket");
    QFETCH(bool, ended);
    TestDb t(QStringLiteral("pg"));
    const db::ConnectionInfo server = CommitRelay::testServer();
    Hold& hold = Hold::the();
    int raced = 0;
    // After the first round, whose connection may leave what lives for the
    // process (the driver loaded).
    int descriptors = -1;
    const QDeadlineTimer time(120s);
    for (int round = 0; round < 3 && !time.hasExpired(); ++round) {
        db::EndSwitch end;
        auto conn = db::Database::open(t.info(), db::Database::Login::ToTry, ended ? &end : nullptr);
        // Kept prepared, and freed one by one under one watch when they go.
        for (int i = 0; i < 200; ++i) conn->scalar(QStringLiteral("SELECT %1").arg(i));
        const int fd = socketOf(*conn);
        QVERIFY(fd >= 0);
        QVERIFY(t.db().scalar(QStringLiteral("SELECT pg_terminate_backend(CAST(? AS INTEGER), 10000)"), {conn->sessionId()})
                    .toBool());

        int other = -1;
        std::thread taker([&] {
            other = takeOnceClosed(fd, server, 30s);
            if (other >= 0 && ended) {
                end.endNow();
                // The watch acts at once on an end; a cut shows within this.
                const QDeadlineTimer shown(1s);
                while (!cut(other) && !shown.hasExpired()) std::this_thread::sleep_for(5ms);
            }
            if (other >= 0 && !ended) hold.waitForTheWatch(30s);
            hold.release();
        });
        hold.arm();
        if (ended) {
            // Its statements are freed, then it is opened again: ended, that fails.
            try {
                conn->reopen();
            } catch (const db::DbError&) {
            }
        } else {
            // Well after the number was taken.
            conn->setAnswerLimit(300ms);
            conn.reset();
        }
        taker.join();
        conn.reset();
        if (other < 0) continue;
        if (hold.wasHeld) ++raced;
        const bool wasCut = cut(other);
        ::close(other);
        QVERIFY2(!wasCut, qPrintable(QStringLiteral("round %1: the connection that took the number was cut").arg(round)));
        // Nothing the watch held of the connection stays open.
        if (descriptors < 0) descriptors = openDescriptors();
        else QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), descriptors, kLoadedWaitMs);
    }
    QVERIFY2(raced > 0, "no other connection took the number while the watch was armed: the race was never run");
}

// Openings ended at random moments, 0 to 6 ms in, as the station's end
// ends the key purge's, beside threads that open connections and run
// statements without pause: none of theirs fails, and nothing of the ended
// openings stays open.
void TestAnswerWatch::endedOpeningsLeaveOthers()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no socket");
    QFETCH(bool, tcp);
    TestDb t(QStringLiteral("pg"));
    // TCP through a relay to the test server's socket (it listens on none).
    std::optional<CommitRelay> relay;
    if (tcp) relay.emplace(CommitRelay::testServer());
    const db::ConnectionInfo info = relay ? relay->through(t.info()) : t.info();
    // The driver was loaded for the test's own connection.
    const int descriptors = openDescriptors();

    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    QMutex mutex;
    QStringList failed;
    std::vector<std::thread> beside;
    for (int i = 0; i < 4; ++i)
        beside.emplace_back([&] {
            while (!stop) {
                try {
                    const auto conn = db::Database::open(info);
                    conn->scalar(QStringLiteral("SELECT 1"));
                    conn->exec(QStringLiteral("SET application_name = 'beside'"));
                    ++opened;
                } catch (const db::DbError& e) {
                    const QMutexLocker lock(&mutex);
                    failed << e.reason().simplified();
                }
            }
        });
    const int openings = 300;
    for (int i = 0; i < openings; ++i) {
        db::EndSwitch end;
        std::thread opening([&] {
            try {
                db::Database::open(info, db::Database::Login::LetIn, &end)->scalar(QStringLiteral("SELECT 1"));
            } catch (const db::DbError&) {
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(6001)));
        end.endNow();
        opening.join();
    }
    stop = true;
    for (std::thread& b : beside) b.join();
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 connections beside the ended openings failed: %3")
                                              .arg(failed.size())
                                              .arg(failed.size() + opened)
                                              .arg(failed.value(0))));
    QVERIFY(opened > 0);
    // The relay lets go of its sides of the connections on its own threads.
    QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), descriptors, kLoadedWaitMs);
}

// An opening waits for a server that never answers, and another
// connection to that server is made beside it; the opening is ended. It
// ends then, not at its connect timeout, and the other connection is left
// as it was.
void TestAnswerWatch::endedOpeningEndsItsOwnAlone()
{
    QFETCH(bool, tcp);
    const SilentServer server(tcp);
    QVERIFY(!server.info().dataSource.isEmpty());
    db::EndSwitch end;
    std::optional<db::DbError> failure;
    std::thread opening([&] {
        try {
            db::Database::open(server.info(), db::Database::Login::LetIn, &end);
        } catch (const db::DbError& e) {
            failure = e;
        }
    });
    const auto joined = qScopeGuard([&] {
        end.endNow();
        if (opening.joinable()) opening.join();
    });
    QTRY_VERIFY_WITH_TIMEOUT(server.waiting(), kLoadedWaitMs);
    const int other = server.connectBeside();
    QVERIFY(other >= 0);
    end.endNow();
    opening.join();
    const bool otherCut = cut(other);
    ::close(other);
    QVERIFY(failure);
    QVERIFY2(!failure->reason().contains(QLatin1String("timeout expired")), qPrintable(failure->reason()));
    QVERIFY(!otherCut);
}

// A host list whose first address takes the connection into its queue and
// never answers (a hung server, a forwarder whose far side is gone): the
// login and the driver's opening each give it up at connect_timeout and go
// on to the second, the test server, as libpq's own opening does.
void TestAnswerWatch::silentFirstAddress()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: the second address is its server");
    QFETCH(bool, tcp);
    TestDb t(QStringLiteral("pg"));
    // TCP through a relay to the test server's socket (it listens on none),
    // the silent server on another loopback address at the relay's port: a
    // host list has one port for all.
    std::optional<CommitRelay> relay;
    if (tcp) relay.emplace(CommitRelay::testServer());
    const db::ConnectionInfo good = relay ? relay->through(t.info()) : t.info();
    const SilentServer silent(tcp, quint16(good.port()), "127.0.0.2");
    QVERIFY(!silent.info().dataSource.isEmpty());
    db::ConnectionInfo info = good;
    info.dataSource = QStringLiteral("%1,%2:%3").arg(silent.info().host(), good.host()).arg(good.port());

    std::unique_ptr<db::Database> conn;
    try {
        conn = db::Database::open(info);
    } catch (const db::DbError& e) {
        QFAIL(qPrintable(QStringLiteral("not opened through the second address: ") + e.reason()));
    }
    QVERIFY2(silent.waiting(), "the silent address was never tried");
    QCOMPARE(conn->scalar(QStringLiteral("SELECT 1")).toInt(), 1);
}

// Where an opening goes on once the address it tried gave no answer: the
// host's next addresses (a name may resolve to several), then the list's
// next hosts, and where standbys are preferred the hosts before it again
// (libpq tries every host a second time for any server). Entries are
// "host|hostaddr|port".
void TestAnswerWatch::addressesAfter_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("tried");
    QTest::addColumn<QStringList>("addresses"); // what the host's name resolves to
    QTest::addColumn<bool>("preferStandby");
    QTest::addColumn<QStringList>("after");
    const QStringList three{"a||", "b||5433", "/run/pg||"};
    QTest::newRow("the next host") << three << 0 << QString("10.0.0.1") << QStringList{"10.0.0.1"} << false
                                   << QStringList{"b||5433", "/run/pg||"};
    QTest::newRow("the last host") << three << 2 << QString("") << QStringList{} << false << QStringList{};
    QTest::newRow("the name's next addresses first")
        << three << 1 << QString("10.0.0.2") << QStringList{"10.0.0.1", "10.0.0.2", "::1", "10.0.0.3"} << false
        << QStringList{"b|::1|5433", "b|10.0.0.3|5433", "/run/pg||"};
    QTest::newRow("the name's last address") << three << 1 << QString("10.0.0.3") << QStringList{"10.0.0.2", "10.0.0.3"} << false
                                             << QStringList{"/run/pg||"};
    QTest::newRow("an address the name no longer resolves to")
        << three << 1 << QString("10.0.0.9") << QStringList{"10.0.0.1", "10.0.0.2"} << false << QStringList{"/run/pg||"};
    QTest::newRow("a hostaddr list") << QStringList{"a|10.0.0.1|", "b|10.0.0.2|"} << 0 << QString("10.0.0.1") << QStringList{}
                                     << false << QStringList{"b|10.0.0.2|"};
    QTest::newRow("standbys preferred") << three << 1 << QString("10.0.0.2") << QStringList{"10.0.0.2"} << true
                                        << QStringList{"/run/pg||", "a||"};
}

void TestAnswerWatch::addressesAfter()
{
    QFETCH(QStringList, entries);
    QFETCH(int, at);
    QFETCH(QString, tried);
    QFETCH(QStringList, addresses);
    QFETCH(bool, preferStandby);
    QFETCH(QStringList, after);
    std::vector<db::HostEntry> given;
    for (const QString& e : entries) {
        const QStringList f = e.split(u'|');
        given.push_back({f.at(0).toUtf8(), f.at(1).toUtf8(), f.at(2).toUtf8()});
    }
    QList<QByteArray> resolved;
    for (const QString& a : addresses) resolved << a.toUtf8();
    QStringList got;
    for (const db::HostEntry& e : db::EntriesAfter(given, std::size_t(at), tried.toUtf8(), resolved, preferStandby))
        got << QString::fromUtf8(e.host + '|' + e.hostaddr + '|' + e.port);
    QCOMPARE(got, after);
}

QTEST_GUILESS_MAIN(TestAnswerWatch)
#include "tst_answerwatch.moc"
