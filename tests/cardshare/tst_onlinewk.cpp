// "查询在线工作站" against the stand-in service: the answer shown on each
// activation, a refusal shown as the service words it, an unreachable
// service, a late reply after the time-out, and closing while waiting.
#include "ScriptedBoxes.h"
#include "ShareService.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "cardshare/windows/frmRemoteCard_OnLineWK.h"
#include "LoadedWait.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

namespace {

const QString Waiting = QStringLiteral("正在查询在线工作站");

struct Online {
    explicit Online(const QString& engine) : t(engine), v(t.share()), svcDb(t.openAnother())
    {
        svc = std::make_unique<cardsharesvc::ShareService>(*svcDb, 1);
        svc->addWorkstation(2, QStringLiteral("东城店"));
        svc->addWorkstation(3, QStringLiteral("西城店"));
        svc->addWorkstation(4, QStringLiteral("南城店"), false);
    }
    // The window on a clock of the test's own.
    std::unique_ptr<frmRemoteCard_OnLineWK> open()
    {
        auto w = std::make_unique<frmRemoteCard_OnLineWK>();
        w->wait->setServerTime([this] { return clock.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); });
        return w;
    }
    void tick(frmRemoteCard_OnLineWK& w, int seconds)
    {
        clock = clock.addSecs(seconds);
        w.wait->TimerCheck_Timer();
    }

    TestDb t;
    TestVenue v;
    std::unique_ptr<db::Database> svcDb;
    std::unique_ptr<cardsharesvc::ShareService> svc;
    ScriptedBoxes boxes;
    QDateTime clock = QDateTime::fromString("2026-12-13 10:00:00", "yyyy-MM-dd hh:mm:ss");
};

// The text box keeps line breaks as LF.
const QString TwoOnline = QStringLiteral("共2个工作站在线，如下：\n\n东城店、西城店");

} // namespace

class TestOnlineWK : public QObject {
    Q_OBJECT
private slots:
    void askedOnEachActivation_data() { ENGINE_DATA(); }
    void askedOnEachActivation();
    void unreachable_data() { ENGINE_DATA(); }
    void unreachable();
    void connectedAfterTimeOut_data() { ENGINE_DATA(); }
    void connectedAfterTimeOut();
    void lateReplyAndClosing_data() { ENGINE_DATA(); }
    void lateReplyAndClosing();
};

