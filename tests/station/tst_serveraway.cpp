// The station survives its database: with the server gone (PostgreSQL: every
// session ended and new ones refused; SQLite: every statement failing) the
// windows that run timers keep ticking, the program lives, the cashier is
// told once rather than at every tick, in the station's words; a command
// given meanwhile puts back what it set for its work (a poll, a panel over
// the window); once the server is back the same windows work again without
// a restart. The station waits for a try to log in again a moment only, as it
// does for the cashier (StationsHold): once the server is back the windows'
// own work, ticking on, takes the connection back, and a command given while
// it is still away is told so and given again, as a cashier does.
#include "../cardshare/HubRows.h"
#include "AsACashier.h"
#include "CardReader.h"
#include "CardVenue.h"
#include "MiniApp.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "StationDriver.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/Login.h"
#include "app/Migrations.h"
#include "app/ShiftHandover.h"
#include "app/windows/frmOver.h"
#include "app/windows/StationApplication.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "cards/CardPayInfo.h"
#include "checkout/PayRecords.h"
#include "cards/windows/frmQuery_Card.h"
#include "cards/windows/frmRead_Card.h"
#include "cardshare/windows/frmRemoteCard.h"
#include "cardshare/windows/frmRemoteCard_QueryCard.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/SelectOrders.h"
#include "mainwin/MainTimers.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/Toolbar.h"
#include "mainwin/windows/frmPaySelect.h"
#include "mainwin/windows/frmShowInfo.h"
#include "ui/windows/OwnerButton.h"
#include "mobilepay/Gateway.h"
#include "mobilepay/windows/frmMobilePay.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/DbError.h"
#include "settlement/windows/SettleCommand.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>
#include <utility>
#include <unistd.h>

namespace {

const QString kCard = QStringLiteral("8001");

// One window under test: its timers, and a check that it works again.
struct Window {
    std::shared_ptr<QObject> keep;
    QList<QTimer*> timers;
    std::function<bool()> works;
    // A window whose database work runs on the cashier's command: its button.
    QWidget* command = nullptr;
    // The box the window shows by design when it works again, if any.
    QString worksBox = {};
};

Window mainWindow(PricedVenue& v)
{
    std::shared_ptr<frmPaySelect> w = openMainWindow();
    mainwin::MainTimers& t = w->timers();
    return {w, {&t.Timer1, &t.Timer2}, [w, &v] {
                // A line charged meanwhile shows in the tree at the next rebuild.
                v.addPending({});
                w->TreeView1->clear();
                w->timers().Timer1_Timer();
                return w->TreeView1->topLevelItemCount() > 0;
            }};
}

Window cardDialog(PricedVenue& v)
{
    cardvenue::addCardType(v.db(), "01", "金卡", "0.8");
    cardvenue::addCard(v.db(), kCard, "01", "500", "50", {});
    cards::ClearPayCards();
    auto w = std::make_shared<frmRead_Card>();
    return {w, {&w->TimerWxAPP, &w->Timer1->timer()}, [w, &v] {
                // The mini-app's answer is taken at the next tick.
                miniapp::chooseCards(v.db(), PCName, {kCard});
                w->TimerWxAPP_Timer();
                return cards::PayCards()[1].CardNo == kCard;
            }};
}

// What the checkout hands the mobile-payment window.
void mobilePayAmounts()
{
    MobileBillMoney = Money::fromInt(100);
    MobilePayMoney = Money::fromInt(60);
    MobileBillType = QStringLiteral("消费");
    MobilePays = {MobilePayItem{}};
    MobilePaidFlag = 0;
}

Window mobilePay(PricedVenue& v)
{
    mobilePayAmounts();
    auto w = std::make_shared<mobilepay::frmMobilePay>();
    return {w, {w->TimerWxAPP}, [w, &v] {
                // The window's own request is still there to be answered.
                return v.db().scalar("SELECT COUNT(*) FROM Temp_MicroCloudPay WHERE ID = ?", {w->appRequestId()}).toInt()
                    == 1;
            }};
}

// The cashier messages: "刷新" reads them again.
Window messages(PricedVenue&)
{
    auto w = std::make_shared<frmShowInfo>();
    return {w, {}, [w] {
                w->model->removeRows(0, w->model->rowCount());
                QTest::mouseClick(w->CmdQuery, Qt::LeftButton);
                return true;
            },
            w->CmdQuery};
}

// The shared-card hub: "查询记录" reads its list again.
Window shareHub(PricedVenue& v)
{
    hubrows::addNetwork(v.db());
    auto w = std::make_shared<cardshare::frmRemoteCard>();
    return {w, {}, [w, &v] {
                // A consumption confirmed meanwhile shows at the next query.
                hubrows::addOpt(v.db(), {});
                QTest::mouseClick(w->Command1, Qt::LeftButton);
                return w->TDBGrid1->rowCount() == 1;
            },
            w->Command1};
}

// The shared-card query: its card-reader mailbox is polled.
Window shareQueryCard(PricedVenue& v)
{
    cardvenue::addCardType(v.db(), "01", "金卡");
    cardvenue::addCard(v.db(), kCard, "01", "500");
    auto w = std::make_shared<cardshare::frmRemoteCard_QueryCard>();
    return {w, {w->Timer1}, [w, &v] {
                // A card of this venue presented: looked up and refused here.
                v.db().exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?",
                            {QStringLiteral("CHIP-") + kCard, w->Mailbox->requestId()});
                tick({w->Timer1});
                return true;
            },
            nullptr, QStringLiteral("该卡为本地卡(8001),在此操作无效！")};
}

