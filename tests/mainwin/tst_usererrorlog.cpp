/*
 * Checks that WriteUserErrorLog stores a text with its prefix, computer and time, and that a
 * failed write stays inside it.
 */
#include "PricedVenue.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "mainwin/UserErrorLog.h"

#include <QTest>

class TestUserErrorLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesRow_data() { ENGINE_DATA(); }
    void writesRow();
};

void TestUserErrorLog::writesRow()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    mainwin::WriteUserErrorLog(t.db(), "it's");
    const db::Row trace = t.db().query("SELECT * FROM Error_Log").first();
    QCOMPARE(trace.text("TextData"), QStringLiteral("收银(101)-it's"));
    QCOMPARE(trace.text("CmName"), ReadComputerName());
    QVERIFY(!trace.isNull("ModiTime"));
    // Never fails its caller.
    t.db().exec("DROP TABLE Error_Log");
    // The insert has no table left to go to. An exception getting out would fail the test, so
    // returning is the check.
    mainwin::WriteUserErrorLog(t.db(), "x");
}

QTEST_MAIN(TestUserErrorLog)
#include "tst_usererrorlog.moc"
