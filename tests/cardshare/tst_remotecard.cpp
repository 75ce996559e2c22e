// The shared-card client against the stand-in of the local service, run in
// this process on a free port, on both engines: the handshake and each of its
// refusals and time limits at their boundaries, every request's frame as the
// service receives it, each reply in the reply variables and as its signal,
// and the service's misbehaviours (frames split or joined, Info, silence,
// other amounts or GUIDs, a dropped line).
#include "ScriptedBoxes.h"
#include "ShareService.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "LoadedWait.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

namespace {

// The text a request returns at once when the handshake has not been completed. An empty string is
// the other outcome and means the request went out; its result then comes later as a signal.
const QString NotConnected = QStringLiteral("未连接上本地服务器,操作无效。");
// Chip goes out as IDCardNo and CardNo as CardNo. The two values differ by the leading R, so a
// swap of the two fields shows in the frames and rows compared below.
const QString Chip = QStringLiteral("R2001");
const QString CardNo = QStringLiteral("2001");

Money money(const char* text) { return Money::parse(QString::fromLatin1(text)); }

// The venue's database, the service on a connection of its own, and one
// station control.
struct Net {
    // The members are built in the order they are declared, not the order written here: the
    // database comes first because the venue, the service's connection and the control are all
    // made from it.
    explicit Net(const QString& engine) : t(engine), v(t.db()), svcDb(t.openAnother())
    {
        svc = std::make_unique<cardsharesvc::ShareService>(*svcDb, 1);
        svc->addWorkstation(2, QStringLiteral("东城店"));
        svc->addWorkstation(3, QStringLiteral("西城店"));
        cardsharesvc::Card c;
        c.wkid = 2;
        c.idCardNo = Chip;
        c.cardNo = CardNo;
        c.cardType = QStringLiteral("JK");
        c.cardTypeName = QStringLiteral("金卡");
        c.clientName = QStringLiteral("王先生");
        c.tele = QStringLiteral("13800000001");
        // The starting balances for the sums in moneyCycle: a use of 12.5 with 2 of gift and a
        // gain of 1 leaves 987.5, 98 and 51.
        c.remain = Money::fromInt(1000);
        c.gift = Money::fromInt(100);
        c.jifen = Money::fromInt(50);
        // Given with a trailing zero on purpose: the reply variable must read 0.8, the shortest
        // text of the same number.
        c.brokeRate = money("0.80");
        svc->addCard(c);
        svc->addUseRecord(Chip, {2, money("30"), money("5"), Money(), Money(), Money(), money("2"), money("6"),
                                 QStringLiteral("B0001"), QStringLiteral("2026-01-02 10:00:00"), QString()});
        svc->addTemplate({2, 7, QStringLiteral("充500送50"), Money::fromInt(500), Money::fromInt(500),
                          Money::fromInt(50), Money(), 0, QString()});
        // The control works on the test's own connection, while the service writes through svcDb.
        // A row the service wrote and a test reads back has therefore crossed from one connection
        // to the other.
        rc = std::make_unique<RemoteCard_Ctl>(t.db());
    }
    db::Database& db() { return t.db(); }

    // Starts the service and completes the handshake.
    bool up()
    {
        // A service that already has a port is left running, so a second call to up() makes a new
        // handshake with the same service. Tests that need a misbehaviour in place before the
        // handshake start the service themselves and do not use up().
        if (!svc->port() && !svc->start()) return false;
        // The spy is in place before the attempt starts, so the signal cannot be missed.
        QSignalSpy ok(rc.get(), &RemoteCard_Ctl::ConnectServerOK);
        if (!rc->ConnectServer()) return false;
        // The order of the conditions matters: wait() is false when the time runs out, and first()
        // may be read only once a signal has been recorded.
        return ok.wait(kLoadedWaitMs) && ok.first().at(0).toBool() && rc->ConnectServerBL;
    }
    // The frames the service received after the first `skip`.
    ShareFrame lastReceived() const { return svc->received().last(); }
    // Reads the operation rows filed under one GUID, each as its columns joined by "|".
    // SourceRunTime stands last and reads "null" while the operation is unconfirmed. An empty list
    // means the service wrote nothing under that GUID.
    QStringList rows(const QString& guid)
    {
        return TestDb::rowsOf(db(),
                              QStringLiteral("SELECT OptType, SourceWKID, TagWKID, CardNo, IDCardNo, UseMoney, "
                                             "UseGiftMoney, GainJiFen, GainMoney, ACSellPrice, SourceRunTime "
                                             "FROM CardShare_Client_OptList WHERE OptGUID=?"),
                              {guid});
    }

    // Destruction runs from the bottom up: the control goes before the service, the service before
    // its connection, and the database goes last. Moving a member changes that order and the order
    // of construction.
    TestDb t;
    TestVenue v;
    std::unique_ptr<db::Database> svcDb;
    std::unique_ptr<cardsharesvc::ShareService> svc;
    std::unique_ptr<RemoteCard_Ctl> rc;
    // Answers are queued here before the call or event that shows the box, because the code that
    // shows it needs its answer there and then.
    ScriptedBoxes boxes;
};

} // namespace

// Qt Test runs each private slot as a test, once for every row its _data slot supplies. Every test
// builds its own Net, so no row, balance or connection is carried from one to the next.
class TestRemoteCard : public QObject {
    Q_OBJECT

private slots:
    // The engine column filled here is what QFETCH(QString, engine) reads in the test. Without a
    // _data slot of the matching name the fetch would find no data.
    void handshake_data() { ENGINE_DATA(); }
    void handshake();
    void handshakeRefusals_data();
    void handshakeRefusals();
    void noServiceAddress_data() { ENGINE_DATA(); }
    void noServiceAddress();
    void databaseFailure_data() { ENGINE_DATA(); }
    void databaseFailure();
    void connectTimeLimit_data() { ENGINE_DATA(); }
    void connectTimeLimit();
    void handshakeTimeLimit_data() { ENGINE_DATA(); }
    void handshakeTimeLimit();
    void serviceNotListening_data() { ENGINE_DATA(); }
    void serviceNotListening();
    void requestsRefusedUntilHandshake_data() { ENGINE_DATA(); }
    void requestsRefusedUntilHandshake();
    void argumentChecks_data() { ENGINE_DATA(); }
    void argumentChecks();
    void requestFrames_data() { ENGINE_DATA(); }
    void requestFrames();
    void queryReplies_data() { ENGINE_DATA(); }
    void queryReplies();
    void moneyCycle_data() { ENGINE_DATA(); }
    void moneyCycle();
    void replyVariables_data() { ENGINE_DATA(); }
    void replyVariables();
    void onlineList_data() { ENGINE_DATA(); }
    void onlineList();
    void splitAndJoinedFrames_data() { ENGINE_DATA(); }
    void splitAndJoinedFrames();
    void infoFrames_data() { ENGINE_DATA(); }
    void infoFrames();
    void lineDropped_data() { ENGINE_DATA(); }
    void lineDropped();
    void moneyMisbehaviours_data() { ENGINE_DATA(); }
    void moneyMisbehaviours();
    void commandServesAStation_data() { ENGINE_DATA(); }
    void commandServesAStation();
};