// The card query list: polled for cards, and "查 询" reads the card typed.
Window cardQuery(PricedVenue& v)
{
    cardvenue::addCardType(v.db(), "01", "金卡");
    cardvenue::addCard(v.db(), kCard, "01", "500");
    auto w = std::make_shared<cards::frmQuery_Card>();
    w->Text1->setText(kCard);
    return {w, {&w->Timer1()}, [w, &v] {
                w->Text1->clear();
                v.db().exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?",
                            {QStringLiteral("CHIP-") + kCard, w->Request->requestId()});
                tick({&w->Timer1()});
                return w->Text1->text() == kCard && w->Label3[1]->text() == u"500";
            },
            w->Command1};
}

// The shift lock, taking operator cards: its login control polls the mailbox.
Window shiftLock(PricedVenue& v)
{
    SaveSystemSetup(QStringLiteral("收银"), QStringLiteral("是否允许刷操作员卡进入系统"), QStringLiteral("是"));
    auto w = std::make_shared<frmOver>();
    return {w, {&w->UC_Login1->timer()}, [w, &v] {
                // A card of no user is read and refused.
                cardreader::presentCard(v.db(), ReadComputerName(), QStringLiteral("NOBODY"),
                                        QStringLiteral("登录系统"));
                tick({&w->UC_Login1->timer()});
                return w->UC_Login1->isPolling();
            },
            nullptr, QStringLiteral("非法的操作员卡")};
}

using Opener = Window (*)(PricedVenue&);

// A command given while the server goes away: what the window set for its
// work goes back, the cashier is told once (the box's first half `told`),
// and the same window works again once the server is back.
struct Command {
    std::shared_ptr<QObject> keep;
    // The window's timers, ticking on as it waits for the cashier.
    QList<QTimer*> timers;
    // Gives the command; `away` takes the server away at the command's own
    // moment.
    std::function<void(const std::function<void()>& away)> give;
    std::function<bool()> stateBack;
    std::function<bool()> worksAgain;
    QString told;
    // The box the window shows by design when it works again, if any.
    QString worksBox = {};
};

