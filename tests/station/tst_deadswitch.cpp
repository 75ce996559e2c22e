// The station's main window, its timers running on a real event loop, over
// a link that dies as a dead switch or a hung forwarder kills it. A timer
// on the window's thread notes how late it fires: from the moment the
// outage box is shown the window must answer within the second all through
// the outage, however long each try to log in again waits for the server,
// and work again soon after the link's return.
//   - The dead switch: the server's packets are dropped (its answers, its
//     acknowledgements, a new connection's SYN-ACK), in a private network
//     namespace of this process (root only; elsewhere it skips, saying why,
//     and under CI fails).
//     The outage box within 20 s of the cut, working again within 30 s of
//     the return.
//   - The path gone silent: a relay keeps both ends connected and relays
//     nothing, so no keepalive trips; the statement under way ends at the
//     connection's answer limit, and the box comes then.
// The cashier types a tag every second meanwhile; each command is answered.
#include "AsACashier.h"
#include "CommitRelay.h"
#include "DeadLink.h"
#include "LoginDriver.h"
#include "OwnNamespace.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "StationDriver.h"
#include "TestDb.h"
#include "app/Migrations.h"
#include "app/SavedServer.h"
#include "ConfigServer.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/MainTimers.h"
#include "mainwin/windows/frmPaySelect.h"
#include "platform/db/Database.h"
#include "platform/db/LibpqConnection.h"
#include "settlement/windows/SettleCommand.h"

#include <QApplication>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using namespace deadlink;

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Every box answered as the cashier answers it at once, each noted with
// the moment it came.
class TimedBoxes : public ScriptedBoxes {
public:
    box::Reply present(const box::Request& request) override
    {
        shownAt << Clock::now();
        ScriptedBoxes::present(request);
        box::Reply reply;
        reply.answer = request.kind == box::Request::Plain ? request.answers().first() : box::vbOK;
        return reply;
    }
    // The first box told of a lost connection after `from`, if any.
    std::optional<Clock::time_point> outageToldAfter(Clock::time_point from) const
    {
        for (int i = 0; i < shown().size(); ++i)
            if (shownAt.at(i) >= from && shown().at(i).text.contains(QStringLiteral("连接断开"))) return shownAt.at(i);
        return std::nullopt;
    }
    QList<Clock::time_point> shownAt;
};

// A timer of the window's thread, every 50 ms: how late it fired, at most,
// since measuring() was called.
class LatenessProbe : public QObject {
public:
    LatenessProbe()
    {
        timer_.setInterval(50);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const auto now = Clock::now();
            if (measuring_) worst_ = std::max(worst_, secondsBetween(last_, now) - 0.05);
            last_ = now;
        });
        last_ = Clock::now();
        timer_.start();
    }
    void measure()
    {
        measuring_ = true;
        worst_ = 0;
        last_ = Clock::now();
    }
    double worst() const { return worst_; }

private:
    QTimer timer_;
    bool measuring_ = false;
    double worst_ = 0;
    Clock::time_point last_;
};

// The station as a cashier has it: the main window with its timers running,
// on a venue whose shared connection is `station`.
struct Station {
    std::unique_ptr<frmPaySelect> window;
    QTimer typing;

    explicit Station()
    {
        if (!MergeCurrency(db::AdoConn())) qFatal("currency merge failed");
        LoadSystemSet();
        settlement::RegisterSettleCommand();
        window = openMainWindow();
        window->show();
        window->timers().start();
        window->timers().StartReadHandCard();
        // The cashier types a tag and Enter every second.
        typing.setInterval(1000);
        QObject::connect(&typing, &QTimer::timeout, window.get(), [this] {
            window->Text1->setFocus();
            QTest::keyClicks(window->Text1, TestVenue::HandTag);
            QTest::keyClick(window->Text1, Qt::Key_Return);
        });
        typing.start();
    }
    // Whether the station's database works now: false while the connection
    // is still away.
    static bool works()
    {
        try {
            return db::AdoConn().scalar(QStringLiteral("SELECT COUNT(*) FROM HandKeys")).isValid();
        } catch (const db::DbError& e) {
            if (!stillAway(e)) throw;
            return false;
        }
    }
};

// Runs the event loop until `done` or `limit`; whether done.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class TestDeadSwitch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pathGoesSilent();
    void deadSwitch();
    void loginWindowOverDeadLink();

private:
    QTemporaryDir settingsDir_;
    // The window's own short wait for a login, as the program has it.
    const StationsHold hold_;
};

void TestDeadSwitch::initTestCase()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    if (!TestDb::engines().contains(QStringLiteral("pg"))) QSKIP("runs in the PostgreSQL pass (CASHIER_TEST_PG)");
}

