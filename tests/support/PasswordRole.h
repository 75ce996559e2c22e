#pragma once

// A login of its own on the PostgreSQL test server that the server lets in
// with its password only, as a venue's server does: lines of pg_hba.conf
// ahead of the cluster's own, for this role alone, taken out again (and the
// role dropped) at the end. Several test processes may change the file at
// once: each change is made under a lock.
#include "platform/db/Database.h"
#include "LoadedWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <optional>

class PasswordRole {
public:
    // `rights` are CREATE ROLE's (e.g. "CREATEDB", "SUPERUSER"). `admin` is
    // a session of the cluster's own superuser, not on a database the role's
    // sessions use. name() stays empty, why() telling why, when the server's
    // pg_hba.conf cannot be changed from here.
    PasswordRole(db::Database& admin, const QString& rights) : admin_(admin)
    {
        hbaFile_ = admin_.scalar(QStringLiteral("SHOW hba_file")).toString();
        const QString role = QStringLiteral("pw_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        lines_ = QStringLiteral("local all %1 scram-sha-256\nhost all %1 all scram-sha-256\n").arg(role).toUtf8();
        if (!changeHba([this](const QByteArray& lines) { return lines_ + lines; })) {
            why_ = QStringLiteral("cannot change the test server's %1").arg(hbaFile_);
            lines_.clear();
            return;
        }
        admin_.exec(QStringLiteral("CREATE ROLE %1 LOGIN %2").arg(role, rights));
        name_ = role;
        admin_.exec(QStringLiteral("SELECT pg_reload_conf()"));
        // The server reads the file again in a moment: until then it lets
        // the role in without a password.
        const db::ConnectionInfo server = admin_.info();
        QDeadlineTimer deadline(kLoadedWaitMs);
        while (!deadline.hasExpired()) {
            const QString probe = QStringLiteral("password-probe");
            bool open = false;
            {
                QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), probe);
                d.setHostName(server.host());
                d.setPort(server.port());
                d.setDatabaseName(server.database);
                d.setUserName(role);
                open = d.open();
            }
            QSqlDatabase::removeDatabase(probe);
            if (!open) return;
            QTest::qWait(50);
        }
        why_ = QStringLiteral("the test server did not start asking %1 for a password").arg(role);
    }
    ~PasswordRole()
    {
        if (!lines_.isEmpty()) {
            changeHba([this](QByteArray lines) { return lines.replace(lines_, QByteArray()); });
            admin_.tryExec(QStringLiteral("SELECT pg_reload_conf()"));
        }
        if (name_.isEmpty()) return;
        endSessions();
        admin_.tryExec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(name_));
    }
    PasswordRole(const PasswordRole&) = delete;
    PasswordRole& operator=(const PasswordRole&) = delete;

    const QString& name() const { return name_; }
    const QString& why() const { return why_; }
    bool usable() const { return !name_.isEmpty() && why_.isEmpty(); }

    // As the venue's administrator changes it (the password bound, quoted
    // by the server).
    void setPassword(const QString& password)
    {
        admin_.exec(admin_.scalar(QStringLiteral("SELECT format('ALTER ROLE %I PASSWORD %L', ?::text, ?::text)"),
                                  {name_, password})
                        .toString());
    }
    // The server's refusals of this role's password so far, counted in the
    // server's log; nothing when that log cannot be read from here. The log
    // is the file the server writes now (its logging collector's), or the
    // file its standard error goes to (pg_ctl -l, as the test run's own
    // cluster keeps it beside its socket).
    std::optional<int> refusalsLogged() const
    {
        const QString log = serverLog();
        QFile f(log);
        if (log.isEmpty() || !f.open(QIODevice::ReadOnly)) return std::nullopt;
        return int(f.readAll().count(QStringLiteral("password authentication failed for user \"%1\"").arg(name_).toUtf8()));
    }
    // Where refusalsLogged() reads; empty when no log is found.
    QString serverLog() const
    {
        const QString dataDir = admin_.scalar(QStringLiteral("SHOW data_directory")).toString();
        const QString collected = admin_.scalar(QStringLiteral("SELECT pg_current_logfile()")).toString();
        if (!collected.isEmpty()) return QDir(dataDir).absoluteFilePath(collected);
        QFile pidFile(dataDir + QStringLiteral("/postmaster.pid"));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const QByteArray pid = pidFile.readLine().trimmed();
            const QFileInfo stderrOf(QStringLiteral("/proc/%1/fd/2").arg(QString::fromLatin1(pid)));
            const QFileInfo target(stderrOf.symLinkTarget());
            if (!pid.isEmpty() && target.isFile() && target.isReadable()) return target.filePath();
        }
        const QFileInfo besideSocket(admin_.info().host() + QStringLiteral("/server.log"));
        return besideSocket.isFile() ? besideSocket.filePath() : QString();
    }

    // Ends every session of the role, as the administrator does after a
    // password change.
    void endSessions()
    {
        admin_.tryExec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE usename = ?"),
                       {name_});
    }

private:
    template <typename Change>
    bool changeHba(Change change)
    {
        QLockFile lock(QDir::tempPath() + QStringLiteral("/cashier-test-pg_hba.lock"));
        if (!lock.lock()) return false;
        QFile hba(hbaFile_);
        if (!hba.open(QIODevice::ReadWrite)) return false;
        const QByteArray lines = change(hba.readAll());
        hba.resize(0);
        hba.seek(0);
        return hba.write(lines) == lines.size();
    }

    db::Database& admin_;
    QString hbaFile_;
    QByteArray lines_;
    QString name_;
    QString why_;
};

// For the time of a test, this process finds no password of its own: a
// connection it opens has the password it was handed, or none.
class NoPasswordOfOurOwn {
public:
    NoPasswordOfOurOwn() : password_(qgetenv("PGPASSWORD")), file_(qgetenv("PGPASSFILE"))
    {
        qunsetenv("PGPASSWORD");
        qputenv("PGPASSFILE", "/nonexistent/pgpass");
    }
    ~NoPasswordOfOurOwn()
    {
        restore("PGPASSWORD", password_);
        restore("PGPASSFILE", file_);
    }
    NoPasswordOfOurOwn(const NoPasswordOfOurOwn&) = delete;
    NoPasswordOfOurOwn& operator=(const NoPasswordOfOurOwn&) = delete;

private:
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    QByteArray password_, file_;
};

// A program of the venue's started with a password file of its own (and no
// PGPASSWORD); the first line it prints.
struct PasswordedProgram {
    QTemporaryDir home;
    QString passFile = home.filePath(QStringLiteral("pgpass"));
    QProcess process;

    void writePassword(const db::ConnectionInfo& c, const QString& password)
    {
        QFile f(passFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("%1:%2:*:%3:%4\n").arg(c.host()).arg(c.port()).arg(c.user, password).toUtf8());
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    QString start(const QString& program, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PGPASSWORD"));
        env.insert(QStringLiteral("PGPASSFILE"), passFile);
        process.setProcessEnvironment(env);
        process.start(program, args);
        if (!process.waitForStarted()) return {};
        QByteArray said;
        QDeadlineTimer deadline(kLoadedWaitMs);
        while (!said.contains('\n') && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            said += process.readAllStandardOutput();
        }
        if (!said.contains('\n')) qWarning().noquote() << program << "said:" << said << process.readAllStandardError();
        return QString::fromUtf8(said);
    }
    ~PasswordedProgram()
    {
        process.kill();
        process.waitForFinished();
    }
};
