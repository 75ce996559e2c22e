// The card-reader mailbox: a window's request answered by the stand-in of
// the card-reader program, taken, cleared for the next card, and replaced by
// the next request of the workstation.
#include "CardReader.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"

#include <QSignalSpy>
#include <QTest>

// Plays a card request through the Request_Affirm table on each database engine: a request writes
// a row, cardreader::presentCard puts an answer in it, and the next poll hands the card on as a
// signal. The tests call share() before they start a request or look-up, because those take no
// database argument. They call Poll and Timer1_Timer themselves instead of waiting for the timer,
// so the state after each step can be compared at once. The last test leaves the mailbox aside and
// checks how a chip identifier becomes a hand code or a card number.
class TestLoginCards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answeredAndRearmed_data() { ENGINE_DATA(); }
    void answeredAndRearmed();
    void emptyAnswerIgnored_data() { ENGINE_DATA(); }
    void emptyAnswerIgnored();
    void nextRequestReplaces_data() { ENGINE_DATA(); }
    void nextRequestReplaces();
    void operatorCardKeptWhenLookUpFails_data() { ENGINE_DATA(); }
    void operatorCardKeptWhenLookUpFails();
    void lookUps_data();
    void lookUps();
};

void TestLoginCards::answeredAndRearmed()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    const QString pc = ReadComputerName();
    CardReadRequest r;
    r.StartReadCard(QStringLiteral("贵宾卡远程刷卡"), QStringLiteral("101"));
    QVERIFY(r.isPolling());
    QCOMPARE(r.timer().interval(), 500);
    const auto row = t.db().query("SELECT * FROM Request_Affirm WHERE Computer_Name = ?", {pc});
    // A failed QCOMPARE returns from the test, so first() below is not reached with an empty
    // result.
    QCOMPARE(row.size(), 1);
    QCOMPARE(row.first().toInt("ID"), r.requestId());
    QCOMPARE(row.first().text("RequestType"), QStringLiteral("贵宾卡远程刷卡"));
    QCOMPARE(row.first().text("EmpCode"), QStringLiteral("101"));
    QVERIFY(!row.first().text("SendTime").isEmpty());

    QSignalSpy read(&r, &CardReadRequest::CardRead);
    r.Poll();
    // An unanswered row must give no signal; otherwise the count of 1 in the loop could come from
    // a poll without a card.
    QCOMPARE(read.size(), 0);
    // Two cards one after the other: each is taken once, and the row is
    // cleared for the next. A typed quote travels as it is.
    for (const QString& card : {QStringLiteral("04A1B2C3"), QStringLiteral("it's-9")}) {
        // presentCard returns the ID of the row it answered. The same ID for both cards shows that
        // the request is reused and not written anew.
        QCOMPARE(cardreader::presentCard(t.db(), pc, card), r.requestId());
        r.Poll();
        QCOMPARE(read.size(), 1);
        // takeFirst also empties the spy, so the count starts from 0 for the extra poll below and
        // for the second card.
        QCOMPARE(read.takeFirst().at(0).toString(), card);
        const auto cleared = t.db().query("SELECT ReturnTime, ReturnValue FROM Request_Affirm WHERE ID = ?", {r.requestId()});
        QVERIFY(cleared.first().isNull("ReturnTime"));
        QVERIFY(cleared.first().isNull("ReturnValue"));
        // This poll finds no new card. Had the answer stayed in the row, the same card could be
        // delivered twice.
        r.Poll();
        QCOMPARE(read.size(), 0);
    }
    QVERIFY(r.isPolling());
}

void TestLoginCards::emptyAnswerIgnored()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    CardReadRequest r;
    r.StartReadCard(QStringLiteral("结帐读手牌"));
    QSignalSpy read(&r, &CardReadRequest::CardRead);
    // The result must be non-zero, meaning a row was answered. Without this check the test would
    // also pass if no answer had arrived.
    QVERIFY(cardreader::presentCard(t.db(), ReadComputerName(), QString()));
    r.Poll();
    QCOMPARE(read.size(), 0);
    // The row stays as the reader left it, and polling goes on.
    QVERIFY(!t.db().scalar("SELECT ReturnTime FROM Request_Affirm WHERE ID = ?", {r.requestId()}).isNull());
    QVERIFY(r.isPolling());
    // The empty answer is still in the row here, so the next card must be able to overwrite it
    // without a new request.
    QVERIFY(cardreader::presentCard(t.db(), ReadComputerName(), QStringLiteral("CHIP")));
    r.Poll();
    QCOMPARE(read.size(), 1);
}

