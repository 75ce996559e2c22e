// The station's own program ends with status 0 on every way out a cashier
// takes: refusing the currency merge at the first start, cancelling the
// login, and closing the main window, also while the database server ends
// the station's session and refuses its login (its password changed). Then
// it ends, sends no login after the cashier said 是, shows the
// box of lines left held only when a tag is held, and the next start writes
// the logout it could not: no login's row stays open. A box up before the
// close is answered only where the row expects one (the outage told); any
// other fails, named with its title and text, which the station writes to
// its output (cashier.box). It runs on a display of its own (Xvfb), driven
// from outside with keys and the close box, on the demo venue served by the
// configuration server's stand-in. How long the end took is printed; its
// only bound is the minute that tells a program that does not end, since a
// loaded computer's seconds say nothing of the program's.
#include "PasswordRole.h"
#include "StationBoxes.h"
#include "TestDb.h"
#include "XClose.h"
#include "XDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

namespace {

const int kWait = 60000;

const QString kFirstPassword = QStringLiteral("first-password");

// One station with its venue and configuration server, in a home of its own.
// On PostgreSQL with `passworded`, the venue's login is a role of its own
// that the server lets in with its password only, which the configuration
// server finds in a password file of its own, as on the venue's server.
class Station {
public:
    Station(const QString& engine, const VirtualDisplay& display, bool passworded = false) : display_(display)
    {
        if (engine == u"pg") {
            admin_ = db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG"));
            venue_ = admin_;
            venue_.database = QStringLiteral("exit_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made_);
            venueAdmin_ = venue_;
            adminSession_ = db::Database::open(admin_);
            adminSession_->exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(venue_.database));
            adminSession_->exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(venue_.database));
            if (passworded) {
                role_ = std::make_unique<PasswordRole>(*adminSession_, QStringLiteral("SUPERUSER"));
                if (!role_->usable()) return;
                venue_.user = role_->name();
                venue_.password.clear();
                role_->setPassword(kFirstPassword);
                QFile pass(home_.filePath(QStringLiteral("pgpass")));
                if (!pass.open(QIODevice::WriteOnly)) return;
                pass.write(QStringLiteral("%1:%2:*:%3:%4\n").arg(venue_.host()).arg(venue_.port()).arg(venue_.user, kFirstPassword).toUtf8());
                pass.close();
                pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            }
        } else {
            venue_ = db::ConnectionInfo::sqlite(home_.filePath(QStringLiteral("venue.db")));
        }
    }
    ~Station()
    {
        stop(station_);
        stop(config_);
        // The database before the role: the role owns what the station made in it.
        if (adminSession_)
            adminSession_->tryExec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(venue_.database));
        role_.reset();
    }

    // Why a passworded station cannot be made here; empty when it can.
    QString unusable() const { return role_ && !role_->usable() ? role_->why() : QString(); }

    // The demo venue, its configuration server, the saved server, and the
    // station started (logging in by itself when `autologin`).
    bool start(bool autologin)
    {
        const QStringList where = venue_.engine() == db::Engine::Sqlite
            ? QStringList{QStringLiteral("--sqlite"), venue_.database}
            : QStringList{QStringLiteral("--pg"), venue_.toConninfo()};
        QProcess make;
        make.start(QStringLiteral(CASHIER_VENUE_BIN),
                   (venue_.engine() == db::Engine::Sqlite ? where
                                                          : QStringList{QStringLiteral("--pg"), venueAdmin_.toConninfo()})
                       + QStringList{QStringLiteral("--demo")});
        if (!make.waitForFinished(kWait) || make.exitCode() != 0) {
            qWarning().noquote() << make.readAllStandardError();
            return false;
        }
        // It takes a free port and names it in the first line it prints.
        config_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (role_) config_.setProcessEnvironment(passwordFile(home_.filePath(QStringLiteral("pgpass"))));
        config_.start(QStringLiteral(CASHIER_CONFIGSERVER_BIN),
                      QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                  QStringLiteral("0")}
                          + where);
        if (!config_.waitForStarted(kWait)) return false;
        while (!config_.canReadLine())
            if (!config_.waitForReadyRead(kWait)) return false;
        static const QRegularExpression said(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        const QRegularExpressionMatch listening = said.match(QString::fromUtf8(config_.readLine()));
        if (!listening.hasMatch()) return false;
        const QString port = listening.captured(1);

        const QString configDir = home_.filePath(QStringLiteral("config"));
        QDir().mkpath(configDir);
        QFile conf(configDir + QStringLiteral("/QorvanSQL.conf"));
        if (!conf.open(QIODevice::WriteOnly)) return false;
        conf.write(QStringLiteral("[clients]\nserver_name=127.0.0.1\nserver_port=%1\n").arg(port).toUtf8());
        conf.close();

        // The station finds no password of its own: it has the one the
        // configuration server hands out.
        QProcessEnvironment env = role_ ? passwordFile(home_.filePath(QStringLiteral("none")))
                                        : QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("DISPLAY"), display_.name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Each box it shows, in its output: a box the test does not expect is
        // named with its text.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), kBoxLoggingRule);
        station_.setProcessEnvironment(env);
        station_.setProcessChannelMode(QProcess::MergedChannels);
        return startAgain(autologin);
    }
    // The station started once more on the same venue, as the next start.
    bool startAgain(bool autologin)
    {
        station_.start(QStringLiteral(CASHIER_BIN),
                       autologin ? QStringList{QStringLiteral("autologin='101/1234'")} : QStringList{});
        return station_.waitForStarted(kWait);
    }

    // The administrator changes the venue's password and ends the station's
    // sessions: its logins are refused from now on, the configuration
    // server still handing out the password it has. And puts it back.
    bool serverRefuses()
    {
        if (!role_) return false;
        role_->setPassword(QStringLiteral("second-password"));
        role_->endSessions();
        return true;
    }
    void serverAccepts() { role_->setPassword(kFirstPassword); }
    // The server's refusals of the station's login so far, as its log
    // counts them; nothing when it cannot be read from here.
    std::optional<int> refusals() const { return role_ ? role_->refusalsLogged() : std::nullopt; }

    // The rows of a query on the venue, as another program reads them.
    QStringList rows(const QString& sql)
    {
        auto d = db::Database::open(venue_.engine() == db::Engine::Sqlite ? venue_ : venueAdmin_);
        return TestDb::rowsOf(*d, sql);
    }
    // Waits until the query gives `expected`.
    bool rowsBecome(const QString& sql, const QStringList& expected)
    {
        QElapsedTimer waited;
        waited.start();
        while (rows(sql) != expected) {
            if (waited.elapsed() > kWait) return false;
            QTest::qWait(200);
        }
        return true;
    }

    // The id of the station's window whose title holds `title`, once shown
    // (one other than `other`, when given).
    unsigned long window(const QString& title, unsigned long other = 0, int waitMs = kWait)
    {
        const unsigned long id = display_.window(title, other, waitMs);
        if (!id) qWarning().noquote() << "no window" << title << "; shown:" << display_.titles() << output();
        return id;
    }
    // The id of a window of `title` shown now; 0 when none is.
    // A window of that title shown now, other than `other`.
    unsigned long shown(const QString& title, unsigned long other = 0) const
    {
        return display_.window(title, other, 1);
    }
    QStringList titles() const { return display_.titles(); }
    QString title(unsigned long window) const { return display_.title(window); }
    bool focus(unsigned long window) { return display_.focus(window); }
    // Keys into `window` once it has the keyboard; when it never took it,
    // where the keyboard is instead.
    bool keysInto(unsigned long window, const QStringList& names) { return typed(window, display_.keysInto(window, names)); }
    bool typeInto(unsigned long window, const QString& text) { return typed(window, display_.typeInto(window, text)); }
    bool close(unsigned long window) { return askWindowToClose(display_.name(), window); }
    // No window of the station's is shown any more (the display is the
    // test's own: every window on it is the station's).
    bool windowsGone() const { return display_.titles().isEmpty(); }

    // The station's exit status once it ended; -1 when it did not end or crashed.
    int ended()
    {
        if (station_.state() != QProcess::NotRunning && !station_.waitForFinished(kWait)) return -1;
        return station_.exitStatus() == QProcess::NormalExit ? station_.exitCode() : -1;
    }
    // All the station printed, in both of its runs.
    QString output()
    {
        said_ += station_.readAll();
        return QString::fromUtf8(said_);
    }
    // The next box the station said it showed in a window of its own (a
    // notice is a panel of the window it works in) with the title `title`,
    // after those asked for before, as "「title」text"; when it says none so
    // titled within a moment (a box drawing a caption of its own), the last
    // box it showed at all. Asked once its window is up: the line is on its way.
    QString box(const QString& title)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const QList<ShownBox> shown = boxesIn(output());
            for (qsizetype i = boxesAsked_; i < shown.size(); ++i)
                if (!shown.at(i).notice && shown.at(i).title == title) {
                    boxesAsked_ = i + 1;
                    return shown.at(i).said();
                }
            if (waited.elapsed() > 5000) {
                boxesAsked_ = shown.size();
                return lastBox(shown, title);
            }
            station_.waitForReadyRead(200);
        }
    }

