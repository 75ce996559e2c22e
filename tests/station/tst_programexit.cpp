// The station's own program ends with status 0 on every way out a cashier
// takes: refusing the currency merge at the first start, cancelling the
// login, and closing the main window, also while the database server ends
// the station's session and refuses its login. It runs on a display of its own
// (Xvfb), driven from outside with keys and the close box, on the demo venue
// served by the configuration server's stand-in.
#include "TestDb.h"
#include "XClose.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int kWait = 60000;

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The display, started once for the whole test.
struct VirtualDisplay {
    QProcess server;
    QString name;

    bool start()
    {
        const QString xvfb = tool("Xvfb");
        if (xvfb.isEmpty()) return false;
        // Xvfb picks a free display and names it on the descriptor given.
        // Without -noreset it resets each time its last client leaves (every
        // xdotool search does), and a station connecting meanwhile is
        // refused: "could not connect to display", on a busy computer.
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!server.waitForStarted(kWait)) return false;
        while (!server.canReadLine())
            if (!server.waitForReadyRead(kWait)) return false;
        name = QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();
        return true;
    }
    ~VirtualDisplay()
    {
        server.terminate();
        server.waitForFinished(5000);
    }
};

// One station with its venue and configuration server, in a home of its own.
class Station {
public:
    Station(const QString& engine, const QString& display) : display_(display)
    {
        if (engine == u"pg") {
            admin_ = db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG"));
            venue_ = admin_;
            venue_.database = QStringLiteral("exit_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made_);
            auto a = db::Database::open(admin_);
            a->exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(venue_.database));
            a->exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(venue_.database));
        } else {
            venue_ = db::ConnectionInfo::sqlite(home_.filePath(QStringLiteral("venue.db")));
        }
    }
    ~Station()
    {
        stop(station_);
        stop(config_);
        if (!admin_.database.isEmpty()) {
            auto a = db::Database::open(admin_);
            a->tryExec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(venue_.database));
        }
    }

    // The demo venue, its configuration server, the saved server, and the
    // station started (logging in by itself when `autologin`).
    bool start(bool autologin)
    {
        const QStringList where = venue_.engine() == db::Engine::Sqlite
            ? QStringList{QStringLiteral("--sqlite"), venue_.database}
            : QStringList{QStringLiteral("--pg"), venue_.toConninfo()};
        QProcess make;
        make.start(QStringLiteral(CASHIER_VENUE_BIN), where + QStringList{QStringLiteral("--demo")});
        if (!make.waitForFinished(kWait) || make.exitCode() != 0) {
            qWarning().noquote() << make.readAllStandardError();
            return false;
        }
        // It takes a free port and names it in the first line it prints.
        config_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        station_.setProcessEnvironment(env);
        station_.setProcessChannelMode(QProcess::MergedChannels);
        station_.start(QStringLiteral(CASHIER_BIN),
                       autologin ? QStringList{QStringLiteral("autologin='101/1234'")} : QStringList{});
        return station_.waitForStarted(kWait);
    }

    // The server ends the station's sessions and refuses its logins
    // (PostgreSQL) from now on.
    bool serverRefuses()
    {
        if (admin_.database.isEmpty()) return false;
        auto a = db::Database::open(admin_);
        a->exec(QStringLiteral("ALTER DATABASE \"%1\" WITH ALLOW_CONNECTIONS false").arg(venue_.database));
        a->exec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname = ?"),
                {venue_.database});
        return true;
    }

    // The id of the station's window whose title holds `title`, once shown
    // (one other than `other`, when given).
    // Asked again until it is: a search walks every window on the display and
    // ends with an X error when one goes away meanwhile (the program opens and
    // closes windows as it starts), which `--sync` does not survive.
    unsigned long window(const QString& title, unsigned long other = 0)
    {
        QElapsedTimer waited;
        waited.start();
        QString said;
        while (waited.elapsed() < kWait) {
            QProcess search;
            search.setProcessEnvironment(displayEnv());
            search.start(tool("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), title});
            if (search.waitForFinished(kWait)) {
                const QStringList ids = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n');
                for (const QString& found : ids)
                    if (const unsigned long id = found.toULong(); id && id != other) return id;
                said = QString::fromLocal8Bit(search.readAllStandardError()).trimmed();
            }
            QTest::qWait(200);
        }
        qWarning().noquote() << "no window" << title << said << output();
        return 0;
    }
    // Keys to the window that has the focus, as the cashier types them.
    bool keys(const QStringList& names)
    {
        QProcess key;
        key.setProcessEnvironment(displayEnv());
        key.start(tool("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + names);
        return key.waitForFinished(kWait) && key.exitCode() == 0;
    }
    bool close(unsigned long window) { return askWindowToClose(display_, window); }

    // The station's exit status once it ended; -1 when it did not end or crashed.
    int ended()
    {
        if (!station_.waitForFinished(kWait) || station_.exitStatus() != QProcess::NormalExit) return -1;
        return station_.exitCode();
    }
    QString output() { return QString::fromUtf8(station_.readAll()); }

private:
    QProcessEnvironment displayEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        return env;
    }
    static void stop(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning) return;
        p.kill();
        p.waitForFinished(5000);
    }

    QString display_;
    QTemporaryDir home_;
    db::ConnectionInfo venue_;
    db::ConnectionInfo admin_;
    QProcess config_;
    QProcess station_;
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
    if (tool("xdotool").isEmpty()) QSKIP("needs xdotool (scripts/install-deps)");
    QVERIFY2(display_.start(), "Xvfb did not start (scripts/install-deps installs it)");
}

void tst_ProgramExit::endsCleanly_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Way>("way");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "currency merge refused with Enter") << Way::MergeRefused;
        TestDb::newRow(e, "login cancelled") << Way::LoginCancelled;
        TestDb::newRow(e, "main window closed") << Way::MainWindowClosed;
        // An outage is a server's.
        if (e == u"pg") TestDb::newRow(e, "main window closed while the server refuses") << Way::ClosedWhileServerRefuses;
    }
}

