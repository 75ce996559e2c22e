// The station's words for each kind of database failure, as the cashier
// reads them after "原因：". A login the server refuses is an outage like a
// lost connection (everything that waits for the server treats it so), told
// as what it is: the administrator, not the network, has to act. An outage
// is told once for the whole station, for each of the two kinds, until a
// connection logs in again; each engine's own failures show it, and a SQLite
// file, which has no server to lose, is told of at each failure. The words
// say only what happened: that the detail is in the error log when it is,
// and "try again" only where the cashier is the one to try again. The outages
// are met as the station meets them, with its own short wait for a try to log
// in again (StationsHold).
#include "AsACashier.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/Failures.h"
#include "platform/db/DbError.h"

#include <QTest>
#include <QTimerEvent>
#include <map>
#include <optional>

Q_DECLARE_METATYPE(db::DbError)

class TestFailures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wordsOfEachKind_data();
    void wordsOfEachKind();
    void outageToldOnce_data();
    void outageToldOnce();
    void wordsSayWhatHappened_data();
    void wordsSayWhatHappened();
    void outageNoticeGoesWhenOver();
};

void TestFailures::wordsOfEachKind_data()
{
    QTest::addColumn<db::DbError>("error");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("outage");
    QTest::addColumn<QString>("words"); // a part of them

    const QString engineText = QStringLiteral("FATAL:  password authentication failed for user \"cashier\"");
    QTest::newRow("wrong password") << db::DbError::refusedLogin(engineText, "28P01")
                                    << int(FailureKind::LoginRefused) << true << "拒绝了本收银台的登录";
    QTest::newRow("no password to give")
        << db::DbError::refusedLogin("fe_sendauth: no password supplied", {}) << int(FailureKind::LoginRefused) << true
        << "请系统管理员检查数据库密码";
    QTest::newRow("server gone") << db::DbError::engineFailure("server closed the connection", {}, "08006", true)
                                 << int(FailureKind::LostConnection) << true << "检查网络";
    QTest::newRow("deadlock") << db::DbError::engineFailure("deadlock detected", "UPDATE x", "40P01", false,
                                                            db::DbError::Kind::Deadlock)
                              << int(FailureKind::Busy) << false << "数据库正忙";
    QTest::newRow("refused statement") << db::DbError::engineFailure("syntax error", "SELEC 1", "42601", false)
                                       << int(FailureKind::Refused) << false << "数据库没有接受这个操作";
    QTest::newRow("station's own") << db::DbError(QStringLiteral("事务已经结束")) << int(FailureKind::Station) << false
                                   << "事务已经结束";
}

void TestFailures::wordsOfEachKind()
{
    QFETCH(db::DbError, error);
    QFETCH(int, kind);
    QFETCH(bool, outage);
    QFETCH(QString, words);
    QCOMPARE(int(KindOfFailure(error)), kind);
    QCOMPARE(IsOutage(error), outage);
    const QString said = FailureWords(error);
    QVERIFY2(said.contains(words), qPrintable(said));
    // The engine's own text is for the error log, never for a box.
    if (error.fromEngine()) QVERIFY2(!said.contains(error.reason()), qPrintable(said));
    // Only a refused login sends the cashier to the administrator's password.
    QCOMPARE(said.contains(QStringLiteral("密码")), kind == int(FailureKind::LoginRefused));
}