private:
    bool typed(unsigned long window, bool done)
    {
        if (!done)
            qWarning().noquote() << "keys for" << window << title(window) << "; the keyboard is in" << display_.focused()
                                 << title(display_.focused()) << "; shown:" << display_.titles() << output();
        return done;
    }
    QProcessEnvironment displayEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_.name());
        return env;
    }
    // This process's environment with `file` as the only password file.
    static QProcessEnvironment passwordFile(const QString& file)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PGPASSWORD"));
        env.insert(QStringLiteral("PGPASSFILE"), file);
        return env;
    }
    static void stop(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning) return;
        p.kill();
        p.waitForFinished(5000);
    }

    const VirtualDisplay& display_;
    QTemporaryDir home_;
    db::ConnectionInfo venue_;
    db::ConnectionInfo admin_;
    // The venue's database as the cluster's own superuser opens it.
    db::ConnectionInfo venueAdmin_;
    std::unique_ptr<db::Database> adminSession_;
    std::unique_ptr<PasswordRole> role_;
    QProcess config_;
    QProcess station_;
    QByteArray said_;
    qsizetype boxesAsked_ = 0;
    static inline int made_ = 0;
};

enum class Way { MergeRefused, LoginCancelled, MainWindowClosed, ClosedWhileServerRefuses };

} // namespace

