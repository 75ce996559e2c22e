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
#include "CommitRelay.h"
#include "TestDb.h"
#include "platform/db/Database.h"
#include "LoadedWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSqlDriver>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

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

QTEST_GUILESS_MAIN(TestAnswerWatch)
#include "tst_answerwatch.moc"