// As the application delivers a click: a failure that escapes the handler
// ends where the station's own failures end, not in the test.
void deliver(QObject* receiver, const std::function<void()>& handler)
{
    QMetaObject::invokeMethod(receiver, handler, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
}

// The card-payment dialog's room swipe, ticked: the dialog's card-reader
// request is to be replaced, which fails; the request before is still there
// and the poll goes on reading it.
Command roomSwipe(PricedVenue& v)
{
    Window d = cardDialog(v);
    auto w = std::static_pointer_cast<frmRead_Card>(d.keep);
    w->selectHouse = nullptr;
    return {w,
            d.timers,
            [w](const std::function<void()>& away) {
                away();
                deliver(w.get(), [w] { w->Check1->click(); });
            },
            [w] { return w->Timer1->isPolling(); },
            [w, &v] {
                if (cardreader::presentCard(v.db(), ReadComputerName(), QStringLiteral("CHIP-") + kCard)
                    != w->Timer1->requestId())
                    return false;
                QTimerEvent e(w->Timer1->timer().timerId());
                QCoreApplication::sendEvent(&w->Timer1->timer(), &e);
                return cards::PayCards()[1].CardNo == kCard;
            },
            QStringLiteral("读取贵宾卡时出错,")};
}

// Answers at once: an order created is open, an order asked about is paid.
// `answering` runs as it answers.
struct InstantGateway : mobilepay::MobilePayGateway {
    std::function<void()> answering;
    void answer()
    {
        if (answering) std::exchange(answering, {})();
    }
    void CreateOrder(mobilepay::MobilePayOrder& o) override
    {
        o.ReqSent = o.ReqOK = true;
        o.ID = QStringLiteral("G-") + o.Attach;
        answer();
    }
    void QueryOrder(mobilepay::MobilePayOrder& o) override
    {
        o.ReqOK = o.IsPaid = true;
        answer();
    }
    bool GetQRCode(const QString&, QByteArray&, QString&) override { return false; }
};

// The mobile-payment window on that gateway (the window goes first).
struct MobilePayHeld : QObject {
    InstantGateway gateway;
    std::unique_ptr<mobilepay::frmMobilePay> w;
};

// The window's waiting panel holds it shut while it shows; the unpaid
// order's check then takes the gateway's "paid".
Command mobilePayCommand(PricedVenue& v, bool byPayCode)
{
    mobilePayAmounts();
    auto held = std::make_shared<MobilePayHeld>();
    held->w = std::make_unique<mobilepay::frmMobilePay>(nullptr, &held->gateway);
    mobilepay::frmMobilePay* w = held->w.get();
    if (!byPayCode) {
        v.db().exec("INSERT INTO MobilePay_List (LocalOrderCode, Payway, PayCode, ProductName, ProductDescription, "
                    "DeviceName, PayMoney, SubmitUser, SubmitTime) VALUES ('L-1', 11, '', '消费', '', '收银PC-101', "
                    "60, '101', GETDATE())");
        w->CmdQuery_Click(1);
    }
    auto check = [w] { w->TDBNoRecv_ButtonClick(0); };
    return {held,
            {w->TimerWxAPP},
            [held, w, byPayCode, check](const std::function<void()>& away) {
                if (byPayCode) {
                    // The gateway takes the order; keeping its answer fails.
                    held->gateway.answering = away;
                    w->TxtReadCode->setText(QStringLiteral("134567890123456789"));
                    deliver(w, [w] { w->CmdReadCode_Click(); });
                } else {
                    away();
                    deliver(w, check);
                }
            },
            [w] { return w->PicTip->isHidden() && w->PicMain->isEnabled() && !w->TimerQuery->isActive(); },
            [w, &v, check] {
                w->CmdQuery_Click(1);
                deliver(w, check);
                return v.db().scalar("SELECT COUNT(*) FROM MobilePay_List WHERE R_IsPaid = 1").toInt() == 1;
            },
            byPayCode ? QStringLiteral("支付订单没有完成，重新支付前请先在“未支付的订单”和“已支付未使用的订单”中"
                                       "查看这笔订单，")
                      : QStringLiteral("查询订单时出错，"),
            QStringLiteral("该订单已支付成功")};
}

Command payCodeOrder(PricedVenue& v) { return mobilePayCommand(v, true); }
Command unpaidOrderCheck(PricedVenue& v) { return mobilePayCommand(v, false); }

using CommandOpener = Command (*)(PricedVenue&);

// The PostgreSQL cluster the tests run on (scripts/lib/pgcluster.sh): its
// data folder beside its socket folder, stopped and started with pg_ctl as
// the user that owns it.
struct Cluster {
    QString socketDir = db::ConnectionInfo::fromConninfo(qEnvironmentVariable("CASHIER_TEST_PG")).host();
    QString dataDir = socketDir + QStringLiteral("/data");
    QString options;

    bool ctl(const QStringList& args)
    {
        QStringList command{QStringLiteral("/usr/lib/postgresql/15/bin/pg_ctl"), QStringLiteral("-D"), dataDir};
        command << args;
        QString program = command.takeFirst();
        if (geteuid() == 0) {
            command.prepend(program);
            command = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command;
            program = QStringLiteral("runuser");
        }
        QProcess p;
        p.start(program, command);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool stop()
    {
        // The server's own command line, to start it again as it was.
        QFile opts(dataDir + QStringLiteral("/postmaster.opts"));
        if (!opts.open(QIODevice::ReadOnly)) return false;
        const QString line = QString::fromUtf8(opts.readAll()).trimmed();
        const qsizetype d = line.indexOf(QStringLiteral("\"-D\""));
        if (d < 0) return false;
        // Past "-D" and its folder.
        const qsizetype afterDir = line.indexOf(u'"', line.indexOf(u'"', d + 5) + 1);
        options = line.mid(afterDir + 1).trimmed();
        return ctl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
    bool start()
    {
        return ctl({QStringLiteral("-w"), QStringLiteral("-l"), socketDir + QStringLiteral("/server.log"),
                    QStringLiteral("-o"), options, QStringLiteral("start")});
    }
};

} // namespace

Q_DECLARE_METATYPE(Opener)
Q_DECLARE_METATYPE(CommandOpener)

class tst_ServerAway : public QObject {
    Q_OBJECT
private slots:
    // The station's saved settings (a kept logout) go to a folder of the test's own.
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    }
    void windowsLiveThrough_data();
    void windowsLiveThrough();
    void commandsPutTheirStateBack_data();
    void commandsPutTheirStateBack();
    void clusterRestartsUnderTheMainWindow();
    void keyBoxCommandsAnswerEachTime_data() { ENGINE_DATA(); }
    void keyBoxCommandsAnswerEachTime();
    void handCardPollComesBack_data() { ENGINE_DATA(); }
    void handCardPollComesBack();
    void outageSaidOnceInOutput_data() { ENGINE_DATA(); }
    void outageSaidOnceInOutput();
    void cashierReadsStationWords_data() { ENGINE_DATA(); }
    void cashierReadsStationWords();
    void automaticWorkTellsAnOutageOnce();
    void leavingDuringAnOutage_data();
    void leavingDuringAnOutage();

private:
    QTemporaryDir settingsDir_;
};

void tst_ServerAway::windowsLiveThrough_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Opener>("open");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "main window") << Opener(&mainWindow);
        TestDb::newRow(e, "card reading dialog") << Opener(&cardDialog);
        TestDb::newRow(e, "mobile payment") << Opener(&mobilePay);
        TestDb::newRow(e, "cashier messages") << Opener(&messages);
        TestDb::newRow(e, "shared-card hub") << Opener(&shareHub);
        TestDb::newRow(e, "shared-card query") << Opener(&shareQueryCard);
        TestDb::newRow(e, "card query list") << Opener(&cardQuery);
        TestDb::newRow(e, "shift lock") << Opener(&shiftLock);
    }
}

