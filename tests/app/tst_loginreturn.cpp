// The server came back while the station still waits out its pause between
// tries: the cashier's own press at the login window logs in at once, where
// the timers' statements keep the pause. The program's own application
// object marks each event's delivery (StationApplication).
#include "LoginFixture.h"
#include "ScriptedBoxes.h"
#include "TestVenue.h"
#include "app/windows/StationApplication.h"

#include <QScopeGuard>

using namespace loginfixture;
using namespace std::chrono_literals;

class TestLoginReturn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useTemporarySettings(settingsDir_); }
    void cleanup() { db::closeAdoConn(); }
    void pressAfterReturn();

private:
    QTemporaryDir settingsDir_;
};

void TestLoginReturn::pressAfterReturn()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file never loses its connection");
    TestDb t(QStringLiteral("pg"));
    TestVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    frmLogin w;
    completeHandshake(w);
    if (QTest::currentTestFailed()) return;
    db::Database& conn = db::AdoConn();
    auto now = std::chrono::steady_clock::now();
    const auto stationClock = [&now] { return now; };
    db::setReconnectClock(stationClock);
    // The try is waited for whole: not a test of the window's answering.
    const auto hold = db::setWindowsThreadHold(60s);
    const auto restore = qScopeGuard([hold] {
        db::setReconnectClock({});
        db::setWindowsThreadHold(hold);
    });

    // Away: a statement outside the cashier's input (a timer's) tries once.
    t.serverGoesAway();
    QVERIFY(!conn.tryExec(QStringLiteral("SELECT 1")));
    const int tried = conn.loginAttempts();
    // Back within the pause on the station's clock: the timers wait it out.
    t.serverComesBack();
    db::setReconnectClock(stationClock);
    now += 500ms;
    QVERIFY(!conn.tryExec(QStringLiteral("SELECT 1")));
    QCOMPARE(conn.loginAttempts(), tried);

    w.Text1[0]->setText(TestVenue::CashierCode);
    w.Text1[1]->setText(TestVenue::CashierPassword);
    QTest::mouseClick(w.cmdOK, Qt::LeftButton);
    QVERIFY2(w.LogOK, qPrintable(w.statusText()));
    QCOMPARE(conn.loginAttempts(), tried + 1);
    VERIFY_BOXES(boxes);
}

int main(int argc, char** argv)
{
    StationApplication app(argc, argv);
    TestLoginReturn test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_loginreturn.moc"