void TestOnlineWK::askedOnEachActivation()
{
    QFETCH(QString, engine);
    Online o(engine);
    QVERIFY(o.svc->start());
    auto w = o.open();
    QCOMPARE(w->windowTitle(), QStringLiteral("查询在线工作站"));
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QVERIFY(w->wait->waiting());
    QVERIFY(w->wait->PicTip->isVisible());
    QCOMPARE(w->wait->LabTip->text(), QStringLiteral("连接到本地服务器"));
    QTRY_COMPARE_WITH_TIMEOUT(w->Text1->toPlainText(), TwoOnline, kLoadedWaitMs);
    QVERIFY(!w->wait->waiting());
    QVERIFY(w->wait->PicTip->isHidden());
    // The text box fills the window.
    QCOMPARE(w->Text1->geometry(), w->rect());

    // Activated again: asks again, already connected. A refusal is shown as
    // the service words it and the previous answer stays.
    o.svc->misbehave(QStringLiteral("QueryOnLineWorkstation"), {Misbehaviour::Refuse, QStringLiteral("本店暂停共享"), 0, Money()});
    o.boxes.answer(box::vbOK);
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(w.get());
    QTRY_VERIFY_WITH_TIMEOUT(!o.boxes.shown().isEmpty(), kLoadedWaitMs);
    QVERIFY(w->wait->LabTip->text() == Waiting);
    QCOMPARE(o.boxes.last().text, QStringLiteral("本店暂停共享"));
    QCOMPARE(o.boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(o.boxes.last().title, QStringLiteral("查询在线工作站"));
    QCOMPARE(w->Text1->toPlainText(), TwoOnline);
    QVERIFY(!w->wait->waiting());

    // The next answer replaces the text.
    o.svc->addWorkstation(3, QStringLiteral("西城店"), false);
    w->QueryOnlineWK();
    QTRY_COMPARE_WITH_TIMEOUT(w->Text1->toPlainText(), QStringLiteral("共1个工作站在线，如下：\n\n东城店"), kLoadedWaitMs);
    VERIFY_BOXES(o.boxes);
}

void TestOnlineWK::unreachable()
{
    QFETCH(QString, engine);
    Online o(engine);
    // The service registered its address, then went away.
    QVERIFY(o.svc->start());
    o.svc.reset();
    auto w = o.open();
    o.boxes.answer(box::vbOK);
    w->QueryOnlineWK();
    QCOMPARE(w->wait->LabTip->text(), QStringLiteral("连接到本地服务器"));
    QTRY_VERIFY_WITH_TIMEOUT(!o.boxes.shown().isEmpty(), kLoadedWaitMs);
    // The refused connection comes as the control's socket error, with its reason.
    const box::Request& shown = o.boxes.last();
    QVERIFY2(shown.text.startsWith(QStringLiteral("与服务端连接时出错，原因：\r\n")) && shown.text.size() > 14,
             qPrintable(shown.text));
    QCOMPARE(shown.iconOf(), int(box::vbCritical));
    QVERIFY(!w->wait->waiting());
    QVERIFY(w->wait->PicTip->isHidden());
    QCOMPARE(w->Text1->toPlainText(), QString());
    VERIFY_BOXES(o.boxes);
}

void TestOnlineWK::connectedAfterTimeOut()
{
    QFETCH(QString, engine);
    Online o(engine);
    QVERIFY(o.svc->start());
    auto w = o.open();
    // The handshake's answer comes late: the wait gives up after 21 s, yet
    // the question, always pending, goes out once the connection is made.
    o.svc->misbehave(QStringLiteral("ClientConnect"), {Misbehaviour::Late, QString(), 300, Money()});
    w->QueryOnlineWK();
    o.tick(*w, 20);
    QVERIFY(w->wait->waiting());
    o.boxes.answer(box::vbOK);
    o.tick(*w, 1);
    QCOMPARE(o.boxes.last().text, QStringLiteral("与本地服务器连接失败，可能本地服务器程序未开启"));
    QVERIFY(!w->wait->waiting());
    QTRY_COMPARE_WITH_TIMEOUT(w->Text1->toPlainText(), TwoOnline, kLoadedWaitMs);
    VERIFY_BOXES(o.boxes);
}

void TestOnlineWK::lateReplyAndClosing()
{
    QFETCH(QString, engine);
    Online o(engine);
    QVERIFY(o.svc->start());
    auto w = o.open();
    o.svc->misbehave(QStringLiteral("QueryOnLineWorkstation"), {Misbehaviour::Late, QString(), 400, Money()});
    w->QueryOnlineWK();
    QTRY_COMPARE_WITH_TIMEOUT(w->wait->LabTip->text(), Waiting, kLoadedWaitMs);
    o.tick(*w, 60);
    QVERIFY(w->wait->waiting());
    o.boxes.answer(box::vbOK);
    o.tick(*w, 1);
    QCOMPARE(o.boxes.last().text, QStringLiteral("与远程服务器通信失败，请检查本地服务器程序与网络连接"));
    QVERIFY(!w->wait->waiting());
    QTest::qWait(700);   // the late reply comes and is ignored
    QCOMPARE(w->Text1->toPlainText(), QString());

    // Asked again (the question stays pending) and closed while waiting: the
    // window closes, and the reply that follows changes nothing.
    o.svc->misbehave(QStringLiteral("QueryOnLineWorkstation"), {Misbehaviour::Late, QString(), 300, Money()});
    w->QueryOnlineWK();
    QVERIFY(w->wait->waiting());
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QVERIFY(!w->wait->waiting());
    QTest::qWait(600);
    QCOMPARE(w->Text1->toPlainText(), QString());
    VERIFY_BOXES(o.boxes);
}

QTEST_MAIN(TestOnlineWK)
#include "tst_onlinewk.moc"