void tst_ServerAway::windowsLiveThrough()
{
    QFETCH(QString, engine);
    QFETCH(Opener, open);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    Window w = open(v);
    boxes.clear();
    const StationsHold hold;

    t.databaseGoes();
    if (w.command) {
        // Each command the cashier gives is answered, and the window stays.
        QTest::mouseClick(w.command, Qt::LeftButton);
        QCOMPARE(int(boxes.shown().size()), 1);
        QTest::mouseClick(w.command, Qt::LeftButton);
        QCOMPARE(int(boxes.shown().size()), 2);
    }
    tick(w.timers);
    const int told = int(boxes.shown().size());
    QVERIFY2(told >= 1 && told <= w.timers.size() + (w.command ? 2 : 0), qPrintable(boxes.texts().join(u'\n')));
    // Later ticks go on quietly.
    for (int i = 0; i < 5; ++i) tick(w.timers);
    QCOMPARE(int(boxes.shown().size()), told);
    for (const QString& text : boxes.texts()) {
        QVERIFY2(text.contains(engine == u"pg" ? QStringLiteral("连接断开") : QStringLiteral("数据库没有接受")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("terminating")) && !text.contains(QStringLiteral("I/O")), qPrintable(text));
    }
    for (QTimer* timer : w.timers) QVERIFY(timer->isActive());

    t.databaseReturns();
    // The window's own work takes the connection back: its timers ticking
    // on, quietly while it is still away; a window with none, the cashier's
    // command.
    if (w.timers.isEmpty())
        commandAsACashier(boxes, [&] { QTest::mouseClick(w.command, Qt::LeftButton); });
    else
        QVERIFY(ticksUntil([&] { tick(w.timers); }, stationsConnectionBack));
    QVERIFY2(int(boxes.shown().size()) == told, qPrintable(boxes.texts().join(u'\n')));
    QVERIFY(w.works());
    const int shown = told + (w.worksBox.isEmpty() ? 0 : 1);
    QVERIFY2(int(boxes.shown().size()) == shown, qPrintable(boxes.texts().join(u'\n')));
    if (!w.worksBox.isEmpty()) QCOMPARE(boxes.last().text, w.worksBox);
}

void tst_ServerAway::commandsPutTheirStateBack_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<CommandOpener>("open");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "card payment: room swipe") << CommandOpener(&roomSwipe);
        TestDb::newRow(e, "mobile payment: pay code") << CommandOpener(&payCodeOrder);
        TestDb::newRow(e, "mobile payment: unpaid order's check") << CommandOpener(&unpaidOrderCheck);
    }
}

