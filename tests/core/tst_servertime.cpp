// The server's clock and the workstation clock's alignment to it.
#include "AsACashier.h"
#include "TestDb.h"
#include "core/ServerTime.h"
#include "platform/clock/WorkstationClock.h"
#include "venue/BaseSchema.h"

#include <QTest>
#include <QThread>

class TestServerTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { wsclock::resetOffset(); }
    void cleanup()
    {
        wsclock::resetOffset();
        db::closeAdoConn();
    }

    void getServerTimeAligns_data();
    void getServerTimeAligns();
    void syncServerTimeAligns_data();
    void syncServerTimeAligns();
    void lostConnectionFallsBack_data() { ENGINE_DATA(); }
    void lostConnectionFallsBack();
    void presenceProbes_data() { ENGINE_DATA(); }
    void presenceProbes();

private:
    static void putWorkstationAhead(int seconds);
};

// Sets the workstation clock `seconds` apart from the server's (negative:
// behind); the server here is this machine, its clock the system's. The
// offset is kept in whole seconds: set from one reading of the system clock
// and half a second beyond them, it is exact (from a reading of the server,
// whole seconds only, it came out a second short when the reading was late
// in its second). Done just after a second begins, so that the check that
// follows compares within the same second.
void TestServerTime::putWorkstationAhead(int seconds)
{
    while (QTime::currentTime().msec() > 200) QThread::msleep(10);
    wsclock::resetOffset();
    wsclock::setNow(QDateTime::currentDateTime().addSecs(seconds).addMSecs(seconds < 0 ? -500 : 500));
    QCOMPARE(wsclock::offsetSeconds(), qint64(seconds));
}

void TestServerTime::getServerTimeAligns_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("apart");
    QTest::addColumn<bool>("aligned");
    for (const QString& e : TestDb::engines()) {
        QTest::addRow("%s: 9 s ahead", qPrintable(e)) << e << 9 << false;
        QTest::addRow("%s: 9 s behind", qPrintable(e)) << e << -9 << false;
        QTest::addRow("%s: 10 s ahead", qPrintable(e)) << e << 10 << true;
        QTest::addRow("%s: 10 s behind", qPrintable(e)) << e << -10 << true;
        QTest::addRow("%s: a day behind", qPrintable(e)) << e << -86400 << true;
    }
}

void TestServerTime::getServerTimeAligns()
{
    QFETCH(QString, engine);
    QFETCH(int, apart);
    QFETCH(bool, aligned);
    TestDb t(engine);
    t.share();
    putWorkstationAhead(apart);
    const QString server = GetServerTime();
    QVERIFY(wsclock::parse(server).isValid());
    QCOMPARE(server.size(), 19);
    if (aligned) {
        QVERIFY2(qAbs(wsclock::offsetSeconds()) <= 1, qPrintable(QString::number(wsclock::offsetSeconds())));
        QCOMPARE(wsclock::nowText(), server);
    } else {
        QCOMPARE(wsclock::offsetSeconds(), qint64(apart));
    }
}

void TestServerTime::syncServerTimeAligns_data()
{
    TestDb::addEngineColumn();
    QTest::addColumn<int>("apart");
    QTest::addColumn<bool>("aligned");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "3 s ahead") << 3 << false;
        TestDb::newRow(e, "3 s behind") << -3 << false;
        TestDb::newRow(e, "4 s ahead") << 4 << true;
        TestDb::newRow(e, "4 s behind") << -4 << true;
    }
}

void TestServerTime::syncServerTimeAligns()
{
    QFETCH(int, apart);
    QFETCH(bool, aligned);
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    putWorkstationAhead(apart);
    SyncServerTime();
    if (aligned) QVERIFY(qAbs(wsclock::offsetSeconds()) <= 1);
    else QCOMPARE(wsclock::offsetSeconds(), qint64(apart));
}

void TestServerTime::lostConnectionFallsBack()
{
    // No connection at all: the workstation's clock answers and stays.
    QVERIFY(!db::hasAdoConn());
    wsclock::setNow(QDateTime::currentDateTime().addSecs(3600).addMSecs(500));
    const qint64 before = wsclock::offsetSeconds();
    QCOMPARE(wsclock::parse(GetServerTime()).secsTo(wsclock::now()) <= 1, true);
    SyncServerTime();
    QCOMPARE(wsclock::offsetSeconds(), before);

    // A connection whose server went away and does not take it back (a
    // lost connection is otherwise opened again before the next statement).
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& d = t.share();
    // The station's own short wait for a try to log in again.
    const StationsHold hold;
    t.serverGoesAway();
    d.handle().close();
    QCOMPARE(wsclock::parse(QueryServerTime()).secsTo(wsclock::now()) <= 1, true);
    GetServerTime();
    QCOMPARE(wsclock::offsetSeconds(), before);
    t.serverComesBack();
}

void TestServerTime::presenceProbes()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    QVERIFY(!MRSystemExists());
    QVERIFY_THROWS_EXCEPTION(db::DbError, FingerInfoExists());
    venue::createBaseSchema(t.db(), {QStringLiteral("beauty")});
    // Present but empty.
    QVERIFY(MRSystemExists());
    t.db().exec("CREATE TABLE FingerInfo (ID INTEGER)");
    QVERIFY(!FingerInfoExists());
    t.db().exec("INSERT INTO FingerInfo (ID) VALUES (1)");
    QVERIFY(FingerInfoExists());
}

QTEST_MAIN(TestServerTime)
#include "tst_servertime.moc"