// Checks both sides of a successful handshake: what the control stored and registered in the
// database, and the single frame the service got.
void TestRemoteCard::handshake()
{
    QFETCH(QString, engine);
    Net n(engine);
    // The two old identifiers bracket the age limit: at 11 minutes the row must be purged, at 9 it
    // must stay. GETDATE() lets the database's own clock set both ages.
    n.db().exec(QStringLiteral("INSERT INTO CardShare_Client_LoginTemp(Type, UseID, LTime) "
                               "VALUES (0, 'stale', DATEADD('minute', -11, GETDATE()))"));
    n.db().exec(QStringLiteral("INSERT INTO CardShare_Client_LoginTemp(Type, UseID, LTime) "
                               "VALUES (0, 'recent', DATEADD('minute', -9, GETDATE()))"));
    QVERIFY(n.up());
    const QString id = n.rc->clientIdentifier();
    // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    QCOMPARE(id.size(), 38);
    QVERIFY(id.startsWith(u'{') && id.endsWith(u'}'));
    QCOMPARE(n.rc->Server_URL, QStringLiteral("127.0.0.1"));
    // The service listens on whatever free port it got, so the control can know this number only
    // by looking up the address.
    QCOMPARE(n.rc->Server_Port, int(n.svc->port()));
    QVERIFY(!n.rc->connectTimerActive());
    // Registered before it was sent; stale identifiers of any station purged.
    QCOMPARE(TestDb::rowsOf(n.db(), QStringLiteral("SELECT UseID FROM CardShare_Client_LoginTemp WHERE Type=0 "
                                                   "ORDER BY ID")),
             (QStringList{QStringLiteral("recent"), id}));
    // One frame alone so far: the handshake needs no second message from the station.
    QCOMPARE(n.svc->received().size(), 1);
    QCOMPARE(n.lastReceived().command, QStringLiteral("ClientConnect"));
    // The client identifier travels in the body. The frame has an identifier of its own, checked
    // next for its length.
    QCOMPARE(n.lastReceived().payload, QStringLiteral("ClientID::") + id);
    QCOMPARE(n.lastReceived().identifier.size(), 38);

    // Another attempt: a new identifier, registered too.
    QVERIFY(n.up());
    // The service is still running, so this call only repeats the handshake. Three rows are
    // expected afterwards: 'recent', the first identifier, which is too young to be purged, and
    // the new one.
    QVERIFY(n.rc->clientIdentifier() != id);
    QCOMPARE(TestDb::rowsOf(n.db(), QStringLiteral("SELECT UseID FROM CardShare_Client_LoginTemp WHERE Type=0 "
                                                   "ORDER BY ID")).size(),
             3);
    // The empty result shows that the second handshake opened the way for requests again.
    QCOMPARE(n.rc->QueryCard(Chip), QString());
    // The service published its network for the station's lists.
    QCOMPARE(TestDb::rowsOf(n.db(), QStringLiteral("SELECT WorkStationID, WorkStationName "
                                                   "FROM CardShare_Client_WorkstationList ORDER BY WorkStationID")),
             (QStringList{QStringLiteral("2|东城店"), QStringLiteral("3|西城店")}));
    // One row, because the single card added in Net is the one source of a card type, and it
    // belongs to workstation 2.
    QCOMPARE(TestDb::rowsOf(n.db(), QStringLiteral("SELECT WKID, CardType, CardTypeName FROM CardShare_Client_CardType")),
             QStringList{QStringLiteral("2|JK|金卡")});
    VERIFY_BOXES(n.boxes);
}

// Four refusals for each engine. The service's own reason is appended to a fixed opening, while a
// wrong client identifier and a missing workstation number share one text about the failed trust,
// so the user cannot tell those two apart.
void TestRemoteCard::handshakeRefusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("kind"); // a Misbehaviour, or -1: identifier not registered
    QTest::addColumn<QString>("info");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "service's reason") << int(Misbehaviour::Refuse)
                                              << QStringLiteral("连接本地服务器失败!本店暂停共享");
        TestDb::newRow(e, "another client identifier")
            << int(Misbehaviour::OtherClient) << QStringLiteral("连接本地服务器失败，未能与服务器建立信任连接。");
        TestDb::newRow(e, "no workstation number")
            << int(Misbehaviour::NoName) << QStringLiteral("连接本地服务器失败，未能与服务器建立信任连接。");
        TestDb::newRow(e, "identifier not registered") << -1 << QStringLiteral("连接本地服务器失败!客户端标识未登记");
    }
}

// A refused handshake must end the attempt completely: one signal with false and the reason, the
// timer stopped, requests still refused, and no socket error on top.
void TestRemoteCard::handshakeRefusals()
{
    QFETCH(QString, engine);
    QFETCH(int, kind);
    QFETCH(QString, info);
    Net n(engine);
    QVERIFY(n.svc->start());
    // Set before ConnectServer so that it is waiting when the handshake arrives. The reason text
    // is passed with every kind, but it is expected back in the Refuse row alone.
    if (kind >= 0)
        n.svc->misbehave(QStringLiteral("ClientConnect"),
                         {Misbehaviour::Kind(kind), QStringLiteral("本店暂停共享"), 0, Money()});
    QSignalSpy ok(n.rc.get(), &RemoteCard_Ctl::ConnectServerOK);
    QSignalSpy err(n.rc.get(), &RemoteCard_Ctl::SockError);
    QVERIFY(n.rc->ConnectServer());
    // ConnectServer has registered the identifier by now, but no event has run since, so the
    // service in this process cannot have read the handshake yet. Deleting the row here makes the
    // service look for an identifier that is gone.
    if (kind < 0) n.db().exec(QStringLiteral("DELETE FROM CardShare_Client_LoginTemp WHERE Type=0"));
    QVERIFY(ok.wait(kLoadedWaitMs));
    QCOMPARE(ok.first(), (QVariantList{false, info}));
    QVERIFY(!n.rc->ConnectServerBL);
    QVERIFY(!n.rc->connectTimerActive());
    QCOMPARE(n.rc->QueryCard(Chip), NotConnected);
    // Gives the closing of the socket time to come through; without the wait the error count could
    // be read too early and pass for nothing.
    QTest::qWait(50);
    QCOMPARE(err.size(), 0); // the line was closed by the station itself
    // Still the handshake alone, so the refused QueryCard above sent no frame.
    QCOMPARE(n.svc->received().size(), 1);
    VERIFY_BOXES(n.boxes);
}

// With no usable address the call itself returns false after a message box. This failure needs no
// signal, since nothing has been started that could finish later.
void TestRemoteCard::noServiceAddress()
{
    QFETCH(QString, engine);
    Net n(engine);
    // Incomplete addresses are not taken.
    n.db().exec(QStringLiteral("INSERT INTO CardShare_Client_LoginTemp(Type, ServerURL, ServerPort) "
                               "VALUES (1, '127.0.0.1', 0)"));
    // The other half of the check: the row above has a host but port 0, this one a port but no
    // host. Each must be passed over.
    n.db().exec(QStringLiteral("INSERT INTO CardShare_Client_LoginTemp(Type, ServerURL, ServerPort) "
                               "VALUES (1, '', 9000)"));
    // The box is shown from inside ConnectServer, so its answer has to be queued first.
    n.boxes.answer(box::vbOK);
    QVERIFY(!n.rc->ConnectServer());
    QCOMPARE(n.boxes.texts(), QStringList{QStringLiteral("本地没有共享服务程序")});
    QCOMPARE(n.boxes.last().style, int(box::vbOKOnly));
    QVERIFY(!n.rc->connectTimerActive());
    // No identifier may be left registered for an attempt that never had an address to go to.
    QCOMPARE(TestDb::rowsOf(n.db(), QStringLiteral("SELECT ID FROM CardShare_Client_LoginTemp WHERE Type=0")),
             QStringList());
    VERIFY_BOXES(n.boxes);
}

// The table dropped here holds both the service addresses and the client identifiers, so the
// attempt cannot get past the database.
void TestRemoteCard::databaseFailure()
{
    QFETCH(QString, engine);
    Net n(engine);
    n.db().exec(QStringLiteral("DROP TABLE CardShare_Client_LoginTemp"));
    n.boxes.answer(box::vbOK);
    QVERIFY(!n.rc->ConnectServer());
    // Compared by its opening only, because the reason after it is the database's own message and
    // differs between the engines.
    QVERIFY2(n.boxes.last().text.startsWith(QStringLiteral("连接本地服务器时读写数据库出错，原因：")),
             qPrintable(n.boxes.last().text));
    QVERIFY(!n.rc->connectTimerActive());
    VERIFY_BOXES(n.boxes);
}

