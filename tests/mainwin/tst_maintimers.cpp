/*
 * Checks the main window's three timers by calling their tick methods directly on a test host, so
 * exact tick counts can be tested without waiting for real time. Timer1 rebuilds the tree, Timer2
 * drives the message poll, the blinking button and the hand tag card request, and Timer3 watches
 * for the voice hot key. The host records what the timers ask for, such as polls, colours and
 * selected tags. The card tests add a database: StartReadHandCard registers a request row, a
 * presented card answers it, and the next Timer2 tick picks the answer up.
 */
#include "CardReader.h"
#include "CommandFixture.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "core/TextCodes.h"
#include "mainwin/TaskWindows.h"

#include <QSet>
#include <QTest>

using mainwin::MainTimers;

namespace {

const QString HandRequest = QStringLiteral("结帐读手牌");

// Replaces the source of key states for as long as it lives, so a test decides which keys count as
// held. The destructor puts back the source it found, so nested instances must end in reverse
// order.
struct HeldKeys : KeyStateSource {
    QSet<int> held;
    KeyStateSource* previous;
    // SetKeyStateSource installs the new source and returns the old one, which is kept for the
    // destructor.
    HeldKeys() { previous = SetKeyStateSource(this); }
    ~HeldKeys() override { SetKeyStateSource(previous); }
    bool isKeyHeld(int qtKey) const override { return held.contains(qtKey); }
};

} // namespace

class tst_MainTimers : public QObject {
    Q_OBJECT
private slots:
    void intervals();
    void pauseGivesBackWhatRan();
    void keyBox_data();
    void keyBox();
    void messagePollEvery21stTick();
    void blink();
    void treeRebuild();
    void voiceHotKey();
    void cardSelectsItsTagOnce_data() { ENGINE_DATA(); }
    void cardSelectsItsTagOnce();
    void unknownAndEmptyAnswers_data() { ENGINE_DATA(); }
    void unknownAndEmptyAnswers();
    void requestGoneStopsTimer2_data() { ENGINE_DATA(); }
    void requestGoneStopsTimer2();
    void failedRegistrationKeepsMessagePoll_data() { ENGINE_DATA(); }
    void failedRegistrationKeepsMessagePoll();
};

void tst_MainTimers::intervals()
{
    Commands c;
    QCOMPARE(c.timers.Timer1.interval(), 20000);
    QCOMPARE(c.timers.Timer2.interval(), 500);
    QCOMPARE(c.timers.Timer3.interval(), 10);
    c.timers.start();
    // Timer2 stays off after start(); it is StartReadHandCard that sets it going.
    QVERIFY(c.timers.Timer1.isActive() && !c.timers.Timer2.isActive() && c.timers.Timer3.isActive());
}

// A pause given back starts only the timers that ran (Timer2 waits for its
// card request); a pause inside another starts none that the outer one holds.
void tst_MainTimers::pauseGivesBackWhatRan()
{
    Commands c;
    c.timers.start();
    MainTimers::Paused paused = c.timers.pause();
    QVERIFY(!c.timers.Timer1.isActive() && !c.timers.Timer2.isActive() && !c.timers.Timer3.isActive());
    MainTimers::Paused inner = c.timers.pause();
    // All timers were already stopped when the inner pause began, so it has none to give back.
    inner.resume();
    QVERIFY(!c.timers.Timer1.isActive() && !c.timers.Timer2.isActive() && !c.timers.Timer3.isActive());
    paused.resume();
    QVERIFY(c.timers.Timer1.isActive() && !c.timers.Timer2.isActive() && c.timers.Timer3.isActive());
}

void tst_MainTimers::keyBox_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("after");
    // Up adds one to the kind and Down takes one away, both modulo 3: from hand tag (2) Up gives
    // 3, which wraps to room (0), and from room (0) Down wraps to 2.
    QTest::newRow("up from hand tag wraps to room") << 2 << int(Qt::Key_Up) << 0;
    QTest::newRow("up from technician") << 1 << int(Qt::Key_Up) << 2;
    QTest::newRow("down from room wraps to hand tag") << 0 << int(Qt::Key_Down) << 2;
    QTest::newRow("down from technician") << 1 << int(Qt::Key_Down) << 0;
    QTest::newRow("other keys change nothing") << 1 << int(Qt::Key_Left) << 1;
}

void tst_MainTimers::keyBox()
{
    QFETCH(int, kind);
    QFETCH(int, key);
    QFETCH(int, after);
    Commands c;
    c.host.kind = kind;
    c.timers.Text1_KeyUp(key);
    QCOMPARE(c.host.kind, after);
}