void tst_ServerAway::commandsPutTheirStateBack()
{
    QFETCH(QString, engine);
    QFETCH(CommandOpener, open);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    Command c = open(v);
    boxes.clear();
    const StationsHold hold;

    c.give([&] {
        t.databaseGoes();
    });
    QVERIFY(c.stateBack());
    QVERIFY2(boxes.shown().size() == 1, qPrintable(boxes.texts().join(u'\n')));
    QVERIFY2(boxes.last().text.startsWith(c.told + QStringLiteral("原因：")), qPrintable(boxes.last().text));

    t.databaseReturns();
    // The window's timers take the connection back, quietly.
    QVERIFY(ticksUntil([&] { tick(c.timers); }, stationsConnectionBack));
    QVERIFY2(boxes.shown().size() == 1, qPrintable(boxes.texts().join(u'\n')));
    QVERIFY(c.worksAgain());
    QVERIFY(c.stateBack());
    QVERIFY2(boxes.shown().size() == (c.worksBox.isEmpty() ? 1 : 2), qPrintable(boxes.texts().join(u'\n')));
    if (!c.worksBox.isEmpty()) QCOMPARE(boxes.last().text, c.worksBox);
}

// The whole server stops and starts again under a running main window; the
// cashier is told once while it is away, and then settles a bill without
// restarting the station. (The test runs alone: it stops the shared cluster.)
void tst_ServerAway::clusterRestartsUnderTheMainWindow()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG");
    TestDb t(QStringLiteral("pg"));
    PricedVenue v(t.share());
    if (!MergeCurrency(t.db())) QFAIL("currency merge failed");
    LoadSystemSet();
    settlement::RegisterSettleCommand();
    SaveSystemSetup(QStringLiteral("printsys"), QStringLiteral("print"), QStringLiteral("2"));
    ScriptedBoxes boxes;
    Window w = mainWindow(v);
    boxes.clear();

    Cluster cluster;
    if (!QFile::exists(cluster.dataDir + QStringLiteral("/postmaster.opts")))
        QSKIP("the server is not a cluster of the test run's own");
    const StationsHold hold;
    QVERIFY(cluster.stop());
    tick(w.timers);
    tick(w.timers);
    const bool started = cluster.start();
    QVERIFY(started);
    t.reconnectPausesOver();
    QCOMPARE(int(boxes.shown().size()), 1);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("连接断开")), qPrintable(boxes.last().text));
    // The timers take the connection back, quietly.
    QVERIFY(ticksUntil([&] { tick(w.timers); }, stationsConnectionBack));
    QCOMPARE(int(boxes.shown().size()), 1);

    // A tag taken into the working bill and settled in cash.
    settleOneCashBill(v, boxes);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Bills").toInt(), 1);
}

// The database goes while a tag is in the working bill: the timers tell
// the cashier once, in notices that leave the keyboard to the key box, and
// every command typed there is answered by its own box.
void tst_ServerAway::keyBoxCommandsAnswerEachTime()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    Window w = mainWindow(v);
    auto* main = static_cast<frmPaySelect*>(w.keep.get());
    v.addPending({});
    QTest::keyClicks(main->Text1, TestVenue::HandTag);
    QTest::keyClick(main->Text1, Qt::Key_Return);
    QCOMPARE(int(v.workingBill().size()), 1);
    boxes.clear();
    const StationsHold hold;

    t.databaseGoes();
    tick(w.timers);
    QVERIFY(!boxes.shown().isEmpty());
    for (const box::Request& r : boxes.shown()) QCOMPARE(r.kind, box::Request::Notice);
    const int notices = int(boxes.shown().size());
    for (int i = 1; i <= 2; ++i) {
        boxes.answer(box::vbOK);
        QTest::keyClicks(main->Text1, QStringLiteral("-"));
        QTest::keyClick(main->Text1, Qt::Key_Return);
        tick(w.timers);
        QCOMPARE(int(boxes.shown().size()), notices + i);
        QCOMPARE(boxes.last().kind, box::Request::Plain);
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("选择结帐单时出错，原因：")), qPrintable(boxes.last().text));
    }
    VERIFY_BOXES(boxes);

    t.databaseReturns();
    // The same command, with the server back, gives the lines back; told
    // in the first moment that the connection is still away, the cashier
    // gives it again.
    commandAsACashier(boxes, [&] {
        QTest::keyClicks(main->Text1, QStringLiteral("-"));
        QTest::keyClick(main->Text1, Qt::Key_Return);
    });
    QCOMPARE(int(v.workingBill().size()), 0);
    VERIFY_BOXES(boxes);
}