// The connection gets 10 s on the workstation clock: a tick at 10 s still
// waits, the next gives up.
void TestRemoteCard::connectTimeLimit()
{
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.svc->start());
    // The starting value is arbitrary, as the control measures differences. Time stands still
    // until the test moves it, so the limits are checked to the millisecond without waiting for
    // them.
    qint64 clock = 1'000'000;
    n.rc->setClock([&clock] { return clock; });
    QSignalSpy ok(n.rc.get(), &RemoteCard_Ctl::ConnectServerOK);
    QVERIFY(n.rc->ConnectServer());
    // No event has run: the socket is still connecting.
    clock += RemoteCard_Ctl::ConnectLimitMs;
    // The tick is called by hand, since running the event loop would let the socket connect. At
    // 1,010,000 exactly 10,000 ms have passed and the attempt goes on; one millisecond later it is
    // over. The limit itself still belongs to the allowed time.
    n.rc->TimerConnect_Timer();
    QCOMPARE(ok.size(), 0);
    QVERIFY(n.rc->connectTimerActive());
    clock += 1;
    n.rc->TimerConnect_Timer();
    QCOMPARE(ok.size(), 1);
    QCOMPARE(ok.first(), (QVariantList{false, QStringLiteral("未能连接到服务器")}));
    QVERIFY(!n.rc->connectTimerActive());
    // Lets events run after the attempt was given up: the abandoned connection must not send a
    // handshake after all, nor raise the signal a second time.
    QTest::qWait(100);
    QCOMPARE(n.svc->received().size(), 0);
    QCOMPARE(ok.size(), 1);
    VERIFY_BOXES(n.boxes);
}

// The service gets 20 s to answer the handshake.
void TestRemoteCard::handshakeTimeLimit()
{
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.svc->start());
    // The service takes the handshake in but does not answer, which holds the control between a
    // connected socket and a completed handshake.
    n.svc->misbehave(QStringLiteral("ClientConnect"), {Misbehaviour::Silent, {}, 0, Money()});
    qint64 clock = 1'000'000;
    n.rc->setClock([&clock] { return clock; });
    QSignalSpy ok(n.rc.get(), &RemoteCard_Ctl::ConnectServerOK);
    QVERIFY(n.rc->ConnectServer());
    // Waiting for the frame proves that the connection stage is over, so the ticks below are
    // judged by the handshake limit. Real ticks of the timer during this wait see a clock that has
    // not moved and change nothing.
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->received().size(), 1, kLoadedWaitMs);
    // The socket is up but the handshake unanswered: no request goes out.
    QCOMPARE(n.rc->QueryCard(Chip), NotConnected);
    // The clock has stood at 1,000,000 since the start, so the tick at 1,020,000 still waits and
    // the one at 1,020,001 gives up. The text differs from that of the connection limit, which
    // tells the two stages apart.
    clock += RemoteCard_Ctl::HandshakeLimitMs;
    n.rc->TimerConnect_Timer();
    QCOMPARE(ok.size(), 0);
    QVERIFY(n.rc->connectTimerActive());
    clock += 1;
    n.rc->TimerConnect_Timer();
    QCOMPARE(ok.size(), 1);
    QCOMPARE(ok.first(), (QVariantList{false, QStringLiteral("与服务器通信失败")}));
    QVERIFY(!n.rc->connectTimerActive());
    // Giving up also closes the line: the service sees its one session end.
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->sessionCount(), 0, kLoadedWaitMs);
    VERIFY_BOXES(n.boxes);
}

// Here the address is complete but nobody answers at it. ConnectServer still returns true, because
// the attempt has been started; the refusal arrives later through SockError, and ConnectServerOK
// is not raised at all.
void TestRemoteCard::serviceNotListening()
{
    QFETCH(QString, engine);
    Net n(engine);
    // Listening for a moment and closing again yields a port number that was free just now, which
    // makes a refused connection all but certain.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const int port = closed.serverPort();
    closed.close();
    // Written by hand because the service in Net is not started in this test. Type 1 marks an
    // address row; client identifiers are Type 0.
    n.db().exec(QStringLiteral("INSERT INTO CardShare_Client_LoginTemp(Type, ServerURL, ServerPort) "
                               "VALUES (1, '127.0.0.1', ?)"),
                {port});
    QSignalSpy ok(n.rc.get(), &RemoteCard_Ctl::ConnectServerOK);
    QSignalSpy err(n.rc.get(), &RemoteCard_Ctl::SockError);
    QVERIFY(n.rc->ConnectServer());
    QVERIFY(err.wait(kLoadedWaitMs));
    // Only the fixed opening is compared; the rest is the socket's own error text.
    QVERIFY2(err.first().at(0).toString().startsWith(QStringLiteral("与服务器的连接出现错误,原因:")),
             qPrintable(err.first().at(0).toString()));
    QVERIFY(!n.rc->connectTimerActive());
    QCOMPARE(ok.size(), 0);
    VERIFY_BOXES(n.boxes);
}

// Each of the control's twelve requests is made without any connection. The card numbers they
// require are filled in, so the answer comes from the missing handshake and not from an argument
// check.
void TestRemoteCard::requestsRefusedUntilHandshake()
{
    QFETCH(QString, engine);
    Net n(engine);
    RemoteCard_Ctl& rc = *n.rc;
    const QString g = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    const Money one = Money::fromInt(1);
    const QStringList results = {
        rc.QueryOnLineWorkstation(),
        rc.QueryCard(Chip),
        rc.QueryCardMulit(2, CardNo, {}, {}, {}),
        rc.QueryCardUseList(Chip, CardNo, 0),
        rc.QueryAcTemplate(Chip, 0),
        rc.CardReg(Chip, CardNo, g),
        rc.CardReg_Cancel(Chip, CardNo, one, g, g),
        rc.CardAC(Chip, CardNo, 1, QStringLiteral("t"), one, one, one, one, g),
        rc.CardAC_Cancel(Chip, CardNo, 1, QStringLiteral("t"), one, one, one, one, g, g),
        rc.CardUse(Chip, CardNo, one, one, one, one, one, one, one, g),
        rc.CardUse_Cancel(Chip, CardNo, one, one, one, g, g),
        rc.CardOpt_Complete(Chip, CardNo, QStringLiteral("2026-01-01 00:00:00"), g),
    };
    // Comparing whole lists names the first position that differs, which points at the request in
    // the order above.
    QCOMPARE(results, QStringList(12, NotConnected));
    VERIFY_BOXES(n.boxes);
}