Q_DECLARE_METATYPE(Way)

class tst_ProgramExit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void endsCleanly_data();
    void endsCleanly();

private:
    VirtualDisplay display_;
};

void tst_ProgramExit::initTestCase()
{
    if (VirtualDisplay::tool("xdotool").isEmpty()) QSKIP("needs xdotool (scripts/install-deps)");
    QVERIFY2(display_.start(), "Xvfb did not start (scripts/install-deps installs it)");
}

void tst_ProgramExit::endsCleanly_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("held"); // a tag in the working bill as the main window closes
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "currency merge refused with Enter") << Way::MergeRefused << false;
        TestDb::newRow(e, "login cancelled") << Way::LoginCancelled << false;
        TestDb::newRow(e, "main window closed") << Way::MainWindowClosed << false;
        TestDb::newRow(e, "main window closed, a tag held") << Way::MainWindowClosed << true;
        // An outage is a server's.
        if (e != u"pg") continue;
        TestDb::newRow(e, "main window closed while the server refuses") << Way::ClosedWhileServerRefuses << false;
        TestDb::newRow(e, "main window closed while the server refuses, a tag held")
            << Way::ClosedWhileServerRefuses << true;
    }
}

void tst_ProgramExit::endsCleanly()
{
    QFETCH(QString, engine);
    QFETCH(Way, way);
    QFETCH(bool, held);
    const bool outage = way == Way::ClosedWhileServerRefuses;
    Station s(engine, display_, outage);
    if (!s.unusable().isEmpty()) QSKIP(qPrintable(s.unusable()));
    QVERIFY(s.start(way != Way::LoginCancelled));
    const QString openLogins = QStringLiteral("SELECT COUNT(*) FROM Logs WHERE LogoutTime IS NULL OR LogoutTime < LoginTime");
    const QString heldTags = QStringLiteral("SELECT COUNT(DISTINCT HandCode) FROM OrderTemp");
    // The process ends after the cashier's last answer (a sanitizer's checks
    // at exit included), with status 0.
    QElapsedTimer answered;
    const auto endsCleanlyAfterAnswer = [&] {
        const int status = s.ended();
        QVERIFY2(status == 0, qPrintable(QStringLiteral("status %1:\n").arg(status) + s.output()));
        qInfo("the process ended %lld ms after the cashier's last answer", answered.elapsed());
    };
    switch (way) {
    case Way::MergeRefused: {
        // The question's default is No: Enter ends the program at once.
        const unsigned long merge = s.window(QStringLiteral("^提示$"));
        QVERIFY(merge);
        QVERIFY(s.keysInto(merge, {QStringLiteral("Return")}));
        answered.start();
        break;
    }
    case Way::LoginCancelled: {
        const unsigned long login = s.window(QStringLiteral("用户登录"));
        answered.start();
        QVERIFY(s.close(login));
        break;
    }
    case Way::MainWindowClosed:
    case Way::ClosedWhileServerRefuses: {
        const unsigned long merge = s.window(QStringLiteral("^提示$"));
        QVERIFY(merge);
        QVERIFY(s.keysInto(merge, {QStringLiteral("Left"), QStringLiteral("space")}));
        const unsigned long main = s.window(QStringLiteral("收银系统 .*操作员"));
        QVERIFY(main);
        if (held) {
            // Typed into the main window after the cashier's click on it:
            // the test's display has no window manager, which would give
            // the keyboard back to the window when a box over it closes.
            const auto typeIntoMain = [&](const QString& text) {
                QVERIFY(s.focus(main));
                QVERIFY(s.typeInto(main, text));
                QVERIFY(s.keysInto(main, {QStringLiteral("Return")}));
            };
            // A quote, which the key box refuses in a box before any work
            // and then empties: the windows' thread takes the keys in order.
            const auto quoteRefused = [&] {
                typeIntoMain(QStringLiteral("'"));
                if (QTest::currentTestFailed()) return;
                const unsigned long refused = s.window(QStringLiteral("."), main);
                QVERIFY2(refused, qPrintable(s.output()));
                const QString told = s.box(s.title(refused));
                QVERIFY2(told.contains(QStringLiteral("输入出错，不可以包括引号")), qPrintable(told));
                QVERIFY(s.close(refused));
                QVERIFY2(within(kWait, [&] { return s.shown(QStringLiteral("."), main) != refused; }),
                         qPrintable(s.output()));
            };
            // The key box has the window's focus once it refused the first
            // (on a loaded machine the window may take the keys before it
            // gave its key box the focus): the demo tag A01 into the working
            // bill. Then the second comes once the tag's selection has ended
            // and the window shows its lines held (on a slow build the
            // selection may still be pricing them when the server starts
            // refusing below).
            quoteRefused();
            if (QTest::currentTestFailed()) return;
            typeIntoMain(QStringLiteral("A01"));
            if (QTest::currentTestFailed()) return;
            quoteRefused();
            if (QTest::currentTestFailed()) return;
            QVERIFY2(s.rowsBecome(heldTags, {QStringLiteral("1")}), qPrintable(s.output()));
        }
        std::optional<int> refusedAtQuestion;
        if (outage) {
            // Without a count the check that leaving sends no login would
            // compare nothing with nothing.
            const std::optional<int> refusedBefore = s.refusals();
            QVERIFY2(refusedBefore, "the server's log, where its refusals are counted, cannot be read from here");
            QVERIFY(s.serverRefuses());
            // The station's timers meet the ended session and the refusal.
            QTRY_VERIFY_WITH_TIMEOUT(s.refusals().value_or(-1) > *refusedBefore, kWait);
        }
        // The question (Enter: its default 是). A box that came up meanwhile
        // is modal and takes the close whatever the wait. While the server
        // refuses, the outage may be told in one, by whichever window met it
        // first: as a cashier does, that box is answered first, and the
        // window closed again. Any other box is a fault.
        unsigned long question = 0;
        for (int closes = 0; !question && closes < 4; ++closes) {
            for (int answered = 0; answered < 4; ++answered) {
                const unsigned long up = s.shown(QStringLiteral("."), main);
                if (!up) break;
                const QString title = s.title(up);
                const QString told = s.box(title);
                QVERIFY2(outage && tellsOutage(told),
                         qPrintable(QStringLiteral("a box this row does not expect, titled %1: %2").arg(title, told)));
                qInfo().noquote() << "answered first:" << told;
                QVERIFY(s.close(up));
                QVERIFY2(within(kWait, [&] { return s.shown(QStringLiteral("."), main) != up; }), qPrintable(s.output()));
            }
            QVERIFY(s.close(main));
            question = s.window(QStringLiteral("^退出系统$"), 0, 20000);
        }
        QVERIFY(question);
        const QString asked = s.box(QStringLiteral("退出系统"));
        QVERIFY2(asked.contains(QStringLiteral("是否退出收银系统？")), qPrintable(asked));
        if (outage) {
            // Longer than the pause after the tries so far: leaving sends no
            // login all the same.
            QTest::qWait(4500);
            refusedAtQuestion = s.refusals();
        }
        QVERIFY(s.keysInto(question, {QStringLiteral("Return")}));
        answered.start();
        // The one box of what the close could not give back, only when lines
        // are held; a box more would hold the program open.
        if (outage && held) {
            const unsigned long notGivenBack = s.window(QStringLiteral("^退出系统$"), question);
            QVERIFY(notGivenBack);
            const QString told = s.box(QStringLiteral("退出系统"));
            QVERIFY2(told.contains(QStringLiteral("已选结帐单没有退还")), qPrintable(told));
            QVERIFY(s.keysInto(notGivenBack, {QStringLiteral("Return")}));
            answered.start();
        }
        // What the cashier notices is the station's windows going. Then the
        // process ends.
        QVERIFY2(within(kWait, [&] { return s.windowsGone(); }), qPrintable(s.output()));
        qInfo("the windows went %lld ms after the cashier's last answer", answered.elapsed());
        if (!outage) break;
        endsCleanlyAfterAnswer();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(s.refusals(), refusedAtQuestion);

        // The logout waits for the next start, which writes it as it
        // reaches the database, and releases the lines at its load.
        QCOMPARE(s.rows(openLogins), QStringList{QStringLiteral("1")});
        s.serverAccepts();
        QVERIFY(s.startAgain(true));
        const unsigned long next = s.window(QStringLiteral("收银系统 .*操作员"));
        QVERIFY(next);
        QCOMPARE(s.rows(QStringLiteral("SELECT CASE WHEN LogoutTime IS NULL THEN 'open' ELSE 'closed' END FROM Logs "
                                       "ORDER BY ID")),
                 (QStringList{QStringLiteral("closed"), QStringLiteral("open")}));
        QCOMPARE(s.rows(heldTags), QStringList{QStringLiteral("0")});
        QVERIFY(s.close(next));
        const unsigned long leave = s.window(QStringLiteral("^退出系统$"));
        QVERIFY(leave);
        QVERIFY(s.keysInto(leave, {QStringLiteral("Return")}));
        answered.start();
        break;
    }
    }
    endsCleanlyAfterAnswer();
    if (QTest::currentTestFailed()) return;
    // No login's row stays open, and no line stays held.
    QCOMPARE(s.rows(openLogins), QStringList{QStringLiteral("0")});
    QCOMPARE(s.rows(heldTags), QStringList{QStringLiteral("0")});
}

QTEST_MAIN(tst_ProgramExit)
#include "tst_programexit.moc"