void tst_ProgramExit::endsCleanly()
{
    QFETCH(QString, engine);
    QFETCH(Way, way);
    Station s(engine, display_.name);
    QVERIFY(s.start(way != Way::LoginCancelled));
    switch (way) {
    case Way::MergeRefused:
        // The question's default is No: Enter ends the program at once.
        QVERIFY(s.window(QStringLiteral("^提示$")));
        QVERIFY(s.keys({QStringLiteral("Return")}));
        break;
    case Way::LoginCancelled:
        QVERIFY(s.close(s.window(QStringLiteral("用户登录"))));
        break;
    case Way::MainWindowClosed:
        QVERIFY(s.window(QStringLiteral("^提示$")));
        QVERIFY(s.keys({QStringLiteral("Left"), QStringLiteral("space")}));
        QVERIFY(s.close(s.window(QStringLiteral("收银系统 .*操作员"))));
        QVERIFY(s.window(QStringLiteral("^退出系统$")));
        QVERIFY(s.keys({QStringLiteral("Return")}));
        break;
    case Way::ClosedWhileServerRefuses: {
        QVERIFY(s.window(QStringLiteral("^提示$")));
        QVERIFY(s.keys({QStringLiteral("Left"), QStringLiteral("space")}));
        const unsigned long main = s.window(QStringLiteral("收银系统 .*操作员"));
        QVERIFY(main);
        QVERIFY(s.serverRefuses());
        // The question (Enter: its default 是), then the one box of what the
        // close could not give back; the program then ends: a box more would
        // hold it open.
        QVERIFY(s.close(main));
        const unsigned long question = s.window(QStringLiteral("^退出系统$"));
        QVERIFY(question);
        QVERIFY(s.keys({QStringLiteral("Return")}));
        QVERIFY(s.window(QStringLiteral("^退出系统$"), question));
        QVERIFY(s.keys({QStringLiteral("Return")}));
        break;
    }
    }
    const int status = s.ended();
    QVERIFY2(status == 0, qPrintable(QStringLiteral("status %1:\n").arg(status) + s.output()));
}

QTEST_MAIN(tst_ProgramExit)
#include "tst_programexit.moc"