// The checks on arguments answer at once with a text and send nothing. They are run after a
// handshake, as otherwise the text for the missing connection would be returned instead.
void TestRemoteCard::argumentChecks()
{
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.up());
    RemoteCard_Ctl& rc = *n.rc;
    const QString g = rc.GetGUID();
    const Money zero, minus = money("-0.01"), one = Money::fromInt(1);
    const QString ids = QStringLiteral("ID卡号与卡号不能为空");
    const QString price = QStringLiteral("售价不能小于零");
    const QString use = QStringLiteral("消费金额或赠送金额不能小于零");
    // Counted from here because the handshake frame is already in the list.
    const int before = n.svc->received().size();
    // Every call is made while this list is being built; the loop below only compares. For a
    // multiple query, the workstation number alone does not count as a condition: 2 with four
    // empty fields is refused.
    const QList<QPair<QString, QString>> cases = {
        {rc.QueryCard({}), QStringLiteral("ID卡号不能为空")},
        {rc.QueryCardMulit(2, {}, {}, {}, {}), QStringLiteral("条件不能为空")},
        {rc.QueryCardUseList({}, CardNo, 0), QStringLiteral("ID卡号不能为空")},
        {rc.QueryAcTemplate({}, 0), QStringLiteral("ID卡号不能为空")},
        {rc.CardReg(Chip, {}, g), ids},
        {rc.CardReg_Cancel({}, CardNo, one, g, g), ids},
        {rc.CardReg_Cancel(Chip, CardNo, minus, g, g), price},
        {rc.CardAC(Chip, {}, 1, {}, one, one, one, one, g), ids},
        {rc.CardAC(Chip, CardNo, 1, {}, minus, one, one, one, g), price},
        {rc.CardAC_Cancel(Chip, CardNo, 1, {}, minus, one, one, one, g, g), price},
        {rc.CardUse({}, CardNo, one, one, one, one, one, one, one, g), ids},
        {rc.CardUse(Chip, CardNo, minus, one, one, one, one, one, one, g), use},
        {rc.CardUse(Chip, CardNo, one, minus, one, one, one, one, one, g), use},
        {rc.CardUse_Cancel(Chip, CardNo, zero, minus, zero, g, g), use},
        {rc.CardOpt_Complete(Chip, {}, {}, g), ids},
    };
    for (const auto& [got, expected] : cases) QCOMPARE(got, expected);
    // An issue takes its price from this variable and not from an argument, so the negative price
    // has to be tried apart from the table.
    rc.C_RegSellPrice = QStringLiteral("-5");
    QCOMPARE(rc.CardReg(Chip, CardNo, g), price);
    // A frame sent by mistake needs the event loop to reach the service. Comparing straight away
    // would pass even then.
    QTest::qWait(50);
    QCOMPARE(n.svc->received().size(), before); // nothing went out

    // Only negative amounts are refused: zero goes out.
    rc.C_RegSellPrice = QStringLiteral("0");
    // The price must be set first, since CardReg reads it from the variable. The request goes out
    // before any event can run, so no reply clears the variable in between.
    QCOMPARE(rc.CardReg(QStringLiteral("R9"), QStringLiteral("9"), rc.GetGUID()), QString());
    QCOMPARE(rc.CardUse(Chip, CardNo, zero, zero, zero, zero, zero, zero, zero, rc.GetGUID()), QString());
    // Workstation 0 with a name is accepted: one filled field is enough. The three requests follow
    // each other without waiting for replies, which is why the count below must rise by three.
    QCOMPARE(rc.QueryCardMulit(0, {}, QStringLiteral("王"), {}, {}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->received().size(), before + 3, kLoadedWaitMs);
    VERIFY_BOXES(n.boxes);
}