namespace {

// The failure `kind` as `engine` raises it, made for real on `t`'s database:
// "lost", a session the server ended (PostgreSQL); "refused", a login the
// server refused (PostgreSQL); "busy", a row or file another connection
// holds (both); "unopened", a database file that cannot be opened (SQLite).
std::optional<db::DbError> realFailure(TestDb& t, const QString& kind)
{
    const bool pg = t.db().engine() == db::Engine::Postgres;
    try {
        if (kind == u"lost" && pg) {
            auto ended = t.openAnother();
            const QVariant pid = ended->scalar(QStringLiteral("SELECT pg_backend_pid()"));
            t.db().scalar(QStringLiteral("SELECT pg_terminate_backend(CAST(? AS INTEGER), 5000)"), {pid});
            // Not a read: that would be run again on a new session.
            ended->exec(QStringLiteral("SET application_name = 'ended'"));
        } else if (kind == u"refused" && pg) {
            db::ConnectionInfo stranger = t.info();
            stranger.user = QStringLiteral("no_such_cashier");
            db::Database::open(stranger);
        } else if (kind == u"busy") {
            t.db().exec(QStringLiteral("CREATE TABLE IF NOT EXISTS held_row (id INTEGER PRIMARY KEY, v INTEGER)"));
            t.db().exec(QStringLiteral("DELETE FROM held_row"));
            t.db().exec(QStringLiteral("INSERT INTO held_row (id, v) VALUES (1, 0)"));
            auto other = t.openAnother();
            auto self = t.openAnother();
            if (pg) {
                // This transaction's snapshot predates the other's change.
                db::Transaction tx(*self);
                self->exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
                self->scalar(QStringLiteral("SELECT v FROM held_row WHERE id = 1"));
                other->exec(QStringLiteral("UPDATE held_row SET v = 1 WHERE id = 1"));
                self->exec(QStringLiteral("UPDATE held_row SET v = 2 WHERE id = 1"));
            } else {
                // The other connection holds the file's write lock; this one
                // does not wait for it.
                db::Transaction tx(*other);
                other->exec(QStringLiteral("UPDATE held_row SET v = 1 WHERE id = 1"));
                self->exec(QStringLiteral("PRAGMA busy_timeout = 0"));
                self->exec(QStringLiteral("UPDATE held_row SET v = 2 WHERE id = 1"));
            }
        } else if (kind == u"unopened" && !pg) {
            db::Database::open(db::ConnectionInfo::sqlite(t.info().database + QStringLiteral(".missing/venue.db")));
        } else {
            qWarning().noquote() << kind << "is not a failure this engine raises";
            return std::nullopt;
        }
    } catch (const db::DbError& e) {
        return e;
    }
    qWarning().noquote() << kind << "did not fail";
    return std::nullopt;
}

} // namespace

void TestFailures::outageToldOnce_data()
{
    // Steps, in turn: a failure as work that runs by itself tells it
    // (NotifyFailure), followed by ":told" or ":quiet"; "tick:" and one, the
    // same failure as a failed tick of the row's one timer (FailingTicks),
    // "escaped:" and one, as one that escaped that timer's handler
    // (GuardedDelivery); "box:" and one, a command's own box
    // (ReportFailure), always shown; "login", a connection opened. The failures are the engine's own (realFailure):
    // "lost" and "refused" are outages, a server's; "busy" and "unopened"
    // are not.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("steps");
    for (const QString& e : TestDb::engines()) {
        if (e == u"pg") {
            TestDb::newRow(e, "told, quiet, told again after a login")
                << QStringList{"lost:told", "lost:quiet", "lost:quiet", "login", "lost:told", "lost:quiet"};
            TestDb::newRow(e, "a command's own box counts, and shows each time")
                << QStringList{"box:lost", "lost:quiet", "box:lost", "login", "box:refused", "refused:quiet"};
            TestDb::newRow(e, "no outage is never quieted")
                << QStringList{"busy:told", "busy:told", "lost:told", "busy:told"};
            TestDb::newRow(e, "lost, then refused: each kind told once")
                << QStringList{"lost:told", "refused:told", "refused:quiet", "lost:quiet", "box:lost", "refused:quiet"};
            TestDb::newRow(e, "refused, then lost") << QStringList{"refused:told", "lost:told", "lost:quiet"};
            TestDb::newRow(e, "a login ends both kinds")
                << QStringList{"lost:told", "refused:told", "login", "refused:told", "lost:told"};
            // A tick told the connection is still away while a try to log in
            // again goes on meets the try's refusal at a later tick.
            TestDb::newRow(e, "a timer's failed ticks: each kind of outage told once")
                << QStringList{"tick:lost:told", "tick:lost:quiet", "tick:refused:told", "tick:refused:quiet",
                               "tick:lost:quiet", "tick:busy:quiet"};
            TestDb::newRow(e, "a timer's escaped failures: each kind of outage told once")
                << QStringList{"escaped:lost:told", "escaped:lost:quiet", "escaped:refused:told",
                               "escaped:refused:quiet", "escaped:busy:quiet"};
            TestDb::newRow(e, "a timer's other failure told once a run, an outage after it too")
                << QStringList{"tick:busy:told", "tick:busy:quiet", "tick:lost:told", "tick:busy:quiet"};
            continue;
        }
        // A SQLite file has no server to lose: its failures are told each time.
        TestDb::newRow(e, "a locked file is told each time")
            << QStringList{"busy:told", "busy:told", "login", "busy:told"};
        TestDb::newRow(e, "a file that cannot be opened is told each time")
            << QStringList{"unopened:told", "unopened:told", "box:unopened", "unopened:told", "busy:told"};
    }
}

