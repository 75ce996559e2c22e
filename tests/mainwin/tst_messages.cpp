// Messages from the venue's other programs: the check behind the main
// window's Timer2 and message button, the window opening by itself once per
// new message, the blinking button, and confirming one or all.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/MainState.h"
#include "mainwin/MainTimers.h"
#include "mainwin/Messages.h"
#include "mainwin/windows/PanelGrid.h"
#include "mainwin/windows/PanelWindows.h"
#include "mainwin/windows/frmPaySelect.h"
#include "mainwin/windows/frmShowInfo.h"
#include "platform/settings/IniFile.h"
#include "ui/windows/OwnerButton.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace mainwin;

namespace {

// A message sent `minutesAgo` minutes before the server's time.
qint64 addMessage(db::Database& d, int minutesAgo, const QString& kind = QStringLiteral("呼叫"),
                  const QString& house = {})
{
    d.exec("INSERT INTO Temp_MessageSY (MessageType, MessageStr, HouseCode, HandCode, SendUser, SendTime) "
           "VALUES (?, ?, ?, 'A01', '301', DATEADD('minute', ?, GETDATE()))",
           {kind, QStringLiteral("请结帐"), house, -minutesAgo});
    return d.lastInsertId();
}

struct Recorder {
    int shown = 0;
    QStringList events;
    std::function<void()> inWindow;
    void hook(MessageCenter& m)
    {
        m.hooks.stopTimers = [this] { events << "stop"; };
        m.hooks.startTimers = [this] { events << "start"; };
        m.hooks.showWindow = [this] {
            ++shown;
            events << "show";
            if (inWindow) inWindow();
        };
        m.hooks.searchRoom = [this](const QString& house) { events << "search " + house; };
    }
};

// Runs `act` on the message window as soon as it is shown modally.
void whenShown(std::function<void(frmShowInfo&)> act)
{
    QTimer::singleShot(0, [act] {
        auto* w = qobject_cast<frmShowInfo*>(QApplication::activeModalWidget());
        if (!w) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<frmShowInfo*>(top); f && f->isVisible()) w = f;
        }
        QVERIFY(w);
        act(*w);
    });
}

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { AutoShowInfo = QStringLiteral("1"); }
    void opensOncePerNewMessage_data() { ENGINE_DATA(); }
    void opensOncePerNewMessage();
    void autoOpenOffOnlyBlinks_data() { ENGINE_DATA(); }
    void autoOpenOffOnlyBlinks();
    void roomCheckoutSearchesRoom_data() { ENGINE_DATA(); }
    void roomCheckoutSearchesRoom();
    void throughMainWindow_data() { ENGINE_DATA(); }
    void throughMainWindow();
    void confirmKeepsFirstReceiver_data() { ENGINE_DATA(); }
    void confirmKeepsFirstReceiver();
    void windowConfirmsAndPurges_data() { ENGINE_DATA(); }
    void windowConfirmsAndPurges();
    void windowRefusesWhileBillHasLines_data() { ENGINE_DATA(); }
    void windowRefusesWhileBillHasLines();
    void autoShowSwitchInIni();
};

void TestMessages::opensOncePerNewMessage()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    MessageCenter m;
    Recorder r;
    r.hook(m);

    addMessage(t.db(), 90); // too old to count
    QCOMPARE(m.CheckNewMessage(t.db(), false), std::optional<bool>(false));
    QCOMPARE(r.shown, 0);

    const qint64 id = addMessage(t.db(), 5);
    QCOMPARE(m.CheckNewMessage(t.db(), false), std::optional<bool>(true));
    QCOMPARE(r.shown, 1);
    QCOMPARE(r.events, QStringList({"stop", "show", "start"}));
    QCOMPARE(m.LastMessageID, id);

    // Closed without confirming: the same message does not open the window
    // again, but stays unread; the button opens it anyway.
    QCOMPARE(m.CheckNewMessage(t.db(), false), std::optional<bool>(true));
    QCOMPARE(r.shown, 1);
    QCOMPARE(m.CheckNewMessage(t.db(), true), std::optional<bool>(true));
    QCOMPARE(r.shown, 2);

    // Confirmed elsewhere: nothing unread; the button still opens the window.
    QVERIFY(ConfirmMessage(t.db(), id));
    QCOMPARE(m.CheckNewMessage(t.db(), false), std::optional<bool>(false));
    QCOMPARE(m.CheckNewMessage(t.db(), true), std::optional<bool>(false));
    QCOMPARE(r.shown, 3);
    QCOMPARE(m.LastMessageID, id);

    // A failing database ends the check quietly.
    t.db().exec("DROP TABLE Temp_MessageSY");
    QCOMPARE(m.CheckNewMessage(t.db(), true), std::nullopt);
}