// Each request's frame as the service reads it: command, identifier, body.
void TestRemoteCard::requestFrames()
{
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.up());
    RemoteCard_Ctl& rc = *n.rc;
    // Fixed GUIDs instead of new ones, so that the expected bodies can be written out. g
    // identifies the request itself, src the earlier operation a cancel refers to.
    const QString g = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    const QString src = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    // The holder's data of an issue, set just before the request (every
    // reply clears them).
    auto setInputs = [&rc] {
        // Two values here matter for the frame: the mail address holds a single "@", which must
        // not be confused with the "@Cut@" separator, and the price "50.00" is text that must go
        // out as it stands, whereas a Money of 50 goes out as "50".
        rc.C_ClientName = QStringLiteral("赵六");
        rc.C_ReplDay = QStringLiteral("2026-03-01");
        rc.C_Tele = QStringLiteral("139");
        rc.C_Addr = QStringLiteral("A");
        rc.C_Birthday = QStringLiteral("1990-01-01");
        rc.C_ClientSex = QStringLiteral("男");
        rc.C_ClientProfession = QStringLiteral("P");
        rc.C_ClientIDNo = QStringLiteral("ID");
        rc.C_ClientEMail = QStringLiteral("e@x");
        rc.C_ClientPostCode = QStringLiteral("100000");
        rc.C_Explain = QStringLiteral("备注");
        rc.C_RegSellPrice = QStringLiteral("50.00");
    };
    // The request is kept as a function so that it is made in the loop, one at a time, and not
    // while the table is being built.
    struct Case {
        std::function<QString()> send;
        QString command;
        QString payload; // "QueryTime*": the time follows
        bool ownGuid;    // the identifier is the caller's guid
    };
    const QList<Case> cases = {
        {[&] { return rc.QueryOnLineWorkstation(); }, QStringLiteral("QueryOnLineWorkstation"),
         QStringLiteral("QueryTime*"), false},
        {[&] { return rc.QueryCard(Chip); }, QStringLiteral("QueryCard"), QStringLiteral("IDCardNo::R2001"), false},
        {[&] { return rc.QueryCardMulit(2, {}, QStringLiteral("王"), {}, {}); }, QStringLiteral("QueryCardMulit"),
         QStringLiteral("WKID::2@Cut@CardNo::@Cut@ClientName::王@Cut@Tele::@Cut@ClientIDNo::"), false},
        {[&] { return rc.QueryCardUseList(Chip, CardNo, 3); }, QStringLiteral("QueryCardUseList"),
         QStringLiteral("IDCardNo::R2001@Cut@CardNo::2001@Cut@RecordIndex::3"), false},
        {[&] { return rc.QueryAcTemplate(Chip, 1); }, QStringLiteral("QueryAcTemplate"),
         QStringLiteral("IDCardNo::R2001@Cut@RecordIndex::1"), false},
        {[&] {
             // Called inside the function because replies to the earlier cases may arrive while
             // the loop waits, and each clears these variables. No event runs between this line
             // and CardReg.
             setInputs();
             return rc.CardReg(QStringLiteral("R9"), QStringLiteral("9"), g);
         },
         QStringLiteral("CardReg"),
         QStringLiteral("IDCardNo::R9@Cut@CardNo::9@Cut@ClientName::赵六@Cut@ReplDay::2026-03-01@Cut@Tele::139"
                        "@Cut@Addr::A@Cut@Birthday::1990-01-01@Cut@ClientSex::男@Cut@ClientProfession::P"
                        "@Cut@ClientIDNo::ID@Cut@ClientEMail::e@x@Cut@ClientPostCode::100000@Cut@Explain::备注"
                        "@Cut@RegSellPrice::50.00"),
         true},
        {[&] { return rc.CardReg_Cancel(QStringLiteral("R9"), QStringLiteral("9"), money("50"), g, src); },
         QStringLiteral("CardReg_Cancel"),
         QStringLiteral("IDCardNo::R9@Cut@CardNo::9@Cut@RegSellPrice::50@Cut@GUID::") + src, true},
        {[&] {
             // 50.5 and 0.0001 check that fractions go out in plain decimal notation, without
             // padding, rounding or an exponent.
             return rc.CardAC(Chip, CardNo, 7, QStringLiteral("充500"), money("500"), money("500"), money("50.5"),
                              money("0.0001"), g);
         },
         QStringLiteral("CardAC"),
         QStringLiteral("IDCardNo::R2001@Cut@CardNo::2001@Cut@AcTempLate_ID::7@Cut@AcTempLate_Name::充500"
                        "@Cut@AcTempLate_SellPrice::500@Cut@GainMoney::500@Cut@GainGiftMoney::50.5"
                        "@Cut@GainJiFen::0.0001"),
         true},
        {[&] {
             // A cancel sends the amounts of the operation as they were, positive. The minus signs
             // appear in the service's row, as moneyCycle shows. The frame carries g as its
             // identifier and src in the body under GUID.
             return rc.CardAC_Cancel(Chip, CardNo, 7, QStringLiteral("充500"), money("500"), money("500"),
                                     money("50.5"), Money(), g, src);
         },
         QStringLiteral("CardAC_Cancel"),
         QStringLiteral("IDCardNo::R2001@Cut@CardNo::2001@Cut@AcTempLate_ID::7@Cut@AcTempLate_Name::充500"
                        "@Cut@AcTempLate_SellPrice::500@Cut@GainMoney::500@Cut@GainGiftMoney::50.5"
                        "@Cut@GainJiFen::0@Cut@GUID::")
             + src,
         true},
        {[&] {
             // The last three amounts are the balances the station believes the card has. The
             // negative one goes out unchanged: of the amounts, argumentChecks has just the used
             // money and used gift refused below zero.
             return rc.CardUse(Chip, CardNo, money("12.5"), money("2"), money("1.25"), money("3"), money("1000"),
                               money("100"), money("-0.5"), g);
         },
         QStringLiteral("CardUse"),
         QStringLiteral("IDCardNo::R2001@Cut@CardNo::2001@Cut@UseMoney::12.5@Cut@UseGiftMoney::2@Cut@GainJiFen::1.25"
                        "@Cut@BrokeMoney::3@Cut@RemainNum::1000@Cut@GiftMoney::100@Cut@JiFen::-0.5"),
         true},
        {[&] { return rc.CardUse_Cancel(Chip, CardNo, money("12.5"), money("2"), money("1.25"), g, src); },
         QStringLiteral("CardUse_Cancel"),
         QStringLiteral("IDCardNo::R2001@Cut@CardNo::2001@Cut@UseMoney::12.5@Cut@UseGiftMoney::2@Cut@GainJiFen::1.25"
                        "@Cut@GUID::")
             + src,
         true},
        {[&] { return rc.CardOpt_Complete(Chip, CardNo, QStringLiteral("2026-03-07 10:00:00"), g); },
         QStringLiteral("CardOpt_Complete"),
         QStringLiteral("IDCardNo::R2001@Cut@CardNo::2001@Cut@ModiTime::2026-03-07 10:00:00"), true},
    };
    for (const Case& c : cases) {
        // Waiting for exactly one more frame each time ties the last received frame to the request
        // just made.
        const int before = n.svc->received().size();
        QCOMPARE(c.send(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(n.svc->received().size(), before + 1, kLoadedWaitMs);
        const ShareFrame f = n.lastReceived();
        QCOMPARE(f.command, c.command);
        QCOMPARE(f.number, 0);
        if (c.payload.endsWith(u'*')) {
            QVERIFY2(f.payload.startsWith(c.payload.chopped(1)), qPrintable(f.payload));
            // The time varies, so its width is checked: 9 characters of "QueryTime" and 19 of a
            // time such as 2026-03-07 10:00:00 make 28, which leaves no room for a "::" between
            // them.
            QCOMPARE(f.payload.size(), 9 + 19);
        } else {
            QCOMPARE(f.payload, c.payload);
        }
        // Requests that change something travel under the caller's GUID, so the caller can find
        // the row afterwards. Queries get a fresh identifier from the control.
        if (c.ownGuid) QCOMPARE(f.identifier, g);
        else QVERIFY(f.identifier != g && f.identifier.size() == 38);
    }
    // g went out with seven requests but is listed once, so the confirmation alone counts as
    // completing an operation.
    QCOMPARE(n.svc->completed(), QStringList{g});
    VERIFY_BOXES(n.boxes);
}

// For each query, checks the signal and then the variables the reply left. A reply that found
// nothing raises the same signal as a successful one; the difference is in C_Info.
void TestRemoteCard::queryReplies()
{
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.up());
    RemoteCard_Ctl& rc = *n.rc;

    QSignalSpy card(&rc, &RemoteCard_Ctl::QueryCardOK);
    QCOMPARE(rc.QueryCard(Chip), QString());
    QVERIFY(card.wait(kLoadedWaitMs));
    // 2 is the workstation the card belongs to, and the identifier is the one the request went out
    // with, which lets a caller match a reply to its question.
    QCOMPARE(card.first(), (QVariantList{2, n.lastReceived().identifier}));
    QCOMPARE(rc.C_Info, QString());
    QCOMPARE(rc.C_CardNo, CardNo);
    QCOMPARE(rc.C_CardTypeName, QStringLiteral("金卡"));
    QCOMPARE(rc.C_ClientName, QStringLiteral("王先生"));
    QCOMPARE(rc.C_RemainNum, QStringLiteral("1000"));
    QCOMPARE(rc.C_BrokeRate, QStringLiteral("0.8"));
    // The card was added without a locked amount; the number still arrives as "0" and not as an
    // empty text.
    QCOMPARE(rc.C_LockMoney, QStringLiteral("0"));

    QCOMPARE(rc.QueryCard(QStringLiteral("nobody")), QString());
    QVERIFY(card.wait(kLoadedWaitMs));
    QCOMPARE(rc.C_Info, QStringLiteral("没有找到该卡"));
    QCOMPARE(rc.C_CardNo, QString()); // the earlier reply's values are gone

    QSignalSpy multi(&rc, &RemoteCard_Ctl::QueryCardMulitOK);
    // Part of the telephone number finds 13800000001, and workstation 0 does not limit the search,
    // since the card belongs to workstation 2.
    QCOMPARE(rc.QueryCardMulit(0, {}, {}, QStringLiteral("138"), {}), QString());
    QVERIFY(multi.wait(kLoadedWaitMs));
    const QStringList records = multi.first().at(0).toStringList();
    QCOMPARE(records.size(), 1);
    QVERIFY(records[0].contains(QStringLiteral("@Cut@CardNo::2001@Cut@")));
    QVERIFY(!records[0].contains(QStringLiteral("@#@")));
    QCOMPARE(multi.first().at(1).toString(), QString());
    QStringList names, values;
    // The signal hands over each record as raw text. The caller splits it into names and values
    // and loads them with GetItemValue, after which the variables hold that record as they would a
    // single reply.
    QVERIFY(RemoteCard_Ctl::TranslateValue(records[0], names, values) > 0);
    rc.GetItemValue(names, values);
    QCOMPARE(rc.C_ClientName, QStringLiteral("王先生"));
    // Card 2001 exists, but at workstation 2. Asking for it at 3 must give an empty list and the
    // reason in the second argument.
    QCOMPARE(rc.QueryCardMulit(3, CardNo, {}, {}, {}), QString());
    QVERIFY(multi.wait(kLoadedWaitMs));
    QCOMPARE(multi.last().at(0).toStringList(), QStringList());
    QCOMPARE(multi.last().at(1).toString(), QStringLiteral("没有找到符合条件的卡"));

    QSignalSpy uses(&rc, &RemoteCard_Ctl::QueryCardUseListOK);
    QCOMPARE(rc.QueryCardUseList(Chip, CardNo, 0), QString());
    QVERIFY(uses.wait(kLoadedWaitMs));
    QCOMPARE(uses.first().at(0).toInt(), 2);
    // The count comes with the record, so a caller paging by index can tell how far it may go.
    QCOMPARE(rc.C_RecordCount, QStringLiteral("1"));
    QCOMPARE(rc.C_UseMoney, QStringLiteral("30"));
    QCOMPARE(rc.C_BillCode, QStringLiteral("B0001"));

    // Index 0 reaches the one template added in Net, number 7, which gives 50 as a gift.
    QSignalSpy templ(&rc, &RemoteCard_Ctl::QueryAcTemplateOK);
    QCOMPARE(rc.QueryAcTemplate(Chip, 0), QString());
    QVERIFY(templ.wait(kLoadedWaitMs));
    QCOMPARE(rc.C_AcTempLate_ID, QStringLiteral("7"));
    QCOMPARE(rc.C_AcTempLate_Name, QStringLiteral("充500送50"));
    QCOMPARE(rc.C_AcTempLate_GainGiftMoney, QStringLiteral("50"));
    VERIFY_BOXES(n.boxes);
}