void TestFailures::outageToldOnce()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, steps);
    TestDb t(engine);
    const StationsHold hold;
    // The row's failures, each made once before the first step: making one
    // may open a connection, a login that would end an outage mid-row.
    std::map<QString, db::DbError> failures;
    // A step's failure: "lost" of "lost:told", "box:lost" and "tick:lost:told".
    const auto kindOf = [](const QString& step) {
        if (step.startsWith(u"box:")) return step.mid(4);
        const QStringList parts = step.split(u':');
        return parts.size() == 3 ? parts.at(1) : parts.at(0);
    };
    for (const QString& step : std::as_const(steps)) {
        const QString kind = kindOf(step);
        if (kind == u"login" || failures.count(kind)) continue;
        const std::optional<db::DbError> made = realFailure(t, kind);
        QVERIFY2(made, qPrintable(kind));
        const bool outage = kind == u"lost" || kind == u"refused";
        QVERIFY2(IsOutage(*made) == outage, qPrintable(kind + u' ' + made->reason()));
        if (kind == u"busy") QVERIFY2(KindOfFailure(*made) == FailureKind::Busy, qPrintable(made->reason()));
        failures.emplace(kind, *made);
    }
    // Opening the database was a login: no outage is told when the steps start.
    ScriptedBoxes boxes;
    std::vector<std::unique_ptr<db::Database>> logins;
    // The row's one timer, for its "tick:" and "escaped:" steps.
    FailingTicks ticks(QStringLiteral("自动刷新没有完成，"));
    GuardedDelivery delivery;
    QObject timer;
    for (const QString& step : steps) {
        const qsizetype before = boxes.shown().size();
        if (step == u"login") {
            logins.push_back(t.openAnother());
        } else if (step.startsWith(u"box:")) {
            boxes.answer(box::vbOK);
            ReportFailure(QStringLiteral("充值不成功，"), failures.at(step.mid(4)));
            QVERIFY2(boxes.shown().size() == before + 1, qPrintable(step));
        } else {
            // Met now, as a failure is when work meets it.
            db::DbError now = failures.at(kindOf(step));
            if (now.loginsAtLoss() >= 0) now.noteLoginsAtLoss(qint64(db::Database::logins()));
            const auto fail = [&now]() -> bool { throw now; };
            bool told;
            if (step.startsWith(u"tick:")) {
                QVERIFY(!ticks.run(fail));
                told = boxes.shown().size() > before;
            } else if (step.startsWith(u"escaped:")) {
                QTimerEvent tick(1);
                QVERIFY(!delivery.deliver(&timer, &tick, fail));
                told = boxes.shown().size() > before;
            } else {
                told = NotifyFailure(QStringLiteral("自动刷新没有完成，"), now);
            }
            QVERIFY2(told == step.endsWith(u":told"), qPrintable(step));
            QCOMPARE(boxes.shown().size(), before + (told ? 1 : 0));
        }
    }
    VERIFY_BOXES(boxes);
}

// Where the failure is told: "command", a command's own box (the cashier
// tries again); "timer", a timer's failing tick, and "escaped", a timer's
// failure that escaped to the event delivery (the station tries again by
// itself, as their first half says); "exit", the program ending (nothing is
// left to try). "logged": the error log can take the detail.
void TestFailures::wordsSayWhatHappened_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<db::DbError>("error");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QString>("words");
    const db::DbError refused = db::DbError::engineFailure("syntax error", "SELEC 1", "42601", false);
    const db::DbError busy =
        db::DbError::engineFailure("deadlock detected", "UPDATE x", "40P01", false, db::DbError::Kind::Deadlock);
    const db::DbError lost = db::DbError::engineFailure("server closed the connection", {}, "08006", true);
    const QString inLog = QStringLiteral("数据库没有接受这个操作（详情已记入错误日志）。");
    const QString notInLog = QStringLiteral("数据库没有接受这个操作。");
    const QString gone = QStringLiteral("与数据库服务器的连接断开了。");
    const QString busyNow = QStringLiteral("数据库正忙，其它收银台正在处理同样的数据。");
    for (const QString& e : TestDb::engines()) {
        for (const bool logged : {true, false}) {
            const QString refusedWords = logged ? inLog : notInLog;
            const QByteArray log = logged ? ", logged" : ", log not written";
            TestDb::newRow(e, "refused, command" + log)
                << refused << "command" << logged << refusedWords + QStringLiteral("请再试一次；仍不成功请联系系统管理员。");
            TestDb::newRow(e, "refused, timer" + log)
                << refused << "timer" << logged << refusedWords + QStringLiteral("一直不成功请联系系统管理员。");
            TestDb::newRow(e, "refused, escaped" + log)
                << refused << "escaped" << logged << refusedWords + QStringLiteral("一直不成功请联系系统管理员。");
            TestDb::newRow(e, "refused, exit" + log)
                << refused << "exit" << logged << refusedWords + QStringLiteral("请联系系统管理员。");
        }
        TestDb::newRow(e, "busy, command") << busy << "command" << true << busyNow + QStringLiteral("请再试一次。");
        TestDb::newRow(e, "busy, timer") << busy << "timer" << true << busyNow;
        TestDb::newRow(e, "lost, command")
            << lost << "command" << true << gone + QStringLiteral("请稍后再试一次；仍不成功请检查网络和数据库服务器。");
        TestDb::newRow(e, "lost, timer") << lost << "timer" << true << gone + QStringLiteral("一直不能恢复请检查网络和数据库服务器。");
        TestDb::newRow(e, "lost, escaped")
            << lost << "escaped" << true << gone + QStringLiteral("一直不能恢复请检查网络和数据库服务器。");
        TestDb::newRow(e, "lost, exit") << lost << "exit" << true << gone + QStringLiteral("请检查网络和数据库服务器。");
    }
}

