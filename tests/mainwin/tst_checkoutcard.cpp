// The main window's standing card request: registered once per computer, a
// hand-tag card answered by the reader's stand-in selecting its tag once, a
// failed registration reported while the message check keeps running, and
// the pending lines' last rooms.
#include "CardReader.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutCard.h"
#include "mainwin/LastRooms.h"

#include <QSignalSpy>
#include <QTest>

using namespace mainwin;

// Every slot has a data function built with ENGINE_DATA and fetches an engine name, so it repeats
// per engine. Each run makes its own TestDb and PricedVenue, so rows or dropped tables from one
// run do not reach the next.
class TestCheckoutCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registersOneRequest_data() { ENGINE_DATA(); }
    void registersOneRequest();
    void cardSelectsTagOnce_data() { ENGINE_DATA(); }
    void cardSelectsTagOnce();
    void failedRegistrationKeepsMessages_data() { ENGINE_DATA(); }
    void failedRegistrationKeepsMessages();
    void lastRooms_data() { ENGINE_DATA(); }
    void lastRooms();
};

// Registration has to be idempotent and confined to this computer. Two rows are planted and
// StartReadHandCard runs twice; two rows must remain at the end, this computer's new one and the
// one of OTHER-PC.
void TestCheckoutCard::registersOneRequest()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    const QString pc = ReadComputerName();
    // Left by a card window of this computer, and another computer's.
    t.db().exec("INSERT INTO Request_Affirm (RequestType, Computer_Name) VALUES ('贵宾卡读卡', ?)", {pc});
    // Same request type as the one under test but another computer, so a cleanup that matched on
    // type alone would remove it and the total below would be 1.
    t.db().exec("INSERT INTO Request_Affirm (RequestType, Computer_Name) VALUES ('结帐读手牌', 'OTHER-PC')");
    CheckoutCardRequest c(t.db());
    QVERIFY(c.StartReadHandCard("收银"));
    QVERIFY(c.StartReadHandCard("收银"));
    const db::RecordSet mine = t.db().query("SELECT * FROM Request_Affirm WHERE Computer_Name = ?", {pc});
    // One row rather than three: the planted 贵宾卡读卡 row is replaced, and the second
    // StartReadHandCard does not leave a row of its own beside the first.
    QCOMPARE(mine.size(), 1);
    QCOMPARE(mine.first().text("RequestType"), QStringLiteral("结帐读手牌"));
    QCOMPARE(mine.first().toInt("ID"), c.request().requestId());
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Request_Affirm").toInt(), 2);
    QVERIFY(c.Timer2.isActive());
    QCOMPARE(c.Timer2.interval(), 500);
    QVERIFY(c.isReadingCards());

    // Around a modal window both stop and come back.
    c.stopTimers();
    QVERIFY(!c.Timer2.isActive() && !c.isReadingCards());
    c.startTimers();
    QVERIFY(c.Timer2.isActive() && c.isReadingCards());
}