void TestMessages::autoOpenOffOnlyBlinks()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    AutoShowInfo = QStringLiteral("0");
    MessageCenter m;
    Recorder r;
    r.hook(m);
    const qint64 id = addMessage(t.db(), 1);
    QCOMPARE(m.CheckNewMessage(t.db(), false), std::optional<bool>(true));
    QCOMPARE(r.shown, 0);
    QCOMPARE(m.LastMessageID, id);
}

void TestMessages::roomCheckoutSearchesRoom()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    MessageCenter m;
    Recorder r;
    r.hook(m);
    InfoKind = QStringLiteral("old");
    // The window confirms a room checkout: the room is searched after the
    // window closes and before the timers start again.
    r.inWindow = [&] {
        QVERIFY(InfoKind.isEmpty());
        InfoKind = QStringLiteral("上房买单");
        InfoHouseCode = TestVenue::Room;
    };
    addMessage(t.db(), 1, QStringLiteral("上房买单"), TestVenue::Room);
    m.CheckNewMessage(t.db(), false);
    QCOMPARE(r.events, QStringList({"stop", "show", "search " + TestVenue::Room, "start"}));

    // The timers come back even when the search fails.
    m.hooks.searchRoom = [](const QString&) { throw db::DbError(QStringLiteral("x"), QStringLiteral("y")); };
    r.events.clear();
    QCOMPARE(m.CheckNewMessage(t.db(), true), std::nullopt);
    QCOMPARE(r.events, QStringList({"stop", "show", "start"}));
}

// The whole path in the main window: Timer2's 21st tick opens the window for
// a new message, the button blinks, confirming a room checkout takes the
// room's lines and puts the key kind back, and the blink stops.
void TestMessages::throughMainWindow()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    v.issueHandTag(TestVenue::HandTag);
    v.addPendingLine(TestVenue::HandTag, TestVenue::Goods, Money::fromInt(2), TestVenue::Room);
    std::unique_ptr<frmPaySelect> w(frmPaySelect::create());
    QVERIFY(w);
    RegisterPanelWindows(w.get());
    MainTimers& timers = w->timers();
    w->setKeyKind(HandTagKey);

    // Another kind first, with auto-open off: only the blink.
    AutoShowInfo = QStringLiteral("0");
    const qint64 call = addMessage(t.db(), 2);
    for (int i = 0; i < 21; ++i) timers.Timer2_Timer();
    QVERIFY(timers.blinking());
    const int colour = w->messageButtonColor();
    timers.Timer2_Timer();
    QVERIFY(w->messageButtonColor() != colour);
    QVERIFY(ConfirmMessage(t.db(), call));

    AutoShowInfo = QStringLiteral("1");
    addMessage(t.db(), 1, QStringLiteral("上房买单"), TestVenue::Room);
    bool paused = false;
    whenShown([&](frmShowInfo& info) {
        paused = !timers.Timer1.isActive() && !timers.Timer3.isActive();
        QCOMPARE(info.model->item(0, 5)->text(), QStringLiteral("上房买单"));
        info.confirmRow(0);
    });
    for (int i = 0; i < 21; ++i) timers.Timer2_Timer();
    QVERIFY(paused);
    QVERIFY(timers.Timer1.isActive() && timers.Timer3.isActive());
    QCOMPARE(InfoKind, QStringLiteral("上房买单"));
    QCOMPARE(InfoHouseCode, TestVenue::Room);
    QCOMPARE(w->workingBill().size(), 1);
    QCOMPARE(w->workingBill().first().text("HouseCode"), TestVenue::Room);
    QCOMPARE(w->keyKind(), int(HandTagKey));
    QVERIFY(!timers.blinking());
    QCOMPARE(w->messageButtonColor(), MainTimers::MessageButtonColor);

    // The message button opens the window with nothing to confirm.
    whenShown([](frmShowInfo& info) { QTest::mouseClick(info.CmdOK[1], Qt::LeftButton, {}, QPoint(5, 5)); });
    timers.CmdShowMessage_Click();
    QVERIFY(!timers.blinking());
    mainwin::ReleaseOrderTemp(t.db());
    VERIFY_BOXES(boxes);
}

void TestMessages::confirmKeepsFirstReceiver()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    const qint64 a = addMessage(t.db(), 5);
    const qint64 b = addMessage(t.db(), 4);
    const qint64 c = addMessage(t.db(), 3);
    t.db().exec("UPDATE Temp_MessageSY SET RecUser = '555', RecTime = '2020-01-01 10:00:00' WHERE ID = ?", {b});

    QVERIFY(!ConfirmMessage(t.db(), b)); // already received: kept as it was
    QVERIFY(ConfirmMessage(t.db(), a));
    QVERIFY(!ConfirmMessage(t.db(), a));
    const auto row = [&](qint64 id) { return t.db().query("SELECT * FROM Temp_MessageSY WHERE ID = ?", {id}).first(); };
    QCOMPARE(row(b).text("RecUser"), QStringLiteral("555"));
    QCOMPARE(row(b).text("RecTime"), QStringLiteral("2020-01-01 10:00:00"));
    QCOMPARE(row(a).text("RecUser"), TestVenue::CashierCode);
    QVERIFY(!row(a).isNull("RecTime"));

    QCOMPARE(ConfirmListedMessages(t.db(), a, c), 1); // only c was still unread
    QCOMPARE(row(b).text("RecUser"), QStringLiteral("555"));
    QCOMPARE(row(c).text("RecUser"), TestVenue::CashierCode);
}