void TestLoginCards::nextRequestReplaces()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    const QString pc = ReadComputerName();
    // A row of another computer, which requests made here must leave alone. It is counted again at
    // the end of the test.
    t.db().exec("INSERT INTO Request_Affirm (RequestType, Computer_Name) VALUES ('查询', 'OTHER-PC')");
    CardReadRequest window;
    window.StartReadCard(QStringLiteral("结帐读手牌"));
    // The operator-card control adds its row beside the window's.
    UC_Login control;
    control.StartReadCard();
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Request_Affirm WHERE Computer_Name = ?", {pc}).toInt(), 2);
    // A card for the control reaches it, not the window.
    QSignalSpy toWindow(&window, &CardReadRequest::CardRead);
    QSignalSpy toControl(&control, &UC_Login::ReadCardOK);
    // Two rows now belong to this computer, so the last argument names the request type that is to
    // get the card.
    cardreader::presentCard(t.db(), pc, QStringLiteral("NOBODY"), QStringLiteral("登录系统"));
    window.Poll();
    control.Timer1_Timer();
    QCOMPARE(toWindow.size(), 0);
    // An unknown card still raises ReadCardOK. The refusal is in the third argument, so a receiver
    // has to look at it before using the first two.
    QCOMPARE(toControl.size(), 1);
    QCOMPARE(toControl.first().at(2).toString(), QStringLiteral("非法的操作员卡"));

    // Another window's request removes both; the others stop polling.
    CardReadRequest dialog;
    dialog.StartReadCard(QStringLiteral("查询"));
    // Both are polled after the new request and before the checks, so each has looked once for its
    // removed row.
    window.Poll();
    control.Timer1_Timer();
    QVERIFY(!window.isPolling());
    QVERIFY(!control.isPolling());
    // The two rows are the one of OTHER-PC and the one of the dialog. A removal that ignored the
    // computer name would leave 1.
    QCOMPARE(t.db().scalar("SELECT COUNT(*) FROM Request_Affirm").toInt(), 2);
    QCOMPARE(t.db().scalar("SELECT RequestType FROM Request_Affirm WHERE Computer_Name = ?", {pc}).toString(),
             QStringLiteral("查询"));
}

void TestLoginCards::operatorCardKeptWhenLookUpFails()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    t.db().exec("UPDATE Users SET CardNo = 'CHIP-101' WHERE UserCode = '101'");
    UC_Login control;
    control.StartReadCard();
    QSignalSpy read(&control, &UC_Login::ReadCardOK);
    QVERIFY(cardreader::presentCard(t.db(), ReadComputerName(), QStringLiteral("CHIP-101")));
    // The user cannot be looked up for a moment: the card waits in the row,
    // and the cashier is told once.
    t.db().exec("ALTER TABLE Users RENAME COLUMN CardNo TO CardNoAway");
    ScriptedBoxes boxes;
    control.Timer1_Timer();
    // The second tick fails in the same way as the first, yet the count of boxes below must stay
    // at 1.
    control.Timer1_Timer();
    QCOMPARE(read.size(), 0);
    QCOMPARE(int(boxes.shown().size()), 1);
    QCOMPARE(boxes.last().kind, box::Request::Notice);
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("读取操作员卡没有完成，")), qPrintable(boxes.last().text));
    QCOMPARE(t.db().scalar("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {control.requestId()}).toString(),
             QStringLiteral("CHIP-101"));
    t.db().exec("ALTER TABLE Users RENAME COLUMN CardNoAway TO CardNo");
    // No card is presented again: this tick must deliver the one that waited in the row through
    // both failures.
    control.Timer1_Timer();
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().at(0).toString(), TestVenue::CashierCode);
    QCOMPARE(read.first().at(1).toString(), TestVenue::CashierPassword);
    QVERIFY(t.db().scalar("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {control.requestId()}).isNull());
    VERIFY_BOXES(boxes);
}

void TestLoginCards::lookUps_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("handCode");
    QTest::addColumn<QString>("cardNo");
    struct Case { const char* name; const char* id; const char* hand; const char* card; };
    // Both look-ups run for each identifier, and an empty column means that look-up must return an
    // empty string. VIP-CHIP, for example, gives card V0001 but no hand code.
    const Case cases[] = {
        {"first key card, other letter case", "chip-a", "A01", ""},
        {"second key card", "CHIP-B2", "A02", ""},
        {"tag without a code", "CHIP-X", "", ""},
        {"VIP card by its chip", "VIP-CHIP", "", "V0001"},
        {"a quote travels as it is", "it's", "", ""},
        {"unknown", "NOTHING", "", ""},
    };
    for (const QString& e : TestDb::engines())
        for (const Case& c : cases)
            QTest::addRow("%s: %s", qPrintable(e), c.name) << e << QString::fromUtf8(c.id)
                                                          << QString::fromUtf8(c.hand) << QString::fromUtf8(c.card);
}

void TestLoginCards::lookUps()
{
    QFETCH(QString, engine);
    QFETCH(QString, identifier);
    QFETCH(QString, handCode);
    QFETCH(QString, cardNo);
    TestDb t(engine);
    TestVenue v(t.db());
    t.share();
    // The first case asks for chip-a in small letters and must still find this row.
    t.db().exec("UPDATE HandKeys SET CardNo = 'CHIP-A' WHERE HandCode = 'A01'");
    t.db().exec("UPDATE HandKeys SET CardNo = 'CHIP-B1', CardNo2 = 'CHIP-B2' WHERE HandCode = 'A02'");
    // This row exists but has an empty code, so CHIP-X must give the same empty result as NOTHING,
    // which has no row.
    t.db().exec("INSERT INTO HandKeys (HandCode, CardNo) VALUES ('', 'CHIP-X')");
    t.db().exec("INSERT INTO Cards (CardNo, IDCardNo) VALUES ('V0001', 'VIP-CHIP')");
    QCOMPARE(HandCodeOfCard(identifier), handCode);
    QCOMPARE(CardNoOfChip(identifier), cardNo);
}

QTEST_MAIN(TestLoginCards)
#include "tst_logincards.moc"
