// The shared-card windows' waiting cycle against the stand-in service:
// connect then send, the reply guard, the time-outs at their boundaries on
// the server's clock, the cancel and a late reply, socket errors, and the
// close refused while waiting.
#include "ScriptedBoxes.h"
#include "ShareService.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "ui/windows/OwnerButton.h"
#include "LoadedWait.h"

#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

namespace {

// Runs the waiting panel through whole requests against a service created by the test, with the
// panel's clock under the test's control. Window ties the panel's callbacks to plain members: sent
// records the options handed over, commandsOn and resets what the panel does to its host, and
// replies the lists that takeReply accepts. Time-outs advance through tick alone, while the socket
// traffic takes real time and is awaited with QTRY. The service must be started before the first
// send, and a box's answer queued before the step that shows the box.
struct Window {
    explicit Window(const QString& engine)
        : t(engine), v(t.db()), svcDb(t.openAnother()), svc(*svcDb, 1), rc(t.db())
    {
        svc.addWorkstation(2, QStringLiteral("东城店"));
        w.setWindowTitle(QStringLiteral("查询在线工作站"));
        w.resize(400, 300);
        panel = new ShareWaitPanel(&w, rc,
                                   {[this](const QString& opt) {
                                        sent << opt;
                                        return opt == QLatin1String("refused") ? QStringLiteral("参数错误")
                                                                                : rc.QueryOnLineWorkstation();
                                    },
                                    [](const QString&) { return QStringLiteral("正在查询在线工作站"); },
                                    [this](bool on) { commandsOn = on; }, [this] { ++resets; }});
        // The clock stands still between ticks, so a slow machine cannot push a test over a time
        // limit.
        panel->setServerTime([this] { return clock.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); });
        QObject::connect(&rc, &RemoteCard_Ctl::QueryOnLineWorkstationOK, [this](const QString& list) {
            // takeReply decides whether this reply is still wanted; after a cancel it says no and
            // replies stays empty.
            if (panel->takeReply(QStringLiteral("online"))) replies << list;
        });
    }
    // Moves the clock before running the timer's slot, so the check sees the new time. Ticks add
    // up: 20 and then 1 is judged at 21 s.
    void tick(int seconds)
    {
        clock = clock.addSecs(seconds);
        panel->TimerCheck_Timer();
    }

    TestDb t;
    TestVenue v;
    std::unique_ptr<db::Database> svcDb;
    cardsharesvc::ShareService svc;
    RemoteCard_Ctl rc;
    // Declared after rc and so destroyed before it: the child panel goes while the control it
    // refers to still exists.
    QWidget w;
    ShareWaitPanel* panel = nullptr;
    ScriptedBoxes boxes;
    QDateTime clock = QDateTime::fromString("2026-12-13 10:00:00", "yyyy-MM-dd hh:mm:ss");
    QStringList sent, replies;
    bool commandsOn = true;
    int resets = 0;
};

} // namespace

class TestWaitPanel : public QObject {
    Q_OBJECT
private slots:
    void connectThenSend_data() { ENGINE_DATA(); }
    void connectThenSend();
    void timeOuts_data() { ENGINE_DATA(); }
    void timeOuts();
    void cancelAndLateReply_data() { ENGINE_DATA(); }
    void cancelAndLateReply();
};

void TestWaitPanel::connectThenSend()
{
    QFETCH(QString, engine);
    Window x(engine);
    QVERIFY(x.svc.start());
    x.panel->CurOpt = QStringLiteral("online");
    x.panel->SendPendingOpt();
    QVERIFY(x.panel->waiting());
    QVERIFY(!x.commandsOn);
    QCOMPARE(x.panel->LabTip->text(), QStringLiteral("连接到本地服务器"));
    QVERIFY(x.sent.isEmpty());
    // A second send while waiting does nothing.
    x.panel->SendPendingOpt();
    // The whole list is compared, so a second "online" from the repeated call would fail here.
    QTRY_COMPARE_WITH_TIMEOUT(x.sent, QStringList{"online"}, kLoadedWaitMs);
    QCOMPARE(x.panel->LabTip->text(), QStringLiteral("正在查询在线工作站"));
    QTRY_COMPARE_WITH_TIMEOUT(x.replies.size(), 1, kLoadedWaitMs);
    QVERIFY(!x.panel->waiting());
    QVERIFY(x.panel->PicTip->isHidden());
    QVERIFY(x.commandsOn);

    // A request the control refuses: the message, and the window reset.
    x.boxes.answer(box::vbOK);
    x.panel->CurOpt = QStringLiteral("refused");
    // The connection still stands from the first request, so the refusal arrives within this call
    // and needs no waiting.
    x.panel->SendPendingOpt();
    QCOMPARE(x.boxes.last().text, QStringLiteral("操作时出错，原因：参数错误"));
    QVERIFY(!x.panel->waiting());
    QVERIFY(x.panel->CurOpt.isEmpty());
    VERIFY_BOXES(x.boxes);
}

