// Messages from the venue's other programs: the check on every 21st tick of
// Timer2, the blinking button, the window opening by itself once per new
// message, and confirming one or all.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "core/LoginState.h"
#include "mainwin/Messages.h"
#include "mainwin/windows/PanelGrid.h"
#include "mainwin/windows/frmShowInfo.h"
#include "platform/settings/IniFile.h"

#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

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
    QStringList rooms;
    std::function<void()> inWindow;
    void hook(MessageCheck& m)
    {
        m.hooks.stopTimers = [this] { events << "stop"; };
        m.hooks.startTimers = [this] { events << "start"; };
        m.hooks.showWindow = [this] {
            ++shown;
            events << "show";
            if (inWindow) inWindow();
        };
        m.hooks.searchRoom = [this](const QString& house) { rooms << house; };
    }
};

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { AutoShowInfo = QStringLiteral("1"); }
    void popsUpOnceAndBlinks_data() { ENGINE_DATA(); }
    void popsUpOnceAndBlinks();
    void autoOpenOffOnlyBlinks_data() { ENGINE_DATA(); }
    void autoOpenOffOnlyBlinks();
    void roomCheckoutSearchesRoom_data() { ENGINE_DATA(); }
    void roomCheckoutSearchesRoom();
    void confirmKeepsFirstReceiver_data() { ENGINE_DATA(); }
    void confirmKeepsFirstReceiver();
    void windowConfirmsAndPurges_data() { ENGINE_DATA(); }
    void windowConfirmsAndPurges();
    void windowRefusesWhileBillHasLines_data() { ENGINE_DATA(); }
    void windowRefusesWhileBillHasLines();
    void autoShowSwitchInIni();
};

void TestMessages::popsUpOnceAndBlinks()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    MessageCheck m(t.db());
    Recorder r;
    r.hook(m);

    addMessage(t.db(), 90); // too old to count
    for (int i = 0; i < 21; ++i) m.tick();
    QCOMPARE(r.shown, 0);
    QVERIFY(!m.MessageBlink);

    const qint64 id = addMessage(t.db(), 5);
    for (int i = 0; i < 20; ++i) m.tick();
    QCOMPARE(r.shown, 0); // only the 21st tick checks
    m.tick();
    QCOMPARE(r.shown, 1);
    QCOMPARE(r.events, QStringList({"stop", "show", "start"}));
    QCOMPARE(m.LastMessageID, id);
    QCOMPARE(m.MessageTick, 0);
    QVERIFY(m.MessageBlink);

    // The blink switches the button's colour on every tick.
    QCOMPARE(m.buttonColour, kMessageBlinkColour);
    m.tick();
    QCOMPARE(m.buttonColour, kMessageButtonColour);

    // Closed without confirming: the same message does not open the window
    // again, but the button goes on blinking; the button opens it anyway.
    m.CheckNewMessage(0);
    QCOMPARE(r.shown, 1);
    QVERIFY(m.MessageBlink);
    m.CheckNewMessage(1);
    QCOMPARE(r.shown, 2);

    // Confirmed elsewhere: blinking stops with the design colour.
    if (m.buttonColour == kMessageButtonColour) m.tick();
    QCOMPARE(m.buttonColour, kMessageBlinkColour);
    QVERIFY(ConfirmMessage(t.db(), id));
    m.CheckNewMessage(0);
    QVERIFY(!m.MessageBlink);
    QCOMPARE(m.buttonColour, kMessageButtonColour);
    // The button still opens the window with no message at all.
    m.CheckNewMessage(1);
    QCOMPARE(r.shown, 3);
}

void TestMessages::autoOpenOffOnlyBlinks()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    AutoShowInfo = QStringLiteral("0");
    MessageCheck m(t.db());
    Recorder r;
    r.hook(m);
    const qint64 id = addMessage(t.db(), 1);
    m.CheckNewMessage(0);
    QCOMPARE(r.shown, 0);
    QCOMPARE(m.LastMessageID, id);
    QVERIFY(m.MessageBlink);
}

void TestMessages::roomCheckoutSearchesRoom()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    MessageCheck m(t.db());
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
    m.hooks.searchRoom = [&](const QString& house) { r.events << "search " + house; };
    addMessage(t.db(), 1, QStringLiteral("上房买单"), TestVenue::Room);
    m.CheckNewMessage(0);
    QCOMPARE(r.events, QStringList({"stop", "show", "search " + TestVenue::Room, "start"}));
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

    // Confirming the VIP-card checkout of a room hands the room over.
    InfoKind.clear();
    InfoHouseCode.clear();
    w.confirmRow(0);
    QCOMPARE(InfoKind, QStringLiteral("贵宾卡结帐"));
    QCOMPARE(InfoHouseCode, TestVenue::OtherRoom);
    QVERIFY(!t.db().scalar("SELECT RecTime FROM Temp_MessageSY WHERE ID = ?", {b}).isNull());
    QVERIFY(t.db().scalar("SELECT RecTime FROM Temp_MessageSY WHERE ID = ?", {a}).isNull());

    // "确认收到信息" marks the rest and purges the old.
    w.CmdOK_Click(0);
    QVERIFY(!t.db().scalar("SELECT RecTime FROM Temp_MessageSY WHERE ID = ?", {a}).isNull());
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Temp_MessageSY WHERE ID = ?", {old}).toInt(), 0);
    QTRY_COMPARE(w.result(), int(QDialog::Accepted)); // faded out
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
    LoadAutoShowInfo(ini);
    QCOMPARE(AutoShowInfo, QStringLiteral("1")); // the default
    QVERIFY(!SaveAutoShowInfo(ini, true));       // no change, nothing written
    QVERIFY(!QFile::exists(ini.path()));
    QVERIFY(SaveAutoShowInfo(ini, false));
    QCOMPARE(ini.read("收银信息", "自动弹出提示窗口"), QStringLiteral("0"));
    ini.write("收银信息", "自动弹出提示窗口", " 1x");
    LoadAutoShowInfo(ini);
    QCOMPARE(AutoShowInfo, QStringLiteral("1"));
    QVERIFY(AutoShowEnabled());
}

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