// The main window's request for the hand-card reader cannot be made while
// the server is away (after a task window gave the reader back): once the
// server is back the window makes it again by itself and reads cards.
void tst_ServerAway::handCardPollComesBack()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    Window w = mainWindow(v);
    mainwin::MainTimers& timers = static_cast<frmPaySelect*>(w.keep.get())->timers();
    QVERIFY2(timers.cardRequestActive(), qPrintable(boxes.texts().join(u'\n')));
    boxes.clear();
    const StationsHold hold;

    t.databaseGoes();
    // A failing SQLite file is told in a box; a server's outage is work
    // that runs by itself, told in the outage's one notice.
    const bool outage = engine == u"pg";
    if (!outage) boxes.answer(box::vbOK);
    timers.StartReadHandCard();
    QVERIFY(!timers.cardRequestActive());
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("登记读手牌请求时出错")), qPrintable(boxes.last().text));
    QCOMPARE(boxes.last().kind, outage ? box::Request::Notice : box::Request::Plain);
    for (int i = 0; i < 45; ++i) tick({&timers.Timer2});
    QVERIFY(!timers.cardRequestActive());

    t.databaseReturns();
    QVERIFY(ticksUntil([&] { tick({&timers.Timer2}); }, [&] { return timers.cardRequestActive(); }));
    for (const box::Request& r : boxes.shown().mid(1)) QCOMPARE(r.kind, box::Request::Notice);
    VERIFY_BOXES(boxes);
}

// The program's output through an outage under the main window: the loss
// said once, the error log's failures once, no warning for each statement
// of the session that went, and the return said once.
namespace {
QStringList g_output;
void keepOutput(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_output << text;
}
int linesWith(const char* text)
{
    return int(std::count_if(g_output.cbegin(), g_output.cend(),
                             [&](const QString& l) { return l.contains(QLatin1String(text)); }));
}
} // namespace

void tst_ServerAway::outageSaidOnceInOutput()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    Window w = mainWindow(v);
    auto* main = static_cast<frmPaySelect*>(w.keep.get());
    // The log takes a text: what earlier tests left uncounted is said now.
    WriteErrorLog(QStringLiteral("检查"));
    g_output.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepOutput);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    const StationsHold hold;

    t.databaseGoes();
    for (int i = 0; i < 3; ++i) {
        boxes.answer(box::vbOK);
        QTest::keyClicks(main->Text1, QStringLiteral("-"));
        QTest::keyClick(main->Text1, Qt::Key_Return);
        // Past a message check of the main window each time.
        for (int k = 0; k < 22; ++k) tick(w.timers);
    }
    QCOMPARE(linesWith("Unable to free statement"), 0);
    QCOMPARE(linesWith("error log not written"), 1);
    QCOMPARE(linesWith("connection lost"), engine == u"pg" ? 1 : 0);
    QVERIFY2(g_output.size() <= 3, qPrintable(g_output.join(u'\n')));

    t.databaseReturns();
    QVERIFY(ticksUntil([&] { tick(w.timers); }, stationsConnectionBack));
    WriteErrorLog(QStringLiteral("检查"));
    QCOMPARE(linesWith("connection back"), engine == u"pg" ? 1 : 0);
    QCOMPARE(linesWith("error log written again"), 1);
    VERIFY_BOXES(boxes);
}

// What the cashier reads after "原因：" for each kind of failure, and the
// engine's own text in the error log only.
void tst_ServerAway::cashierReadsStationWords()
{
    QFETCH(QString, engine);
    const QString busy = QStringLiteral("数据库正忙，其它收银台正在处理同样的数据。请再试一次。");
    const QString refused = QStringLiteral("数据库没有接受这个操作（详情已记入错误日志）。请再试一次；仍不成功请联系系统管理员。");
    const QString gone = QStringLiteral("与数据库服务器的连接断开了。请稍后再试一次；仍不成功请检查网络和数据库服务器。");
    struct Case { const char* raw; const char* code; bool lost; QString words; };
    const Case cases[] = {
        {"ERROR:  deadlock detected DETAIL:  Process 8391 waits for ShareLock", "40P01", false, busy},
        {"ERROR:  could not serialize access due to concurrent update", "40001", false, busy},
        {"database is locked", "5", false, busy},
        {"database table is locked", "6", false, busy},
        {"database is locked (snapshot)", "517", false, busy},
        {"ERROR:  duplicate key value violates unique constraint", "23505", false, refused},
        {"disk I/O error", "10", false, refused},
        {"FATAL:  terminating connection due to administrator command", "57P01", true, gone},
    };
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    for (const Case& c : cases) {
        const QString raw = QString::fromUtf8(c.raw);
        boxes.answer(box::vbOK);
        const db::DbError e = db::DbError::engineFailure(raw, QStringLiteral("UPDATE Cards SET Balance = ?"),
                                                         QString::fromUtf8(c.code), c.lost);
        ReportFailure(QStringLiteral("充值不成功，"), e, QStringLiteral("充值"));
        QCOMPARE(boxes.last().text, QStringLiteral("充值不成功，原因：") + c.words);
        QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE ? AND TextData LIKE ?",
                               {QStringLiteral("%") + raw + QStringLiteral("%"), QStringLiteral("%UPDATE Cards%")})
                     .toInt(),
                 1);
    }
    VERIFY_BOXES(boxes);
    // The station's own words pass as they are, and are not logged.
    const int logged = t.db().scalar("SELECT COUNT(*) FROM Error_Log").toInt();
    QCOMPARE(CashierReason(db::DbError(QStringLiteral("该卡已被其它收银台改变"))), QStringLiteral("该卡已被其它收银台改变"));
    QCOMPARE(CashierReason(std::runtime_error("缺纸")), QStringLiteral("缺纸"));
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Error_Log").toInt(), logged);
}