// Every money request: the service's row is there, unconfirmed, when its
// reply is raised with the request's GUID; a cancel names its source.
void TestRemoteCard::moneyCycle()
{
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.up());
    RemoteCard_Ctl& rc = *n.rc;
    QStringList rowsAtReply;
    // The row is read inside the signal, at the moment the reply is raised. Reading it after
    // wait() would also pass if the service wrote the row a little later than it answered.
    auto atReply = [&](qint32, const QString& guid) { rowsAtReply = n.rows(guid); };
    connect(&rc, &RemoteCard_Ctl::CardUseOK, this, atReply);
    QSignalSpy use(&rc, &RemoteCard_Ctl::CardUseOK);
    QSignalSpy useCancel(&rc, &RemoteCard_Ctl::CardUseCancelOK);
    QSignalSpy ac(&rc, &RemoteCard_Ctl::CardACOK);
    QSignalSpy acCancel(&rc, &RemoteCard_Ctl::CardACCancelOK);
    QSignalSpy reg(&rc, &RemoteCard_Ctl::CardRegOK);
    QSignalSpy regCancel(&rc, &RemoteCard_Ctl::CardRegCancelOK);

    const QString g1 = rc.GetGUID();
    QCOMPARE(rc.CardUse(Chip, CardNo, money("12.5"), money("2"), money("1"), money("3"), money("1000"),
                        money("100"), money("50"), g1),
             QString());
    QVERIFY(use.wait(kLoadedWaitMs));
    QCOMPARE(use.first(), (QVariantList{2, g1}));
    // Type 3 is a use: from workstation 1 to 2, with 12.5 of money, 2 of gift and 1 point gained.
    // Nothing was charged or sold, and the run time is null because the confirmation has not been
    // sent.
    QCOMPARE(rowsAtReply, QStringList{QStringLiteral("3|1|2|2001|R2001|12.5|2|1|0|0|null")});
    QCOMPARE(rc.C_Info, QString());
    // 1000 - 12.5 = 987.5, 100 - 2 = 98 and 50 + 1 = 51. The discount of 3 is information and is
    // not taken from any balance.
    QCOMPARE(rc.C_RemainNum, QStringLiteral("987.5"));
    QCOMPARE(rc.C_GiftMoney, QStringLiteral("98"));
    QCOMPARE(rc.C_JiFen, QStringLiteral("51"));
    // The confirmation raises none of the signals watched here, so its arrival is checked at the
    // service.
    QCOMPARE(rc.CardOpt_Complete(Chip, CardNo, QStringLiteral("2026-03-07 10:00:00"), g1), QString());
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->completed(), QStringList{g1}, kLoadedWaitMs);

    const QString g2 = rc.GetGUID();
    // A cancel is an operation with a GUID and a row of its own: g2 identifies it and g1 names
    // what it takes back.
    QCOMPARE(rc.CardUse_Cancel(Chip, CardNo, money("12.5"), money("2"), money("1"), g2, g1), QString());
    QVERIFY(useCancel.wait(kLoadedWaitMs));
    QCOMPARE(useCancel.first(), (QVariantList{2, g2}));
    QCOMPARE(rc.C_GUID, g1);
    QCOMPARE(rc.C_RemainNum, QStringLiteral("1000"));
    // Type 4 repeats the amounts of the use with their signs reversed, so the two rows add up to
    // nothing.
    QCOMPARE(n.rows(g2), QStringList{QStringLiteral("4|1|2|2001|R2001|-12.5|-2|-1|0|0|null")});
    // A cancelled use cannot be cancelled again.
    QCOMPARE(rc.CardUse_Cancel(Chip, CardNo, money("12.5"), money("2"), money("1"), rc.GetGUID(), g1), QString());
    QVERIFY(useCancel.wait(kLoadedWaitMs));
    QCOMPARE(rc.C_Info, QStringLiteral("没有找到要撤消的操作"));

    const QString g3 = rc.GetGUID();
    QCOMPARE(rc.CardAC(Chip, CardNo, 7, QStringLiteral("充500送50"), money("500"), money("500"), money("50"),
                       money("5"), g3),
             QString());
    QVERIFY(ac.wait(kLoadedWaitMs));
    QCOMPARE(ac.first(), (QVariantList{2, g3}));
    // The cancel brought the balance back to 1000, and 500 is charged on top.
    QCOMPARE(rc.C_RemainNum, QStringLiteral("1500"));
    // Type 1 is a charge: 5 points, 500 of money and a price of 500. The gift of 50 is not among
    // the columns that rows() selects.
    QCOMPARE(n.rows(g3), QStringList{QStringLiteral("1|1|2|2001|R2001|0|0|5|500|500|null")});
    const QString g4 = rc.GetGUID();
    QCOMPARE(rc.CardAC_Cancel(Chip, CardNo, 7, QStringLiteral("充500送50"), money("500"), money("500"),
                              money("50"), money("5"), g4, g3),
             QString());
    QVERIFY(acCancel.wait(kLoadedWaitMs));
    QCOMPARE(acCancel.first(), (QVariantList{2, g4}));
    QCOMPARE(rc.C_GUID, g3);
    QCOMPARE(n.rows(g4), QStringList{QStringLiteral("2|1|2|2001|R2001|0|0|-5|-500|-500|null")});

    const QString g5 = rc.GetGUID();
    // The previous reply has been waited for, so nothing can clear these inputs before the request
    // reads them.
    rc.C_ClientName = QStringLiteral("赵六");
    rc.C_RegSellPrice = QStringLiteral("20");
    QCOMPARE(rc.CardReg(QStringLiteral("R9"), QStringLiteral("9"), g5), QString());
    QVERIFY(reg.wait(kLoadedWaitMs));
    QCOMPARE(reg.first(), (QVariantList{2, g5}));
    // The reply cleared the variables first, so this name is the one the service sent back and not
    // the one set above.
    QCOMPARE(rc.C_ClientName, QStringLiteral("赵六"));
    // Types 81 and 82 are an issue and its cancel. The price of 20 is their one amount, standing
    // in the last column before the time, and it turns negative in the cancel.
    QCOMPARE(n.rows(g5), QStringList{QStringLiteral("81|1|2|9|R9|0|0|0|0|20|null")});
    const QString g6 = rc.GetGUID();
    QCOMPARE(rc.CardReg_Cancel(QStringLiteral("R9"), QStringLiteral("9"), money("20"), g6, g5), QString());
    QVERIFY(regCancel.wait(kLoadedWaitMs));
    QCOMPARE(regCancel.first(), (QVariantList{2, g6}));
    QCOMPARE(n.rows(g6), QStringList{QStringLiteral("82|1|2|9|R9|0|0|0|0|-20|null")});
    VERIFY_BOXES(n.boxes);
}