void tst_MainTimers::messagePollEvery21stTick()
{
    Commands c;
    // Twenty ticks must not poll and the next one must; at 500 ms a tick that is a poll about
    // every 10.5 seconds.
    for (int i = 0; i < 20; ++i) c.timers.Timer2_Timer();
    QCOMPARE(c.host.polls, 0);
    c.timers.Timer2_Timer();
    QCOMPARE(c.host.polls, 1);
    // A pause does not reset the count.
    for (int i = 0; i < 10; ++i) c.timers.Timer2_Timer();
    // The count carries on over the pause: 10 ticks before it, 10 after and the one below make 21.
    c.timers.pause().resume();
    for (int i = 0; i < 10; ++i) c.timers.Timer2_Timer();
    QCOMPARE(c.host.polls, 1);
    c.timers.Timer2_Timer();
    QCOMPARE(c.host.polls, 2);
    // A forced poll from the message button starts the count again.
    for (int i = 0; i < 5; ++i) c.timers.Timer2_Timer();
    c.timers.CmdShowMessage_Click();
    QCOMPARE(c.host.polls, 3);
    // The five ticks before the click no longer count, so a full 21 are needed again before the
    // next poll.
    for (int i = 0; i < 20; ++i) c.timers.Timer2_Timer();
    QCOMPARE(c.host.polls, 3);
    c.timers.Timer2_Timer();
    QCOMPARE(c.host.polls, 4);
}

void tst_MainTimers::blink()
{
    Commands c;
    // Set before the click, because the click polls for messages and the poll's result decides
    // whether the button blinks.
    c.host.unread = true;
    c.timers.CmdShowMessage_Click();
    QVERIFY(c.timers.blinking());
    QList<int> colours;
    for (int i = 0; i < 3; ++i) {
        c.timers.Timer2_Timer();
        colours << c.host.color;
    }
    // The first tick already changes to the blink colour, and each further tick swaps the two.
    QCOMPARE(colours, (QList<int>{MainTimers::MessageBlinkColor, MainTimers::MessageButtonColor,
                                  MainTimers::MessageBlinkColor}));
    // No unread message left: the design colour comes back and stays.
    c.host.unread = false;
    // The last tick left the blink colour on the button, so this click itself has to restore the
    // design colour.
    c.timers.CmdShowMessage_Click();
    QCOMPARE(c.host.color, MainTimers::MessageButtonColor);
    c.timers.Timer2_Timer();
    QCOMPARE(c.host.color, MainTimers::MessageButtonColor);
}

void tst_MainTimers::treeRebuild()
{
    Commands c;
    c.timers.Timer1_Timer();
    c.timers.Timer1_Timer();
    QCOMPARE(c.host.trees, 2);
}

void tst_MainTimers::voiceHotKey()
{
    HeldKeys keys;
    ScriptedBoxes boxes;
    Commands c;
    c.timers.start();
    // Started by hand, since start() leaves it off; all three timers then run, and the check after
    // the window closes covers each of them.
    c.timers.Timer2.start();
    int opened = 0;
    bool stoppedInside = false;
    mainwin::RegisterTaskWindow(QStringLiteral("frmControl_Play"), [&] {
        ++opened;
        stoppedInside = c.timersStopped();
    });
    c.timers.Timer3_Timer();
    keys.held = {Qt::Key_Control, Qt::Key_S};
    c.host.active = false; // a dialog of the main window is up
    c.timers.Timer3_Timer();
    // Neither tick may open the window: in the first no key was held, in the second the main
    // window was not active.
    QCOMPARE(opened, 0);
    c.host.active = true;
    c.timers.Timer3_Timer();
    QCOMPARE(opened, 1);
    QVERIFY(stoppedInside);
    QVERIFY(c.timersRunning());
    // The registry outlives this test, while the opener refers to local variables, so it has to be
    // replaced before they go.
    mainwin::RegisterTaskWindow(QStringLiteral("frmControl_Play"), {});
    VERIFY_BOXES(boxes);
}

