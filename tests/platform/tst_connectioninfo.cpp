// The password the tools find for a PostgreSQL connection given without one
// is the one libpq would log in with: a typed one first, then PGPASSWORD,
// then the password file's line for that host, port, database and user.
// The connection's text, which goes on command lines, never carries it.
#include "platform/db/ConnectionInfo.h"
#include "platform/db/Database.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestConnectionInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void passwordFound_data();
    void passwordFound();
    void passwordLookedUpAgain();

private:
    QTemporaryDir dir_;
};

void TestConnectionInfo::cleanup()
{
    qunsetenv("PGPASSWORD");
    qunsetenv("PGPASSFILE");
}

void TestConnectionInfo::passwordFound_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("environment"); // PGPASSWORD; "" leaves it unset
    QTest::addColumn<QString>("found");

    // A socket folder that is not there: the look-up needs no server.
    const QString at = QStringLiteral("host=/nonexistent/pg port=5433 ");
    QTest::newRow("typed, before the environment and the file")
        << at + "user=cashier dbname=venue password=typed" << "from-env" << "typed";
    QTest::newRow("environment, before the file") << at + "user=cashier dbname=venue" << "from-env" << "from-env";
    QTest::newRow("file: the line of host, port, database and user")
        << at + "user=cashier dbname=venue" << "" << "venue-line";
    QTest::newRow("file: another database, the wildcard line")
        << at + "user=cashier dbname=postgres" << "" << "any-line";
    QTest::newRow("file: the default port") << "host=/nonexistent/pg user=cashier dbname=venue" << "" << "port-line";
    QTest::newRow("file: no line for that user") << at + "user=clerk dbname=venue" << "" << "";
}

void TestConnectionInfo::passwordFound()
{
    QFETCH(QString, conninfo);
    QFETCH(QString, environment);
    QFETCH(QString, found);

    QFile file(dir_.filePath(QStringLiteral("pgpass")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("/nonexistent/pg:5433:venue:cashier:venue-line\n"
               "/nonexistent/pg:5433:*:cashier:any-line\n"
               "/nonexistent/pg:5432:venue:cashier:port-line\n");
    file.close();
    // libpq passes over a password file that others may read.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    qputenv("PGPASSFILE", file.fileName().toLocal8Bit());
    if (!environment.isEmpty()) qputenv("PGPASSWORD", environment.toUtf8());

    const db::ConnectionInfo info = db::ConnectionInfo::fromConninfo(conninfo).withPasswordFound();
    QCOMPARE(info.password, found);
    if (!found.isEmpty()) QVERIFY2(!info.toConninfo().contains(found), qPrintable(info.toConninfo()));
}

// After a refused login a program finds the password libpq finds now, not
// the one it started with: the password file is read again.
void TestConnectionInfo::passwordLookedUpAgain()
{
    QFile file(dir_.filePath(QStringLiteral("pgpass")));
    const auto writeLine = [&file](const QByteArray& password) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("/nonexistent/pg:5433:*:cashier:" + password + "\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    };
    qputenv("PGPASSFILE", file.fileName().toLocal8Bit());
    writeLine("old");
    const db::ConnectionInfo started =
        db::ConnectionInfo::fromConninfo(QStringLiteral("host=/nonexistent/pg port=5433 user=cashier dbname=venue"))
            .withPasswordFound();
    QCOMPARE(started.password, QStringLiteral("old"));
    // Nothing new to try while the file still holds the refused one.
    QVERIFY(!db::passwordLookedUpAgain(started));

    writeLine("new");
    const auto fresh = db::passwordLookedUpAgain(started);
    QVERIFY(fresh);
    QCOMPARE(fresh->password, QStringLiteral("new"));
    QCOMPARE(fresh->toConninfo(), started.toConninfo());
    // A SQLite file has no login.
    QVERIFY(!db::passwordLookedUpAgain(db::ConnectionInfo::sqlite(QStringLiteral("/tmp/venue.db"))));
}

QTEST_GUILESS_MAIN(TestConnectionInfo)
#include "tst_connectioninfo.moc"