void TestDeadSwitch::pathGoesSilent()
{
    CommitRelay relay(CommitRelay::testServer());
    TestDb t(QStringLiteral("pg"));
    PricedVenue v(t.share());
    relay.share(t.info());
    // A limit of the test's own, well short of the program's, so the test
    // is not long; the mechanism is the same.
    constexpr auto limit = 8s;
    db::AdoConn().setAnswerLimit(limit);
    TimedBoxes boxes;
    Station station;
    LatenessProbe probe;
    // The window settles in: its first ticks and the card request made.
    runUntil([] { return false; }, 2s);
    boxes.clear();
    boxes.shownAt.clear();

    const auto silent = Clock::now();
    relay.goSilent();
    std::optional<Clock::time_point> told;
    QVERIFY2(runUntil([&] { return (told = boxes.outageToldAfter(silent)).has_value(); }, 40s),
             "no outage box over a silent path");
    const double toBox = secondsBetween(silent, *told);
    QVERIFY2(toBox >= 7.5 && toBox < std::chrono::duration<double>(limit).count() + 5,
             qPrintable(QStringLiteral("outage box %1 s after the path went silent").arg(toBox)));
    // The outage goes on while the tries to log in again wait for answers
    // that never come.
    probe.measure();
    runUntil([] { return false; }, 20s);
    relay.speakAgain();
    const auto spoke = Clock::now();
    QVERIFY2(runUntil(&Station::works, 40s), "the station never worked again after the path came back");
    const double back = secondsBetween(spoke, Clock::now());
    QVERIFY2(probe.worst() < 1.0, qPrintable(QStringLiteral("the window was held %1 s").arg(probe.worst())));
    QVERIFY2(back < 30, qPrintable(QStringLiteral("working again %1 s after the path came back").arg(back)));
    qInfo("silent path: outage box after %.1f s, window held at most %.2f s, working again %.1f s after the return",
          toBox, probe.worst(), back);
}

void TestDeadSwitch::deadSwitch()
{
    if (!unavailable().isEmpty()) SKIP_WITHOUT_NAMESPACE(unavailable());
    LinkServer server;
    const QString failed = server.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // The venue's database is made through the server's socket, and the
    // station's connection goes over the link.
    db::Database::open(db::ConnectionInfo::fromConninfo(server.socketConninfo()))
        ->exec(QStringLiteral("CREATE DATABASE venue"));
    db::ConnectionInfo overLink = LinkServer::overLink();
    overLink.database = QStringLiteral("venue");
    PricedVenue v(db::setAdoConn(db::Database::open(overLink)));
    const auto closeShared = qScopeGuard([] { db::closeAdoConn(); });
    TimedBoxes boxes;
    Station station;
    LatenessProbe probe;
    // The window settles in: its first ticks and the card request made.
    runUntil([] { return false; }, 2s);
    boxes.clear();
    boxes.shownAt.clear();

    const Watchdog watchdog(300s, "the dead switch test was still running after five minutes", [&] {
        std::system(kMend);
        server.stop();
    });
    QCOMPARE(std::system(kCut), 0);
    const auto cut = Clock::now();
    std::optional<Clock::time_point> told;
    QVERIFY2(runUntil([&] { return (told = boxes.outageToldAfter(cut)).has_value(); }, 60s),
             "no outage box over a dead link");
    const double toBox = secondsBetween(cut, *told);
    QVERIFY2(toBox < 20, qPrintable(QStringLiteral("outage box %1 s after the cut").arg(toBox)));
    // Long enough for tries to log in again to wait out their connect
    // timeout, each off the window's thread.
    probe.measure();
    runUntil([] { return false; }, 35s);
    QCOMPARE(std::system(kMend), 0);
    const auto mended = Clock::now();
    QVERIFY2(runUntil(&Station::works, 60s), "the station never worked again after the link came back");
    const double back = secondsBetween(mended, Clock::now());
    QVERIFY2(probe.worst() < 1.0, qPrintable(QStringLiteral("the window was held %1 s").arg(probe.worst())));
    QVERIFY2(back < 30, qPrintable(QStringLiteral("working again %1 s after the link's return").arg(back)));
    qInfo("dead switch: outage box after %.1f s, window held at most %.2f s, working again %.1f s after the return",
          toBox, probe.worst(), back);
    station.typing.stop();
    station.window.reset();
}

// The login window, its configuration server answering and the database
// server behind a dead switch: the login waits for the server beside the
// window, which goes on answering until the connect timeout ends the try
// and it says so.
void TestDeadSwitch::loginWindowOverDeadLink()
{
    if (!unavailable().isEmpty()) SKIP_WITHOUT_NAMESPACE(unavailable());
    LinkServer server;
    const QString failed = server.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    ConfigServer config;
    config.options().connection = LinkServer::overLink();
    QVERIFY(config.listen());
    SaveSavedServer(QStringLiteral("127.0.0.1"), QString::number(config.port()));
    TimedBoxes boxes;
    LatenessProbe probe;
    const Watchdog watchdog(120s, "the login window test was still running after two minutes", [&] {
        std::system(kMend);
        server.stop();
    });
    QCOMPARE(std::system(kCut), 0);
    const auto mend = qScopeGuard([] { std::system(kMend); });
    frmLogin w;
    w.show();
    probe.measure();
    const auto asked = Clock::now();
    connectAndHello(w);
    QVERIFY2(runUntil([&] { return w.statusText().contains(QStringLiteral("连接数据库出错")); }, 40s),
             qPrintable(w.statusText()));
    const double told = secondsBetween(asked, Clock::now());
    QVERIFY2(probe.worst() < 1.0, qPrintable(QStringLiteral("the login window was held %1 s").arg(probe.worst())));
    QVERIFY2(told < 20, qPrintable(QStringLiteral("told %1 s after the handshake").arg(told)));
    QVERIFY(!w.cmdOK->isEnabled());
    QVERIFY(w.CMconnect->isEnabled());
    qInfo("login window over a dead link: told after %.1f s, window held at most %.2f s", told, probe.worst());
}

int main(int argc, char** argv)
{
    // Before the application starts any thread: unshare moves only the
    // thread that calls it.
    unavailable() = enterPrivateNetwork();
    // Venues of a server of the test's own: no templates of the pass's.
    qputenv("CASHIER_TEST_TEMPLATES", "off");
    QApplication app(argc, argv);
    TestDeadSwitch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deadswitch.moc"