// Number keys keep their leading number's shortest text; every reply
// clears what the last one left.
void TestRemoteCard::replyVariables()
{
    // GetItemValue is called directly, so neither a handshake nor a running service is needed.
    QFETCH(QString, engine);
    Net n(engine);
    RemoteCard_Ctl& rc = *n.rc;
    rc.C_Tele = QStringLiteral("old");
    // Eight names meet seven values. The lists are matched by position, so LockMoney is the name
    // left without a value. CardNo comes twice, and "remainnum" is a wrong spelling that must not
    // overwrite the 12.50 given first.
    rc.GetItemValue({QStringLiteral("RemainNum"), QStringLiteral("BrokeRate"), QStringLiteral("JiFen"),
                     QStringLiteral("CardNo"), QStringLiteral("remainnum"), QStringLiteral("AcTempLate_ID"),
                     QStringLiteral("CardNo"), QStringLiteral("LockMoney")},
                    {QStringLiteral("12.50"), QStringLiteral("abc"), QStringLiteral(" 3x"), QStringLiteral("8001"),
                     QStringLiteral("9"), QStringLiteral("07"), QStringLiteral("8002")});
    QCOMPARE(rc.C_RemainNum, QStringLiteral("12.5"));
    // A number key with no leading number becomes "0", while " 3x" below keeps its 3 in spite of
    // the space before and the letter after it.
    QCOMPARE(rc.C_BrokeRate, QStringLiteral("0"));
    QCOMPARE(rc.C_JiFen, QStringLiteral("3"));
    QCOMPARE(rc.C_AcTempLate_ID, QStringLiteral("07")); // a text key, unchanged
    QCOMPARE(rc.C_CardNo, QStringLiteral("8002"));      // the later pair wins
    QCOMPARE(rc.C_LockMoney, QStringLiteral("0"));      // value list shorter: empty value
    QCOMPARE(rc.C_GiftMoney, QString());                // lacking: empty, not 0
    // Set to "old" above and not named in the lists: clearing covers every variable, not just
    // those a reply mentions.
    QCOMPARE(rc.C_Tele, QString());
    QCOMPARE(rc.replyVariable(QStringLiteral("remainnum")), nullptr); // names are case-sensitive
    VERIFY_BOXES(n.boxes);
}

// Checks the sentence built from the list of workstations online: their count and their names
// joined by "、".
void TestRemoteCard::onlineList()
{
    QFETCH(QString, engine);
    Net n(engine);
    // Net already added 2 and 3; adding a number again replaces its entry. With 4 online and 5
    // offline, the count comes to three.
    n.svc->addWorkstation(2, QStringLiteral("A"));
    n.svc->addWorkstation(3, QString());
    n.svc->addWorkstation(4, QStringLiteral("B"));
    n.svc->addWorkstation(5, QStringLiteral("off"), false);
    QVERIFY(n.up());
    QSignalSpy list(n.rc.get(), &RemoteCard_Ctl::QueryOnLineWorkstationOK);
    QCOMPARE(n.rc->QueryOnLineWorkstation(), QString());
    QVERIFY(list.wait(kLoadedWaitMs));
    // A station without a name is counted and leaves its gap: A, then nothing, then B gives
    // "A、、B".
    QCOMPARE(list.first().at(0).toString(), QStringLiteral("共3个工作站在线，如下：\r\n\r\nA、、B"));

    n.svc->addWorkstation(2, QString());
    n.svc->addWorkstation(3, QStringLiteral("B"));
    n.svc->addWorkstation(4, QStringLiteral("C"), false);
    QCOMPARE(n.rc->QueryOnLineWorkstation(), QString());
    QVERIFY(list.wait(kLoadedWaitMs));
    // A nameless station at the front leaves no separator: the text is still empty when B is
    // added, so it reads just "B", although two stations are counted.
    QCOMPARE(list.last().at(0).toString(), QStringLiteral("共2个工作站在线，如下：\r\n\r\nB"));
    VERIFY_BOXES(n.boxes);
}

// A reply split over two reads is raised once; replies joined in one read
// are each raised, in order.
void TestRemoteCard::splitAndJoinedFrames()
{
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.up());
    QSignalSpy card(n.rc.get(), &RemoteCard_Ctl::QueryCardOK);
    // The service is told to send its next QueryCard reply in two pieces. The control must keep
    // the first piece until the rest has come.
    n.svc->misbehave(QStringLiteral("QueryCard"), {Misbehaviour::Split, {}, 80, Money()});
    QCOMPARE(n.rc->QueryCard(Chip), QString());
    QVERIFY(card.wait(kLoadedWaitMs));
    // Leaves time for a wrong second signal, which would come from treating a piece of the frame
    // as a reply of its own.
    QTest::qWait(150);
    QCOMPARE(card.size(), 1);
    QCOMPARE(card.first().at(1).toString(), n.lastReceived().identifier);
    QCOMPARE(n.rc->C_RemainNum, QStringLiteral("1000"));

    card.clear();
    n.svc->misbehave(QStringLiteral("QueryCard"), {Misbehaviour::Join, {}, 0, Money()});
    QCOMPARE(n.rc->QueryCard(Chip), QString());
    // The handshake and two queries make three frames.
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->received().size(), 3, kLoadedWaitMs);
    // Taken now, because the next query becomes the last received frame and this identifier could
    // no longer be read from there.
    const QString first = n.lastReceived().identifier;
    QTest::qWait(100);
    QCOMPARE(card.size(), 0); // held back by the service
    // This request releases the reply held back, and both answers arrive together. Each must be
    // raised with its own identifier, the older one first.
    QCOMPARE(n.rc->QueryCard(Chip), QString());
    QTRY_COMPARE_WITH_TIMEOUT(card.size(), 2, kLoadedWaitMs);
    QCOMPARE(card.at(0).at(1).toString(), first);
    QCOMPARE(card.at(1).at(1).toString(), n.lastReceived().identifier);
    VERIFY_BOXES(n.boxes);
}

// An Info frame is a message for the user and not a reply: it shows a box and leaves the
// connection and the requests under way as they are.
void TestRemoteCard::infoFrames()
{
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.up());
    QSignalSpy card(n.rc.get(), &RemoteCard_Ctl::QueryCardOK);
    QSignalSpy err(n.rc.get(), &RemoteCard_Ctl::SockError);
    // One answer for each of the two messages, queued before either can arrive.
    n.boxes.answer(box::vbOK).answer(box::vbOK);
    n.svc->sendInfo(QStringLiteral("今晚23点停机维护"));
    // This message comes without any request from the station, so the test can only wait for the
    // box to appear.
    QTRY_COMPARE_WITH_TIMEOUT(n.boxes.shown().size(), 1, kLoadedWaitMs);
    QCOMPARE(n.boxes.last().text, QStringLiteral("今晚23点停机维护"));
    QCOMPARE(n.boxes.last().style, int(box::vbOKOnly));
    QCOMPARE(n.boxes.last().title, box::applicationTitle());

    // Info first, then the reply, in one read.
    n.svc->misbehave(QStringLiteral("QueryCard"), {Misbehaviour::Info, QStringLiteral("余额仅供参考"), 0, Money()});
    QCOMPARE(n.rc->QueryCard(Chip), QString());
    // The reply behind the Info frame in the same read must still be handled once the box has been
    // answered.
    QVERIFY(card.wait(kLoadedWaitMs));
    QCOMPARE(n.boxes.texts(), (QStringList{QStringLiteral("今晚23点停机维护"), QStringLiteral("余额仅供参考")}));
    QCOMPARE(card.size(), 1);
    QCOMPARE(n.rc->C_RemainNum, QStringLiteral("1000"));
    QCOMPARE(err.size(), 0);
    QVERIFY(n.rc->ConnectServerBL);
    VERIFY_BOXES(n.boxes);
}

// The service closes the line on receiving a debit. The request itself was accepted, so the caller
// learns of the loss from SockError and gets no CardUseOK.
void TestRemoteCard::lineDropped()
{
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.up());
    QSignalSpy err(n.rc.get(), &RemoteCard_Ctl::SockError);
    QSignalSpy use(n.rc.get(), &RemoteCard_Ctl::CardUseOK);
    n.svc->misbehave(QStringLiteral("CardUse"), {Misbehaviour::Drop, {}, 0, Money()});
    const QString g = n.rc->GetGUID();
    QCOMPARE(n.rc->CardUse(Chip, CardNo, money("1"), Money(), Money(), Money(), Money(), Money(), Money(), g),
             QString());
    QVERIFY(err.wait(kLoadedWaitMs));
    QCOMPARE(err.first().at(0).toString(), QStringLiteral("与服务器的连接已中断"));
    // One loss, one signal, though a closing socket can make itself known in more than one way.
    QCOMPARE(err.size(), 1);
    QCOMPARE(use.size(), 0);
    QVERIFY(!n.rc->ConnectServerBL);
    QCOMPARE(n.rc->QueryCard(Chip), NotConnected);
    // A new attempt opens a new line.
    QVERIFY(n.up());
    QCOMPARE(n.rc->QueryCard(Chip), QString());
    VERIFY_BOXES(n.boxes);
}