void TestMessages::windowConfirmsAndPurges()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    const qint64 old = addMessage(t.db(), 11 * 24 * 60);
    const qint64 a = addMessage(t.db(), 30);
    const qint64 b = addMessage(t.db(), 10, QStringLiteral("贵宾卡结帐"), TestVenue::OtherRoom);
    frmShowInfo w;
    QCOMPARE(w.model->rowCount(), 2); // the old one lies outside the range
    QCOMPARE(w.highestListed(), b);
    QCOMPARE(w.lowestListed(), a);
    QCOMPARE(mainwin::panels::columnOf(w.model, "信息类别"), 5);
    QCOMPARE(w.model->item(0, 5)->text(), QStringLiteral("贵宾卡结帐"));
    QCOMPARE(w.model->item(0, 0)->foreground().color(), QColor(192, 0, 0));
    // A look at the window as the cashier sees it, "刷新" under the pointer.
    if (!qEnvironmentVariableIsEmpty("CASHIER_GRAB_DIR")) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseMove(w.CmdQuery, QPoint(10, 10));
        w.grab().save(qEnvironmentVariable("CASHIER_GRAB_DIR") + "/frmShowInfo-" + engine + ".png");
    }

    // Confirming the VIP-card checkout of a room hands the room over.
    InfoKind.clear();
    InfoHouseCode.clear();
    w.confirmRow(0);
    QCOMPARE(InfoKind, QStringLiteral("贵宾卡结帐"));
    QCOMPARE(InfoHouseCode, TestVenue::OtherRoom);
    QVERIFY(!t.db().scalar("SELECT RecTime FROM Temp_MessageSY WHERE ID = ?", {b}).isNull());
    QVERIFY(t.db().scalar("SELECT RecTime FROM Temp_MessageSY WHERE ID = ?", {a}).isNull());

    // "确认收到信息" marks the rest and purges the old.
    QTest::mouseClick(w.CmdOK[0], Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!t.db().scalar("SELECT RecTime FROM Temp_MessageSY WHERE ID = ?", {a}).isNull());
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Temp_MessageSY WHERE ID = ?", {old}).toInt(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(w.result(), int(QDialog::Accepted), kLoadedWaitMs); // faded out
    VERIFY_BOXES(boxes);
}

void TestMessages::windowRefusesWhileBillHasLines()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    const qint64 id = addMessage(t.db(), 1, QStringLiteral("上房买单"), TestVenue::Room);
    int billRows = 2;
    frmShowInfo::setWorkingBillRows([&] { return billRows; });
    frmShowInfo w;
    InfoKind.clear();
    boxes.answer(box::vbOK);
    w.confirmRow(0);
    QCOMPARE(boxes.last().text, QStringLiteral("已经有了已选结帐单，必须撤消选择后方可直接确认信息！"));
    QCOMPARE(boxes.last().title, QStringLiteral("收银信息"));
    QVERIFY(InfoKind.isEmpty());
    QVERIFY(t.db().scalar("SELECT RecTime FROM Temp_MessageSY WHERE ID = ?", {id}).isNull());
    billRows = 0;
    w.confirmRow(0);
    QCOMPARE(InfoKind, QStringLiteral("上房买单"));
    QVERIFY(!t.db().scalar("SELECT RecTime FROM Temp_MessageSY WHERE ID = ?", {id}).isNull());
    frmShowInfo::setWorkingBillRows([] { return 0; });
    VERIFY_BOXES(boxes);
}

void TestMessages::autoShowSwitchInIni()
{
    QTemporaryDir dir;
    const settings::IniFile ini(dir.filePath("sys.ini"));
    AutoShowInfo = QStringLiteral("1");
    QVERIFY(!SaveAutoShowInfo(ini, true)); // no change, nothing written
    QVERIFY(!QFile::exists(ini.path()));
    QVERIFY(SaveAutoShowInfo(ini, false));
    QCOMPARE(AutoShowInfo, QStringLiteral("0"));
    QCOMPARE(ini.read("收银信息", "自动弹出提示窗口"), QStringLiteral("0"));
    QVERIFY(!AutoShowEnabled());
    QVERIFY(SaveAutoShowInfo(ini, true));
    QCOMPARE(ini.read("收银信息", "自动弹出提示窗口"), QStringLiteral("1"));
}

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