void TestFailures::wordsSayWhatHappened()
{
    QFETCH(QString, engine);
    QFETCH(db::DbError, error);
    QFETCH(QString, how);
    QFETCH(bool, logged);
    QFETCH(QString, words);
    TestDb t(engine);
    t.share();
    // A database without the venue's tables has no error log to write to.
    std::optional<TestVenue> venue;
    if (logged) venue.emplace(t.db());
    ScriptedBoxes boxes;
    const QString refresh = QStringLiteral("自动刷新没有完成，系统会继续自动再试。");
    const auto fail = [&error]() -> bool { throw error; };
    QString said;
    if (how == u"command") {
        boxes.answer(box::vbOK);
        ReportFailure(QStringLiteral("充值不成功，"), error);
        said = boxes.last().text;
        words = QStringLiteral("充值不成功，原因：") + words;
    } else if (how == u"timer") {
        FailingTicks ticks(refresh);
        QVERIFY(!ticks.run(fail));
        said = boxes.last().text;
        words = refresh + QStringLiteral("原因：") + words;
    } else if (how == u"escaped") {
        QObject receiver;
        QTimerEvent tick(1);
        GuardedDelivery delivery;
        QVERIFY(!delivery.deliver(&receiver, &tick, fail));
        said = boxes.last().text;
        words = refresh + QStringLiteral("原因：") + words;
    } else {
        said = CashierReason(error, Retry::None);
    }
    QCOMPARE(said, words);
    VERIFY_BOXES(boxes);
    // The engine's detail is in the log exactly when the words say so.
    if (logged)
        QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE ?",
                               {QStringLiteral("%") + error.reason() + QStringLiteral("%")})
                     .toInt(),
                 1);
}

// A notice of an outage goes when the connection is back; one about an
// outage already over by the time it would be shown (a connection logged in
// since the loss was met) is not shown at all.
void TestFailures::outageNoticeGoesWhenOver()
{
    if (!TestDb::hasPostgres()) QSKIP("an outage is a server's: CASHIER_TEST_PG");
    TestDb t(QStringLiteral("pg"));
    db::Database& shared = t.share();
    ScriptedBoxes boxes;
    const StationsHold hold;
    t.serverGoesAway();
    FailingTicks ticks(QStringLiteral("自动刷新没有完成，"));
    QVERIFY(!ticks.run([&] { shared.scalar(QStringLiteral("SELECT 1")); }));
    QCOMPARE(int(boxes.shown().size()), 1);
    QCOMPARE(boxes.last().kind, box::Request::Notice);
    QVERIFY(boxes.withdrawn().isEmpty());
    // The loss, as a write met it before the connection came back.
    std::optional<db::DbError> met;
    try {
        shared.scalar(QStringLiteral("SELECT 1"));
    } catch (const db::DbError& e) {
        met = e;
    }
    QVERIFY(met && met->lostConnection());
    t.serverComesBack();
    // The ticks go on, quietly while the connection is still away.
    bool through = false;
    QVERIFY(ticksUntil([&] { through = ticks.run([&] { shared.scalar(QStringLiteral("SELECT 1")); }); },
                       [&] { return through; }));
    QCOMPARE(int(boxes.shown().size()), 1);
    QCOMPARE(boxes.withdrawn().size(), 1);
    QVERIFY(!NotifyFailure(QStringLiteral("充值不成功，"), *met));
    QCOMPARE(int(boxes.shown().size()), 1);
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestFailures)
#include "tst_failures.moc"