// An outage under the main window and a card dialog, each with timers of
// its own: the automatic work of both (the tree, the message poll, the
// card-reader requests, the dialog's polls, the main window's request made
// again after a task window) tells it in one notice in all, until the
// connection logs in again. The next outage is told again, here first by the
// cashier's commands, which answer for themselves each time; the automatic
// work then adds nothing. PostgreSQL only: an outage is a server's (sessions
// ended, the login refused); a failing SQLite file is told by each window
// once (windowsLiveThrough).
void tst_ServerAway::automaticWorkTellsAnOutageOnce()
{
    if (!TestDb::hasPostgres()) QSKIP("an outage needs a server: CASHIER_TEST_PG");
    TestDb t(QStringLiteral("pg"));
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    Window main = mainWindow(v);
    Window dialog = cardDialog(v);
    auto* w = static_cast<frmPaySelect*>(main.keep.get());
    v.addPending({});
    w->SelectOrders(TestVenue::HandTag, {}, false);
    QCOMPARE(int(v.workingBill().size()), 1);
    boxes.clear();
    const StationsHold hold;

    for (const bool commandsFirst : {false, true}) {
        const qsizetype before = boxes.shown().size();
        t.databaseGoes();
        if (commandsFirst)
            for (int i = 0; i < 2; ++i) {
                boxes.answer(box::vbOK);
                QTest::keyClicks(w->Text1, QStringLiteral("-"));
                QTest::keyClick(w->Text1, Qt::Key_Return);
            }
        // Past the main window's message poll and its request made again.
        for (int i = 0; i < 22; ++i) {
            tick(main.timers);
            tick(dialog.timers);
        }
        w->timers().StartReadHandCard();
        tick(main.timers);
        const QList<box::Request> told = boxes.shown().mid(before);
        QVERIFY2(told.size() == (commandsFirst ? 2 : 1), qPrintable(boxes.texts().join(u'\n')));
        for (const box::Request& r : told) {
            QCOMPARE(r.kind, commandsFirst ? box::Request::Plain : box::Request::Notice);
            QVERIFY2(r.text.contains(QStringLiteral("连接断开")), qPrintable(r.text));
        }

        t.databaseReturns();
        // The timers take the connection back, quietly: a login ends the outage.
        QVERIFY(ticksUntil(
            [&] {
                tick(main.timers);
                tick(dialog.timers);
            },
            stationsConnectionBack));
        QCOMPARE(boxes.shown().size(), before + told.size());
    }
    VERIFY_BOXES(boxes);
}

namespace {

// The boxes of a test, where the box of lines left held stays open for
// minutes: the workstation clock moves on while it is shown. `shownAt` is
// the clock's reading as it opened.
class SlowHeldLinesBox : public ScriptedBoxes {
public:
    box::Reply present(const box::Request& request) override
    {
        if (request.text.startsWith(QStringLiteral("已选结帐单没有退还"))) {
            shownAt = wsclock::nowText();
            wsclock::setNow(wsclock::now().addSecs(163));
        }
        return ScriptedBoxes::present(request);
    }
    QString shownAt;
};

} // namespace