void TestWaitPanel::timeOuts()
{
    QFETCH(QString, engine);
    {
        // Connecting to a service that never answers the handshake: 20 s
        // still wait, 21 s give up.
        Window x(engine);
        QVERIFY(x.svc.start());
        x.svc.misbehave(QStringLiteral("ClientConnect"), {Misbehaviour::Silent});
        x.panel->CurOpt = QStringLiteral("online");
        x.panel->SendPendingOpt();
        x.tick(20);
        QVERIFY(x.panel->waiting());
        x.boxes.answer(box::vbOK);
        x.tick(1);
        QVERIFY(!x.panel->waiting());
        QCOMPARE(x.boxes.last().text, QStringLiteral("与本地服务器连接失败，可能本地服务器程序未开启"));
        QVERIFY(x.panel->CurOpt.isEmpty());
        VERIFY_BOXES(x.boxes);
    }
    {
        // Connected, the service silent: 60 s counted from the sending.
        Window x(engine);
        QVERIFY(x.svc.start());
        x.svc.misbehave(QStringLiteral("QueryOnLineWorkstation"), {Misbehaviour::Silent});
        x.panel->CurOpt = QStringLiteral("online");
        x.panel->SendPendingOpt();
        // Moves the clock before the event loop runs, so the request is sent at 15 s on the test's
        // clock.
        x.tick(15); // connecting took 15 s
        QTRY_COMPARE_WITH_TIMEOUT(x.sent.size(), 1, kLoadedWaitMs);
        // The clock is now at 75 s, but 60 s after the sending. Counting from the start of the
        // connection would already have given up here.
        x.tick(60);
        QVERIFY(x.panel->waiting());
        x.boxes.answer(box::vbOK);
        x.tick(1);
        QVERIFY(!x.panel->waiting());
        QCOMPARE(x.boxes.last().text, QStringLiteral("与远程服务器通信失败，请检查本地服务器程序与网络连接"));
        VERIFY_BOXES(x.boxes);
    }
}

void TestWaitPanel::cancelAndLateReply()
{
    QFETCH(QString, engine);
    Window x(engine);
    QVERIFY(x.svc.start());
    // The reply must still be outstanding at the cancel and arrive within the 600 ms waited below,
    // so the two numbers belong together.
    x.svc.misbehave(QStringLiteral("QueryOnLineWorkstation"), {Misbehaviour::Late, QString(), 300});
    x.panel->CurOpt = QStringLiteral("online");
    x.panel->SendPendingOpt();
    QTRY_COMPARE_WITH_TIMEOUT(x.sent.size(), 1, kLoadedWaitMs);
    // The window cannot be closed while waiting.
    x.w.show();
    x.w.close();
    QVERIFY(x.w.isVisible());
    emit x.panel->CmdTip->Click();
    QVERIFY(!x.panel->waiting());
    QCOMPARE(x.resets, 1);
    QTest::qWait(600); // the late reply comes and is ignored
    QVERIFY(x.replies.isEmpty());
    x.w.close();
    QVERIFY(!x.w.isVisible());

    // A lost line while idle still says so and resets the window.
    x.boxes.answer(box::vbOK);
    // The loss is noticed in the event loop, which shows the box there, so its answer has to be
    // queued already.
    x.svc.dropAll();
    QTRY_VERIFY_WITH_TIMEOUT(!x.boxes.shown().isEmpty(), kLoadedWaitMs);
    QVERIFY(x.boxes.last().text.startsWith(QStringLiteral("与服务端连接时出错，原因：\r\n")));
    QCOMPARE(x.resets, 2);
    VERIFY_BOXES(x.boxes);
}

QTEST_MAIN(TestWaitPanel)
#include "tst_waitpanel.moc"