void tst_MainTimers::cardSelectsItsTagOnce()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    // One tag gets the chip in its first card column and the other in its second, so that both
    // columns are searched.
    v.db().exec("UPDATE HandKeys SET CardNo = 'CHIP-A01' WHERE HandCode = 'A01'");
    v.db().exec("UPDATE HandKeys SET CardNo2 = 'CHIP-A02' WHERE HandCode = 'A02'");
    PricedVenue::Pending p;
    v.addPending(p);
    p.hand = QStringLiteral("A02");
    p.source = 2;
    v.addPending(p);
    ScriptedBoxes boxes;
    Commands c;
    c.timers.start();
    c.timers.StartReadHandCard();
    QCOMPARE(v.count("SELECT COUNT(*) FROM Request_Affirm WHERE RequestType = ? AND Computer_Name = ?",
                   {HandRequest, ReadComputerName()}),
             1);
    c.timers.Timer2_Timer();
    QVERIFY(c.host.selected.isEmpty());

    // Set to room so that the switch back to hand tag, checked below, is visible.
    c.host.kind = mainwin::RoomKey;
    QVERIFY(cardreader::presentCard(t.db(), ReadComputerName(), QStringLiteral("CHIP-A01"), HandRequest));
    c.timers.Timer2_Timer();
    // The second tick must not select the tag again: the first one has cleared the answer from the
    // request row.
    c.timers.Timer2_Timer();
    QCOMPARE(c.host.selected, QStringList{QStringLiteral("A01")});
    QCOMPARE(c.host.billTags(), QStringList{QStringLiteral("A01")});
    QCOMPARE(c.host.kind, int(mainwin::HandTagKey));
    QCOMPARE(c.host.text, QStringLiteral("A01"));
    QVERIFY(c.host.textSelected);
    QVERIFY(v.db().scalar("SELECT ReturnValue FROM Request_Affirm").isNull());

    // The second key card of another tag.
    QVERIFY(cardreader::presentCard(t.db(), ReadComputerName(), QStringLiteral("CHIP-A02"), HandRequest));
    c.timers.Timer2_Timer();
    QCOMPARE(c.host.selected, (QStringList{QStringLiteral("A01"), QStringLiteral("A02")}));
    // The request stays open after a card, so the timer keeps waiting for the next one.
    QVERIFY(c.timers.Timer2.isActive());
    VERIFY_BOXES(boxes);
}

void tst_MainTimers::unknownAndEmptyAnswers()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    v.db().exec("UPDATE HandKeys SET CardNo = 'CHIP-A01' WHERE HandCode = 'A01'");
    v.addPending(PricedVenue::Pending{});
    ScriptedBoxes boxes;
    Commands c;
    c.timers.StartReadHandCard();

    // A card no tag carries: told once, the row cleared for the next card.
    boxes.answer(box::vbOK);
    // The quotes in the chip number must reach the query as data; were they read as SQL, the OR
    // clause would match a tag and select it.
    cardreader::presentCard(t.db(), ReadComputerName(), QStringLiteral("CHIP' OR '1'='1"), HandRequest);
    c.timers.Timer2_Timer();
    // Only one answer is queued for two ticks, so the same unknown card must not be reported
    // again.
    c.timers.Timer2_Timer();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("非法手牌号！")});
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QVERIFY(c.host.selected.isEmpty());

    // An answer without a value is left as it is.
    v.db().exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ''");
    c.timers.Timer2_Timer();
    QCOMPARE(v.count("SELECT COUNT(*) FROM Request_Affirm WHERE ReturnTime IS NOT NULL AND ReturnValue = ''"), 1);
    QVERIFY(c.host.selected.isEmpty());

    // A valid card still works after both the unknown and the empty answer, so neither blocks the
    // request row.
    cardreader::presentCard(t.db(), ReadComputerName(), QStringLiteral("CHIP-A01"), HandRequest);
    c.timers.Timer2_Timer();
    QCOMPARE(c.host.selected, QStringList{QStringLiteral("A01")});
    VERIFY_BOXES(boxes);
}

void tst_MainTimers::requestGoneStopsTimer2()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    Commands c;
    c.timers.start();
    c.timers.StartReadHandCard();
    QVERIFY(c.timers.Timer2.isActive());
    // Another window of this computer makes its own request.
    CardReadRequest(nullptr).StartReadCard(QStringLiteral("贵宾卡管理"));
    c.timers.Timer2_Timer();
    // The tick no longer finds its own request and stops Timer2 without a message; the other two
    // timers go on.
    QVERIFY(!c.timers.Timer2.isActive());
    QVERIFY(c.timers.Timer1.isActive() && c.timers.Timer3.isActive());
    VERIFY_BOXES(boxes);
}

void tst_MainTimers::failedRegistrationKeepsMessagePoll()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    // Without the table the request cannot be registered, which forces the error path.
    v.db().exec("DROP TABLE Request_Affirm");
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    Commands c;
    c.timers.StartReadHandCard();
    QCOMPARE(boxes.shown().size(), 1);
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("登记读手牌请求时出错")));
    QVERIFY(!c.timers.cardRequestActive());
    // Timer2 has to run even without a card request, because the message poll depends on it: the
    // 21 ticks below still give one poll.
    QVERIFY(c.timers.Timer2.isActive());
    for (int i = 0; i < 21; ++i) c.timers.Timer2_Timer();
    QCOMPARE(c.host.polls, 1);
    QVERIFY(c.timers.Timer2.isActive());
    VERIFY_BOXES(boxes);
}

// Runs with a core application only, so nothing in these tests may create a widget.
QTEST_GUILESS_MAIN(tst_MainTimers)
#include "tst_maintimers.moc"