// The cashier leaves while the database is away. On PostgreSQL, with a tag
// held, the database goes while the checkout is open: the steps the main
// window takes after it (the card reader's request, the checkout's state,
// the working bill read again) and the timers tell it in one notice. The
// close asks; on 是 it says in one box that the lines stay held, only when
// some are, and the window closes. Neither the release nor the logout sends
// a login, however long after the last try the cashier left. The logout is
// kept: the next start, with the database back, writes it with the moment
// the cashier left, so no other till reads the cashier as still logged in
// here, and releases the lines. The moment kept is the cashier's "是", not
// the close of the box after it.
void tst_ServerAway::leavingDuringAnOutage_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("held");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "a tag held") << true;
        TestDb::newRow(e, "nothing held") << false;
    }
}

void tst_ServerAway::leavingDuringAnOutage()
{
    QFETCH(QString, engine);
    QFETCH(bool, held);
    TestDb t(engine);
    PricedVenue v(t.share());
    SlowHeldLinesBox boxes;
    // The clock as the test found it, however far the box moved it.
    const qint64 offset = wsclock::offsetSeconds();
    const auto clockBack = qScopeGuard([offset] { wsclock::setNow(QDateTime::currentDateTime().addSecs(offset)); });
    const QString loginTime = GetServerTime();
    LoginLogID = RecordLogin(loginTime, CurUserCode, ReadComputerName());
    Window w = mainWindow(v);
    auto* main = static_cast<frmPaySelect*>(w.keep.get());
    v.addPending({});
    if (held) main->SelectOrders(TestVenue::HandTag, {}, false);
    QCOMPARE(int(v.workingBill().size()), held ? 1 : 0);
    boxes.clear();
    const StationsHold hold;

    if (engine == u"pg" && held) {
        mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), [&t] { t.databaseGoes(); });
        const auto unregister = qScopeGuard([] { mainwin::RegisterTaskWindow(QStringLiteral("frmPay"), {}); });
        main->toolbar().Pay();
    } else {
        t.databaseGoes();
    }
    for (int i = 0; i < 22; ++i) tick(w.timers);
    QVERIFY2(boxes.shown().size() == 1, qPrintable(boxes.texts().join(u'\n')));
    QCOMPARE(boxes.last().kind, box::Request::Notice);

    // Long enough after the last try that the connection may be tried again.
    t.reconnectPausesOver();
    const int logins = db::AdoConn().loginAttempts();
    boxes.answer(box::vbYes);
    if (held) boxes.answer(box::vbOK);
    const QString leftFrom = wsclock::nowText();
    QVERIFY(main->close());
    QVERIFY2(boxes.shown().size() == (held ? 3 : 2), qPrintable(boxes.texts().join(u'\n')));
    QCOMPARE(boxes.shown().at(1).text, QStringLiteral("是否退出收银系统？"));
    if (held)
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("已选结帐单没有退还。下列手牌的单仍由本收银员锁定：")
                                              + TestVenue::HandTag)
                     && boxes.last().text.contains(QStringLiteral("本收银员下次进入收银系统时会自动退还"))
                     && boxes.last().text.contains(QStringLiteral("原因：")),
                 qPrintable(boxes.last().text));
    for (QTimer* timer : w.timers) QVERIFY(!timer->isActive());
    // The end of the run, as the login window's unload makes it.
    const QString leftTo = held ? boxes.shownAt : wsclock::nowText();
    RecordLogoutAtExit(LoginLogID, loginTime, CurUserCode);
    QCOMPARE(db::AdoConn().loginAttempts(), logins);
    VERIFY_BOXES(boxes);

    t.databaseReturns();
    const auto elsewhere = t.openAnother();
    const QString logout = QStringLiteral("SELECT LogoutTime FROM Logs WHERE ID = ?");
    QVERIFY(elsewhere->scalar(logout, {LoginLogID}).isNull());

    // The next start: a new session; the login window writes the kept
    // logout as it reaches the database, then the main window loads.
    db::AdoConn().reopen();
    QCOMPARE(int(v.workingBill().size()), held ? 1 : 0);
    QCOMPARE(WritePendingLogouts(), 1);
    const QString left = elsewhere->scalar(logout, {LoginLogID}).toString();
    QVERIFY2(leftFrom <= left && left <= leftTo, qPrintable(left));
    QVERIFY(!OpenLoginElsewhere(CurUserCode, QStringLiteral("OTHER-PC")));
    QCOMPARE(WritePendingLogouts(), 0);
    w = {};
    std::unique_ptr<frmPaySelect> next(frmPaySelect::create());
    QVERIFY(next);
    QCOMPARE(int(v.workingBill().size()), 0);
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Center_Orders WHERE OrderID = 0 AND BillID = 0").toInt(), 1);
    VERIFY_BOXES(boxes);
}

int main(int argc, char** argv)
{
    StationApplication app(argc, argv);
    tst_ServerAway tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_serveraway.moc"