// What the service may do to a debit: refuse it (no row), carry it out and
// stay silent or answer late (row left unconfirmed), write another amount or
// GUID, or answer under another GUID. The control reports each as it comes;
// the windows compare.
void TestRemoteCard::moneyMisbehaviours()
{
    // Before each debit one misbehaviour is set, and each debit has a GUID of its own, so the rows
    // of one case cannot be mistaken for those of another.
    QFETCH(QString, engine);
    Net n(engine);
    QVERIFY(n.up());
    RemoteCard_Ctl& rc = *n.rc;
    QSignalSpy use(&rc, &RemoteCard_Ctl::CardUseOK);
    auto debit = [&](const QString& g) {
        return rc.CardUse(Chip, CardNo, money("10"), Money(), Money(), Money(), Money(), Money(), Money(), g);
    };

    const QString refused = rc.GetGUID();
    n.svc->misbehave(QStringLiteral("CardUse"), {Misbehaviour::Refuse, QStringLiteral("卡已冻结"), 0, Money()});
    QCOMPARE(debit(refused), QString());
    QVERIFY(use.wait(kLoadedWaitMs));
    // A refusal is raised through the same signal under the request's GUID. The caller has to look
    // at C_Info to know that no money was taken.
    QCOMPARE(use.last().at(1).toString(), refused);
    QCOMPARE(rc.C_Info, QStringLiteral("卡已冻结"));
    QCOMPARE(n.rows(refused), QStringList());

    const QString silent = rc.GetGUID();
    n.svc->misbehave(QStringLiteral("CardUse"), {Misbehaviour::Silent, {}, 0, Money()});
    QCOMPARE(debit(silent), QString());
    QTRY_COMPARE_WITH_TIMEOUT(n.rows(silent).size(), 1, kLoadedWaitMs);
    // The row exists, yet no reply comes: silence does not mean that the debit failed. The
    // unconfirmed row is the trace that remains.
    QVERIFY(!use.wait(200));
    QCOMPARE(n.rows(silent), QStringList{QStringLiteral("3|1|2|2001|R2001|10|0|0|0|0|null")});

    const QString late = rc.GetGUID();
    // The reply is held for 300 ms, so the wait of 100 ms below must end without a signal and the
    // longer one after it must catch it.
    n.svc->misbehave(QStringLiteral("CardUse"), {Misbehaviour::Late, {}, 300, Money()});
    QCOMPARE(debit(late), QString());
    QVERIFY(!use.wait(100));
    QVERIFY(use.wait(kLoadedWaitMs));
    QCOMPARE(use.last(), (QVariantList{2, late}));

    const QString other = rc.GetGUID();
    n.svc->misbehave(QStringLiteral("CardUse"), {Misbehaviour::OtherAmount, {}, 0, money("99.99")});
    QCOMPARE(debit(other), QString());
    QVERIFY(use.wait(kLoadedWaitMs));
    // 10 was asked for and 99.99 written. The control raises the reply all the same, so the row
    // has to be compared with the request by whoever asked.
    QCOMPARE(n.rows(other), QStringList{QStringLiteral("3|1|2|2001|R2001|99.99|0|0|0|0|null")});

    const QString moved = rc.GetGUID();
    n.svc->misbehave(QStringLiteral("CardUse"), {Misbehaviour::OtherGuid, {}, 0, Money()});
    QCOMPARE(debit(moved), QString());
    QVERIFY(use.wait(kLoadedWaitMs));
    QCOMPARE(use.last(), (QVariantList{2, moved}));
    // The reply carries the right GUID but the row was filed under another one, so looking it up
    // by the request's GUID finds nothing.
    QCOMPARE(n.rows(moved), QStringList());

    const QString answered = rc.GetGUID();
    n.svc->misbehave(QStringLiteral("CardUse"), {Misbehaviour::OtherReplyGuid, {}, 0, Money()});
    QCOMPARE(debit(answered), QString());
    QVERIFY(use.wait(kLoadedWaitMs));
    // The reverse case: the row is under the right GUID and the reply names another. A caller
    // matching replies by GUID would not recognise this one as its own.
    QVERIFY(use.last().at(1).toString() != answered);
    QCOMPARE(n.rows(answered).size(), 1);

    QSignalSpy cancel(&rc, &RemoteCard_Ctl::CardUseCancelOK);
    // Cancels the late debit, which did go through. The service answers with a different source
    // GUID, and C_GUID must show what the service said and not what was asked.
    n.svc->misbehave(QStringLiteral("CardUse_Cancel"), {Misbehaviour::OtherSource, {}, 0, Money()});
    QCOMPARE(rc.CardUse_Cancel(Chip, CardNo, money("10"), Money(), Money(), rc.GetGUID(), late), QString());
    QVERIFY(cancel.wait(kLoadedWaitMs));
    QVERIFY(rc.C_GUID != late && !rc.C_GUID.isEmpty());
    VERIFY_BOXES(n.boxes);
}

// The command the demo starts: on the venue's database, with its demo cards.
void TestRemoteCard::commandServesAStation()
{
    QFETCH(QString, engine);
    // The service inside Net is not started here, so the address the control finds is the one the
    // separate process put into the shared database.
    Net n(engine);
    const db::ConnectionInfo& info = n.t.info();
    QProcess service;
    // Joins error output to normal output, so that a failed start shows its reason in the text
    // printed below.
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.setProgram(QStringLiteral(CASHIER_CARDSHARE_BIN));
    // The child opens the same database as the test: a file name for SQLite, a connection string
    // for PostgreSQL.
    service.setArguments(info.dataSource == u"sqlite"
                             ? QStringList{QStringLiteral("--sqlite"), info.database}
                             : QStringList{QStringLiteral("--pg"), info.toConninfo()});
    service.start();
    QVERIFY(service.waitForStarted(kLoadedWaitMs));
    QByteArray said;
    // Its start-up (a login, the schema checked) is no speed claim: on a
    // loaded computer in a sanitizer's build it takes seconds.
    QTRY_VERIFY_WITH_TIMEOUT((said += service.readAll()).contains('\n') || service.state() != QProcess::Running,
                             60000);
    QVERIFY2(said.startsWith("listening on 127.0.0.1:"), said.constData());

    QSignalSpy ok(n.rc.get(), &RemoteCard_Ctl::ConnectServerOK);
    QVERIFY(n.rc->ConnectServer());
    QVERIFY(ok.wait(kLoadedWaitMs));
    QCOMPARE(ok.first(), (QVariantList{true, QString()}));
    QSignalSpy card(n.rc.get(), &RemoteCard_Ctl::QueryCardOK);
    // From here on the control is used just as with the service in this process; it sees no
    // difference between the two.
    QCOMPARE(n.rc->QueryCard(QStringLiteral("R2001")), QString());
    QVERIFY(card.wait(kLoadedWaitMs));
    QCOMPARE(n.rc->C_ClientName, QStringLiteral("王先生"));
    QCOMPARE(n.rc->C_RemainNum, QStringLiteral("1000"));
    // The child is ended, and its end waited for, before Net goes out of scope and with it the
    // database the child has open.
    service.kill();
    service.waitForFinished(5000);
    VERIFY_BOXES(n.boxes);
}

// Supplies main() with an application object, which the sockets, timers and signal waits need. The
// moc file is included below because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(TestRemoteCard)
#include "tst_remotecard.moc"