// A card reaches the program through the database: presentCard writes an answer to this computer's
// request, and Poll picks it up, looks up the tag and emits HandTagRead.
void TestCheckoutCard::cardSelectsTagOnce()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    t.db().exec("UPDATE HandKeys SET CardNo2 = '04A1B2' WHERE HandCode = ?", {TestVenue::OtherHandTag});
    ScriptedBoxes boxes;
    CheckoutCardRequest c(t.db());
    QVERIFY(c.StartReadHandCard("收银"));
    QSignalSpy read(&c, &CheckoutCardRequest::HandTagRead);
    QCOMPARE(cardreader::presentCard(t.db(), ReadComputerName(), "04A1B2"), c.request().requestId());
    // The first poll consumes the answer and leaves ReturnValue NULL, so the second finds nothing
    // and the signal count stays at 1. If the answer were left in the row, every poll would select
    // the tag again.
    c.request().Poll();
    c.request().Poll();
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().at(0).toString(), TestVenue::OtherHandTag);
    QVERIFY(t.db().scalar("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {c.request().requestId()}).isNull());

    // A card of no tag, quote included.
    boxes.answer(box::vbOK);
    // The card text must be compared as plain data. Spliced into SQL, its quotes would make the
    // condition true for some tag and raise a second HandTagRead instead of the refusal.
    cardreader::presentCard(t.db(), ReadComputerName(), "9' OR '1'='1");
    c.request().Poll();
    QCOMPARE(read.size(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("非法手牌号！"));
    QCOMPARE(boxes.last().title, QStringLiteral("收银"));
    VERIFY_BOXES(boxes);
}

// Dropping the table makes the registration fail. Card reading must then be off while Timer2 still
// runs, because the message check depends on the same timer.
void TestCheckoutCard::failedRegistrationKeepsMessages()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    t.db().exec("DROP TABLE Request_Affirm");
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    CheckoutCardRequest c(t.db());
    QVERIFY(!c.StartReadHandCard("收银"));
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("登记读手牌请求失败")));
    QVERIFY(boxes.last().text.contains(QStringLiteral("原因：")));
    QVERIFY(!c.isReadingCards());
    QVERIFY(c.Timer2.isActive());

    // The message check still runs on Timer2's ticks.
    t.db().exec("INSERT INTO Temp_MessageSY (MessageType, SendTime) VALUES ('呼叫', GETDATE())");
    AutoShowInfo = "0";
    QSignalSpy colour(&c, &CheckoutCardRequest::buttonColourChanged);
    // The slot is called directly, so nothing waits: 21 ticks at the 500 ms interval would take
    // 10.5 seconds. By the last tick the blink must be on and the colour signalled exactly once.
    for (int i = 0; i < 21; ++i) c.Timer2_Timer();
    QVERIFY(c.messages.MessageBlink);
    QCOMPARE(colour.size(), 1);
    QCOMPARE(colour.first().at(0).toUInt(), kMessageBlinkColour);
    // The failure is also logged, not just shown in the box.
    QVERIFY(t.db().scalar("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE '%StartReadHandCard%'").toInt() >= 1);
    // AutoShowInfo outlives this function, so the value set here is what later runs find.
    AutoShowInfo = "1";
    VERIFY_BOXES(boxes);
}

void TestCheckoutCard::lastRooms()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    QVERIFY(!ShowEmpLastRoomEnabled(t.db()));
    // The fallback "?" would come back if the setting were missing, so getting 否 shows that the
    // first read stored it.
    QCOMPARE(GetSystemSetup(t.db(), "收银", kShowLastRoomKey, "?"), QStringLiteral("否")); // created with its default
    SaveSystemSetup(t.db(), "收银", kShowLastRoomKey, "是");
    QVERIFY(ShowEmpLastRoomEnabled(t.db()));

    // Three lines separate the cases: a technician with a room in batch 7, goods without a
    // technician in batch 7, and the same technician in batch 8 without a room. The room of batch
    // 7 must not carry over to batch 8.
    const qint64 worked = v.addPending({.source = 7, .house = TestVenue::Room, .emp = TestVenue::Technician,
                                        .price = TestVenue::Massage});
    const qint64 goods = v.addPending({.source = 7});
    const qint64 elsewhere = v.addPending({.source = 8, .emp = TestVenue::Technician, .price = TestVenue::Massage});
    const db::RecordSet pending = t.db().query("SELECT * FROM Center_Orders WHERE OrderID = 0 ORDER BY ID");
    const QHash<qint64, QString> rooms = EmpLastRooms(t.db(), pending);
    // value() gives an empty string for a missing key too, so the size is what shows that lines
    // without a room still get an entry.
    QCOMPARE(rooms.size(), 3);
    QCOMPARE(rooms.value(worked), TestVenue::Room);
    QCOMPARE(rooms.value(goods), QString());
    QCOMPARE(rooms.value(elsewhere), QString()); // no room in that batch
    QVERIFY(EmpLastRooms(t.db(), db::RecordSet()).isEmpty());

    // The user's own trace row.
    WriteUserErrorLog(t.db(), "it's");
    // The query has no ORDER BY, so first() relies on this being the only row logged in the run.
    // The apostrophe must be stored as typed.
    const db::Row trace = t.db().query("SELECT * FROM Error_Log").first();
    QCOMPARE(trace.text("TextData"), QStringLiteral("收银(101)-it's"));
    QCOMPARE(trace.text("CmName"), ReadComputerName());
    QVERIFY(!trace.isNull("ModiTime"));
}

QTEST_MAIN(TestCheckoutCard)
#include "tst_checkoutcard.moc"
