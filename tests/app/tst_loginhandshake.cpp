// The configuration server's handshake: the scramble, the hello as the
// server receives it, the reply, refusals and time-outs, over a real socket.
#include "CommitRelay.h"
#include "LoginFixture.h"
#include "PasswordRole.h"
#include "ScriptedBoxes.h"
#include "ServerStandIn.h"
#include "TestVenue.h"
#include "app/AppIdentity.h"
#include "app/FreshConnection.h"
#include "app/Handshake.h"
#include "core/LoginState.h"
#include "LoadedWait.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTextDocument>
#include <QUuid>
#include <future>

using namespace loginfixture;

class TestLoginHandshake : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useTemporarySettings(settingsDir_); }
    void cleanup() { db::closeAdoConn(); }

    void scramble_data();
    void scramble();
    void decodeRefuses_data();
    void decodeRefuses();
    void keyDraw();
    void replyInPieces_data();
    void replyInPieces();
    void badReply();
    void replyCutAnywhere();
    void replyTakenAtClose();
    void askConfigServer_data();
    void askConfigServer();
    void askConfigServerNearItsEnd_data();
    void askConfigServerNearItsEnd();

    void helloAndReply_data() { ENGINE_DATA(); }
    void helloAndReply();
    void replyCutInsideThePassword_data() { ENGINE_DATA(); }
    void replyCutInsideThePassword();
    void replyTooLong();
    void statusTwoWithMessage_data() { ENGINE_DATA(); }
    void statusTwoWithMessage();
    void refusal_data() { ENGINE_DATA(); }
    void refusal();
    void databaseNotOpened_data() { ENGINE_DATA(); }
    void databaseNotOpened();
    void loginRefusedByServer();
    void loggedInOnce();
    void refusedSettingNamesTheTill();
    void passwordLookedUpAtEachReply();
    void noConnection();
    void noReply();
    void replyNearTheDeadline_data();
    void replyNearTheDeadline();
    void longMessageInTheStatusLine();
    void connectChecksBoxes_data();
    void connectChecksBoxes();
    void noSavedServer();

private:
    QTemporaryDir settingsDir_;
};

static handshake::Key countingKey()
{
    return handshake::Key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

void TestLoginHandshake::scramble_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("scrambled");
    // 'A' 65^1 = 64 = 28 + 36: "P3"; 'B' 66^2 = 64: "P3"; "收" is GBK CA D5:
    // 202^3 = 201 = 21 + 5*36: "FM"; 213^4 = 209 = 29 + 5*36: "EM".
    QTest::newRow("ascii and a Chinese character") << QStringLiteral("AB收") << QStringLiteral("P3P3FMEM");
    // The eleventh byte takes the first key byte again, so it scrambles as the first.
    QTest::newRow("key repeats") << QStringLiteral("00000000000") << QStringLiteral("X3J323N3D3V373Y3F393X3");
    QTest::newRow("empty") << QString() << QString();
}

void TestLoginHandshake::scramble()
{
    QFETCH(QString, plain);
    QFETCH(QString, scrambled);
    QCOMPARE(handshake::Pass_Encode(plain, countingKey()), scrambled);
    QCOMPARE(handshake::Pass_Decode(scrambled, countingKey()), plain);
    for (QChar c : scrambled) QVERIFY(QByteArray(handshake::Alphabet).contains(char(c.unicode())));
}

void TestLoginHandshake::decodeRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("odd length") << QStringLiteral("P3P");
    QTest::newRow("outside the alphabet") << QStringLiteral("p3p3");
    QTest::newRow("pair above 255") << QStringLiteral("II");
    QTest::newRow("foreign text") << QStringLiteral("收银");
}

void TestLoginHandshake::decodeRefuses()
{
    QFETCH(QString, text);
    QCOMPARE(handshake::Pass_Decode(text, countingKey()), QString());
}

void TestLoginHandshake::keyDraw()
{
    for (int i = 0; i < 20; ++i) {
        const handshake::Key k = handshake::MakeHandshakeKey();
        for (quint8 b : k) QVERIFY(b >= 1 && b <= 36);
        QCOMPARE(handshake::KeyFromCharacters(handshake::KeyCharacters(k)), std::optional<handshake::Key>(k));
    }
}

// A reply as the socket may deliver it: the wire cut at these places.
static QList<QByteArray> piecesOf(const QByteArray& wire, const QList<int>& cuts)
{
    QList<QByteArray> pieces;
    int from = 0;
    for (int cut : cuts) {
        pieces << wire.mid(from, cut - from);
        from = cut;
    }
    return pieces << wire.mid(from);
}

static QStringList fieldsOf(const db::ConnectionInfo& c)
{
    return {c.dataSource, c.database, c.user, c.password};
}

static QByteArray replyWire(const QString& status, const handshake::Key& key)
{
    return handshake::Pass_Encode(handshake::PlainReply({status, QStringLiteral("欢迎"), QStringLiteral("stand-in"),
                                                         QStringLiteral("sqlite"), QStringLiteral("venue.db"),
                                                         QStringLiteral("cashier"), QStringLiteral("secret")}),
                                  key)
        .toLatin1();
}

void TestLoginHandshake::replyInPieces_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QList<int>>("cuts");
    QTest::addColumn<int>("state");
    QTest::newRow("whole") << "1" << QList<int>{} << int(handshake::Reply::Accepted);
    QTest::newRow("cut inside a character's pair") << "2" << QList<int>{45} << int(handshake::Reply::Accepted);
    QTest::newRow("cut in and after the marker") << "1" << QList<int>{1, 12, 13} << int(handshake::Reply::Accepted);
    // Eight fields read at every even cut in the password: only the end of
    // the reply tells its end.
    QTest::newRow("cut inside the password") << "1" << QList<int>{ int(replyWire("1", countingKey()).size()) - 4 }
                                             << int(handshake::Reply::Accepted);
    QTest::newRow("refusal in two pieces") << "0" << QList<int>{7} << int(handshake::Reply::Refused);
}

// The station's reader keeps the reply as the receive events deliver it and
// reads it once it is whole.
void TestLoginHandshake::replyInPieces()
{
    QFETCH(QString, status);
    QFETCH(QList<int>, cuts);
    QFETCH(int, state);
    handshake::Exchange exchange(countingKey());
    for (const QByteArray& piece : piecesOf(replyWire(status, countingKey()), cuts)) QVERIFY(exchange.take(piece));
    const handshake::Reply reply = exchange.finish();
    QCOMPARE(int(reply.state), state);
    QCOMPARE(reply.message, QStringLiteral("欢迎"));
    if (state == handshake::Reply::Accepted)
        QCOMPARE(fieldsOf(reply.connection()), QStringList({"sqlite", "venue.db", "cashier", "secret"}));
    // What was read is forgotten: the next reply reads on its own.
    QVERIFY(!exchange.received());
    const QString next = handshake::PlainReply({QStringLiteral("0"), QStringLiteral("再见")});
    QVERIFY(exchange.take(handshake::Pass_Encode(next, countingKey()).toLatin1()));
    QCOMPARE(exchange.finish().message, QStringLiteral("再见"));
}

// A reply that cannot be unscrambled, or one longer than any real reply, is
// not read; the next attempt reads afresh.
void TestLoginHandshake::badReply()
{
    const handshake::Key other{2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const QByteArray good = replyWire(QStringLiteral("1"), countingKey());
    const QByteArray tooLong = good + QByteArray(handshake::MaxReplyBytes - good.size() + 1, 'K');
    for (const QByteArray& bad : {QByteArray("not a reply"), replyWire(QStringLiteral("1"), other),
                                  handshake::Pass_Encode(QStringLiteral("///1///x"), countingKey()).toLatin1(),
                                  good.left(good.size() - 1), good + "K", tooLong}) {
        handshake::Exchange exchange(countingKey());
        QCOMPARE(exchange.take(bad), bad.size() <= handshake::MaxReplyBytes);
        // Nothing more is kept once the reply is too long.
        if (exchange.tooLong()) QVERIFY(!exchange.take(good));
        QCOMPARE(int(exchange.finish().state), int(handshake::Reply::Unreadable));
        QVERIFY(exchange.take(good));
        QCOMPARE(int(exchange.finish().state), int(handshake::Reply::Accepted));
    }
}

// A reply as a venue's server sends it: every field filled, a password of
// the kind an administrator sets.
static QByteArray realReply(const handshake::Key& key)
{
    return handshake::Pass_Encode(handshake::PlainReply({QStringLiteral("1"), QStringLiteral("欢迎光临，今晚十点后维护"),
                                                         QStringLiteral("配置服务器 2.1"), QStringLiteral("192.168.10.5:5432"),
                                                         QStringLiteral("venue"), QStringLiteral("cashier"),
                                                         QStringLiteral("Xq7#mP2v!9zLw")}),
                                  key)
        .toLatin1();
}

// Cut at every byte, its rest 200 ms later, on a connection the server keeps
// open (as it does for the keep-alive): each reader takes the whole reply.
// The cuts are served at once, a batch at a time, over real sockets.
void TestLoginHandshake::replyCutAnywhere()
{
    const QByteArray wire = realReply(countingKey());
    QTcpServer server;
    server.setMaxPendingConnections(1000);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int nextCut = 1;
    QList<int> served;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            const int cut = nextCut++;
            served << cut;
            s->write(wire.left(cut));
            QTimer::singleShot(200, s, [s, rest = wire.mid(cut)] { s->write(rest); });
        }
    });
    constexpr int Batch = 40;
    while (nextCut < wire.size()) {
        const int count = qMin(Batch, int(wire.size()) - nextCut);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<std::unique_ptr<handshake::Exchange>> exchanges;
        std::vector<std::unique_ptr<handshake::ReplyReader>> readers;
        QList<handshake::Reply> replies;
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            exchanges.push_back(std::make_unique<handshake::Exchange>(countingKey()));
            readers.push_back(std::make_unique<handshake::ReplyReader>(sockets.back().get(), *exchanges.back()));
            QObject::connect(readers.back().get(), &handshake::ReplyReader::whole,
                             [&replies](const handshake::Reply& r) { replies << r; });
            readers.back()->start();
            sockets.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
        }
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), count, 60000);
        for (const handshake::Reply& r : std::as_const(replies)) {
            QCOMPARE(int(r.state), int(handshake::Reply::Accepted));
            QCOMPARE(r.message, QStringLiteral("欢迎光临，今晚十点后维护"));
            QCOMPARE(fieldsOf(r.connection()), QStringList({"192.168.10.5:5432", "venue", "cashier", "Xq7#mP2v!9zLw"}));
        }
        for (auto& s : sockets) s->abort();
    }
    QCOMPARE(served.size(), wire.size() - 1);
}

// A server that closes once it has answered ends the reply: no quiet moment
// is waited for (here one far longer than the test's wait).
void TestLoginHandshake::replyTakenAtClose()
{
    ConfigServer server;
    server.options().connection = db::ConnectionInfo::sqlite(QStringLiteral("venue.db"));
    server.options().closeAfterReply = true;
    server.options().splitDelayMs = 200;
    QVERIFY(server.listen());
    handshake::Exchange exchange;
    QTcpSocket socket;
    handshake::ReplyReader reader(&socket, exchange, nullptr, 3600 * 1000);
    QList<handshake::Reply> replies;
    QObject::connect(&reader, &handshake::ReplyReader::whole, [&replies](const handshake::Reply& r) { replies << r; });
    reader.start();
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(kLoadedWaitMs));
    socket.write(exchange.hello());
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, kLoadedWaitMs);
    QCOMPARE(int(replies.first().state), int(handshake::Reply::Accepted));
    QCOMPARE(fieldsOf(replies.first().connection()), QStringList({"sqlite", "venue.db", "", ""}));
    QVERIFY(!reader.isReading());
}

void TestLoginHandshake::askConfigServer_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("splitDelayMs");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("answered");
    QTest::newRow("whole") << "1" << false << -1 << false << true;
    QTest::newRow("in two pieces") << "2" << false << 200 << false << true;
    QTest::newRow("in two pieces, then closed") << "1" << false << 200 << true << true;
    QTest::newRow("refused") << "0" << false << -1 << false << false;
    QTest::newRow("silent") << "1" << true << -1 << false << false;
}

// The look-up after a refused login: one exchange over a socket, within its wait.
void TestLoginHandshake::askConfigServer()
{
    QFETCH(QString, status);
    QFETCH(bool, silent);
    QFETCH(int, splitDelayMs);
    QFETCH(bool, close);
    QFETCH(bool, answered);
    ConfigServer server;
    server.options().connection = db::ConnectionInfo::sqlite(QStringLiteral("venue.db"));
    server.options().status = status;
    server.options().silent = silent;
    server.options().splitDelayMs = splitDelayMs;
    server.options().closeAfterReply = close;
    QVERIFY(server.listen());
    // It waits on its own socket; the stand-in answers on this thread's events.
    QElapsedTimer took;
    took.start();
    auto asked = std::async(std::launch::async, [port = server.port()] {
        return AskConfigServer(QStringLiteral("127.0.0.1"), port, 3000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready, kLoadedWaitMs);
    const std::optional<handshake::Reply> reply = asked.get();
    QVERIFY(took.elapsed() < 6000);
    QCOMPARE(server.hellos().size(), 1);
    QCOMPARE(server.hellos().first().computerName, ReadComputerName());
    QCOMPARE(reply.has_value(), answered);
    if (answered) QCOMPARE(fieldsOf(reply->connection()), QStringList({"sqlite", "venue.db", "", ""}));
}

void TestLoginHandshake::askConfigServerNearItsEnd_data()
{
    QTest::addColumn<int>("restAfterMs"); // -1: the reply in one piece
    QTest::addColumn<bool>("answered");
    QTest::newRow("whole 400 ms before the end: taken") << -1 << true;
    QTest::newRow("its rest after the end: not taken") << 800 << false;
}

// The look-up's wait is 2 s; the reply comes 1.6 s after the hello. One
// whole then is taken once its quiet moment has passed, after the wait; one
// whose rest comes after the wait was still coming and is not.
void TestLoginHandshake::askConfigServerNearItsEnd()
{
    QFETCH(int, restAfterMs);
    QFETCH(bool, answered);
    ConfigServer replies; // makes the reply; the test's server sends it
    replies.options().connection = db::ConnectionInfo::sqlite(QStringLiteral("venue.db"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [&replies, s, restAfterMs] {
            const std::optional<handshake::ParsedHello> hello = handshake::ParseHello(s->readAll());
            if (!hello) return;
            const QByteArray wire = handshake::Pass_Encode(replies.plainReply(), hello->key).toLatin1();
            const qsizetype cut = restAfterMs < 0 ? wire.size() : wire.size() / 2;
            QTimer::singleShot(1600, s, [s, first = wire.left(cut)] { s->write(first); });
            if (restAfterMs >= 0)
                QTimer::singleShot(1600 + restAfterMs, s, [s, rest = wire.mid(cut)] { s->write(rest); });
        });
    });
    auto asked = std::async(std::launch::async, [port = server.serverPort()] {
        return AskConfigServer(QStringLiteral("127.0.0.1"), port, 2000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready, kLoadedWaitMs);
    const std::optional<handshake::Reply> reply = asked.get();
    QCOMPARE(reply.has_value(), answered);
    if (answered) QCOMPARE(fieldsOf(reply->connection()), QStringList({"sqlite", "venue.db", "", ""}));
}

void TestLoginHandshake::helloAndReply()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    ScriptedBoxes boxes;
    frmLogin w;
    QCOMPARE(w.TxtServer->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(w.TxtServerPort->text(), QString::number(s.server.port()));
    QVERIFY(!w.cmdOK->isEnabled() && !w.CmdPassWord->isEnabled());

    connectAndHello(w);
    QTRY_COMPARE_WITH_TIMEOUT(s.server.rawHellos().size(), 1, kLoadedWaitMs);
    const QByteArray wire = s.server.rawHellos().first();
    QVERIFY(wire.startsWith("VAVedo"));
    QVERIFY(wire.endsWith(handshake::KeyCharacters(w.handshakeKey()).toLatin1()));
    const handshake::ParsedHello hello = s.server.hellos().first();
    QCOMPARE(hello.plain, QStringLiteral("///ConnectServer///") + ReadComputerName() + QStringLiteral("///ViriZad///收银///")
                              + AppVersion());

    // The reply opens the database and lets the cashier in.
    QTRY_VERIFY_WITH_TIMEOUT(!w.TimerCheck->isActive(), kLoadedWaitMs);
    QVERIFY(w.cmdOK->isEnabled());
    QVERIFY(w.CmdPassWord->isEnabled());
    QCOMPARE(w.statusText(), QString());
    // The reply named the test's database: a SQLite file, or a PostgreSQL
    // host with its database, user and password.
    const db::ConnectionInfo& c = t.info();
    QCOMPARE(ConnString, QStringLiteral("Provider=SQLOLEDB.1;Trusted Connection=no;Data Source=%1;Initial Catalog=%2;"
                                        "User ID=%3;Password=%4;")
                             .arg(c.dataSource, c.database, c.user, c.password));
    QCOMPARE(db::AdoConn().engine(), t.db().engine());
    QCOMPARE(db::AdoConn().info().database, c.database);
    QVERIFY(ReportConnect.startsWith(QStringLiteral("Dsn=")));
    QCOMPARE(db::AdoConn().scalar("SELECT COUNT(*) FROM Users").toInt(), 3);
    QVERIFY(w.TimerCom->isActive());
    QCOMPARE(w.ServerName, QStringLiteral("127.0.0.1"));

    // The keep-alive goes out in clear at its tick.
    w.TimerCom_Timer();
    QTRY_COMPARE_WITH_TIMEOUT(s.server.keepAlives(), 1, kLoadedWaitMs);
    // Once the server is gone, the next tick stops the keep-alive quietly.
    w.Winsock1->abort();
    w.TimerCom_Timer();
    QVERIFY(!w.TimerCom->isActive());
    VERIFY_BOXES(boxes);
}

// A reply cut inside the password, its rest 200 ms later: the station logs
// in with the whole password. On PostgreSQL the server asks for it.
void TestLoginHandshake::replyCutInsideThePassword()
{
    QFETCH(QString, engine);
    const NoPasswordOfOurOwn noPassword;
    TestDb t(engine);
    TestVenue v(t.db());
    const QString password = QStringLiteral("Xq7#mP2v!9zLw");
    db::ConnectionInfo handed = t.info();
    std::unique_ptr<db::Database> admin;
    std::unique_ptr<PasswordRole> role;
    if (t.db().engine() == db::Engine::Postgres) {
        admin = t.openAnother();
        role = std::make_unique<PasswordRole>(*admin, QStringLiteral("SUPERUSER"));
        if (role->name().isEmpty()) QSKIP(qPrintable(role->why()));
        QVERIFY2(role->usable(), qPrintable(role->why()));
        role->setPassword(password);
        handed.user = role->name();
    }
    // The station's session ends before its role goes.
    const auto closeFirst = qScopeGuard([] { db::closeAdoConn(); });
    handed.password = password;
    StandIn s(handed);
    s.server.options().splitDelayMs = 200;
    // An even cut three characters into the password: the first piece
    // reads as a whole reply with a password of three characters.
    s.server.options().splitAt = int(handshake::Pass_Encode(s.server.plainReply(), countingKey()).size()
                                     - 2 * (password.size() - 3));
    ScriptedBoxes boxes;
    frmLogin w;
    completeHandshake(w, 20000);
    if (QTest::currentTestFailed()) return;
    QVERIFY(ConnString.endsWith(QStringLiteral("Password=") + password + u';'));
    QCOMPARE(db::AdoConn().info().password, password);
    QCOMPARE(db::AdoConn().scalar("SELECT COUNT(*) FROM Users").toInt(), 3);
    VERIFY_BOXES(boxes);
}

// A reply far longer than any real one (here a message of 1 MB) is not a
// reply: the attempt ends in the status line's words, with no box.
void TestLoginHandshake::replyTooLong()
{
    StandIn s(db::ConnectionInfo::sqlite(QStringLiteral("venue.db")));
    s.server.options().message = QString(1 << 20, u'M');
    ScriptedBoxes boxes;
    frmLogin w;
    connectAndHello(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.TimerCheck->isActive(), kLoadedWaitMs);
    QCOMPARE(w.statusText(), QStringLiteral("未能与服务器连接上，请重新检查后再连接"));
    QVERIFY(!w.cmdOK->isEnabled());
    QVERIFY(!db::hasAdoConn());
    VERIFY_BOXES(boxes);
}

void TestLoginHandshake::statusTwoWithMessage()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    s.server.options().status = QStringLiteral("2");
    s.server.options().message = QStringLiteral("服务器将于今晚维护");
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    frmLogin w;
    completeHandshake(w);
    QCOMPARE(boxes.last().text, QStringLiteral("服务器将于今晚维护"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    QCOMPARE(boxes.last().title, w.windowTitle());
    VERIFY_BOXES(boxes);
}

void TestLoginHandshake::refusal()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    s.server.options().status = QStringLiteral("0");
    s.server.options().message = QStringLiteral("本机未获授权");
    ScriptedBoxes boxes;
    frmLogin w;
    connectAndHello(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.TimerCheck->isActive(), kLoadedWaitMs);
    QCOMPARE(w.statusText(), QStringLiteral("本机未获授权"));
    QVERIFY(!w.cmdOK->isEnabled());
    QVERIFY(!db::hasAdoConn());
    QVERIFY(!w.TimerCom->isActive());
    VERIFY_BOXES(boxes);
}

void TestLoginHandshake::databaseNotOpened()
{
    QFETCH(QString, engine);
    // A database without the venue's tables.
    TestDb empty(engine);
    StandIn s(empty.info());
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    frmLogin w;
    connectAndHello(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.TimerCheck->isActive(), kLoadedWaitMs);
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("连接数据库时出错,原因：\n\n")));
    QCOMPARE(boxes.last().title, QStringLiteral("Login"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    QCOMPARE(w.statusText(), QStringLiteral("连接数据库出错，请检查服务器设置后重新连接"));
    QVERIFY(!w.cmdOK->isEnabled() && !w.CmdPassWord->isEnabled());
    VERIFY_BOXES(boxes);
}

// PostgreSQL only (a SQLite file has no login): the database server refuses
// the login the configuration server handed out. The box and the status say
// so, for the administrator, not as a network fault.
void TestLoginHandshake::loginRefusedByServer()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no login");
    TestDb t(QStringLiteral("pg"));
    TestVenue v(t.db());
    const QString role = QStringLiteral("r_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    t.db().exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(role));
    const auto drop = qScopeGuard([&] { t.db().tryExec(QStringLiteral("DROP ROLE %1").arg(role)); });
    db::ConnectionInfo handed = t.info();
    handed.user = role;
    StandIn s(handed);
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    frmLogin w;
    connectAndHello(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.TimerCheck->isActive(), kLoadedWaitMs);
    QCOMPARE(boxes.last().text, QStringLiteral("连接数据库时出错,原因：\n\n数据库服务器拒绝了本收银台的登录（数据库密码或权限不对）。"
                                               "请系统管理员检查数据库密码和权限。"));
    QCOMPARE(w.statusText(), QStringLiteral("数据库服务器拒绝了登录，请系统管理员检查数据库密码"));
    QVERIFY(!w.cmdOK->isEnabled() && !db::hasAdoConn());
    VERIFY_BOXES(boxes);
}

// PostgreSQL only: the login is tried once beside the window; once it was
// let in, the driver's connection follows with no other login between.
void TestLoginHandshake::loggedInOnce()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no login");
    TestDb t(QStringLiteral("pg"));
    TestVenue v(t.db());
    CommitRelay relay(CommitRelay::testServer());
    const auto closeFirst = qScopeGuard([] { db::closeAdoConn(); });
    StandIn s(relay.through(t.info()));
    ScriptedBoxes boxes;
    frmLogin w;
    completeHandshake(w);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(relay.logins(), 2);
    QCOMPARE(db::AdoConn().loginAttempts(), 1);
    VERIFY_BOXES(boxes);
}

// PostgreSQL only: a server that refuses one of the session's settings (one
// on Windows) lets the station in, and the refusal is written to the
// venue's error log at the login, naming this till as every other row does.
void TestLoginHandshake::refusedSettingNamesTheTill()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: the settings are a server's");
    TestDb t(QStringLiteral("pg"));
    TestVenue v(t.db());
    ServerStandIn windows(ServerStandIn::Kind::Windows);
    const auto closeFirst = qScopeGuard([] { db::closeAdoConn(); });
    StandIn s(windows.through(t.info()));
    // As the program starts: no till named yet.
    PCName.clear();
    ScriptedBoxes boxes;
    frmLogin w;
    completeHandshake(w);
    if (QTest::currentTestFailed()) return;
    const QStringList logged = TestDb::rowsOf(t.db(), QStringLiteral("SELECT CmName FROM Error_Log WHERE TextData LIKE ?"),
                                              {QStringLiteral("%client_connection_check_interval%")});
    QCOMPARE(logged, QStringList{ReadComputerName() + u'-'});
    VERIFY_BOXES(boxes);
}

// The configuration server hands out the password libpq finds when a
// station asks: a password changed in its password file reaches the next
// station without a restart. A typed one stays as typed.
void TestLoginHandshake::passwordLookedUpAtEachReply()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pgpass"));
    const auto writePassword = [&file](const QByteArray& password) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A socket folder that is not there: the look-up needs no server.
        f.write("/nonexistent/pg:5432:*:cashier:" + password + "\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    };
    const QByteArray oldFile = qgetenv("PGPASSFILE"), oldPassword = qgetenv("PGPASSWORD");
    qputenv("PGPASSFILE", file.toLocal8Bit());
    qunsetenv("PGPASSWORD");
    const auto restore = qScopeGuard([&] {
        if (oldFile.isNull()) qunsetenv("PGPASSFILE"); else qputenv("PGPASSFILE", oldFile);
        if (!oldPassword.isNull()) qputenv("PGPASSWORD", oldPassword);
    });
    ConfigServer server;
    server.options().connection = db::ConnectionInfo{QStringLiteral("/nonexistent/pg:5432"), QStringLiteral("venue"),
                                                     QStringLiteral("cashier"), {}};
    const auto handedOut = [&server] {
        const handshake::Key key = countingKey();
        return handshake::ReadReply(handshake::Pass_Encode(server.plainReply(), key).toLatin1(), key)
            .connection()
            .password;
    };
    writePassword("first");
    QCOMPARE(handedOut(), QStringLiteral("first"));
    writePassword("changed");
    QCOMPARE(handedOut(), QStringLiteral("changed"));
    server.options().connection.password = QStringLiteral("typed");
    QCOMPARE(handedOut(), QStringLiteral("typed"));
}

void TestLoginHandshake::noConnection()
{
    quint16 port;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    SaveSavedServer(QStringLiteral("127.0.0.1"), QString::number(port));
    ScriptedBoxes boxes;
    frmLogin w;
    holdTimers(w);
    w.Form_Activate();
    QTRY_COMPARE_WITH_TIMEOUT(w.Winsock1->state(), QAbstractSocket::UnconnectedState, kLoadedWaitMs);
    for (int i = 0; i < 87; ++i) w.TimerCheck_Timer();
    QCOMPARE(w.statusText(), QStringLiteral("正在连接到服务器......(10)"));
    QVERIFY(w.TimerCheck->isActive());
    w.TimerCheck_Timer();
    QCOMPARE(w.statusText(), QStringLiteral("未能连接到服务器,请检查服务器设置与网络连接。"));
    QVERIFY(!w.TimerCheck->isActive());
    VERIFY_BOXES(boxes);
}

void TestLoginHandshake::noReply()
{
    // No reply comes, so no database is ever opened.
    StandIn s(db::ConnectionInfo{});
    s.server.options().silent = true;
    ScriptedBoxes boxes;
    frmLogin w;
    connectAndHello(w);
    QTRY_COMPARE_WITH_TIMEOUT(s.server.hellos().size(), 1, kLoadedWaitMs);
    w.TimerCheck_Timer();
    QCOMPARE(w.statusText(), QStringLiteral("正在请求进入系统......(0)"));
    for (int i = 1; i < 87; ++i) w.TimerCheck_Timer();
    QCOMPARE(w.statusText(), QStringLiteral("正在请求进入系统......(10)"));
    w.TimerCheck_Timer();
    QCOMPARE(w.statusText(), QStringLiteral("未能与服务器连接上，请重新检查后再连接"));
    QVERIFY(!w.TimerCheck->isActive());
    // A reply arriving after the time-out is not read.
    QVERIFY(!w.cmdOK->isEnabled());
    VERIFY_BOXES(boxes);
}

void TestLoginHandshake::replyNearTheDeadline_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("splitDelayMs"); // -1: the reply in one piece
    QTest::addColumn<bool>("taken");
    for (const QString& e : TestDb::engines()) {
        QTest::addRow("%s: whole just before the deadline: taken", qPrintable(e)) << e << -1 << true;
        QTest::addRow("%s: its rest after the deadline: not taken", qPrintable(e)) << e << 300 << false;
    }
}

// The wait for the reply ends while the reply that came is in its quiet
// moment (the time it takes to know it is whole). A reply whole before the
// deadline is taken; one whose rest comes after it was still coming.
void TestLoginHandshake::replyNearTheDeadline()
{
    QFETCH(QString, engine);
    QFETCH(int, splitDelayMs);
    QFETCH(bool, taken);
    TestDb t(engine);
    TestVenue v(t.db());
    StandIn s(t);
    s.server.options().splitDelayMs = splitDelayMs;
    ScriptedBoxes boxes;
    frmLogin w;
    // The reader's slot was connected first: this one sees bytes it took.
    QSignalSpy arrived(w.Winsock1, &QTcpSocket::readyRead);
    connectAndHello(w);
    QTRY_VERIFY_WITH_TIMEOUT(arrived.count() > 0, kLoadedWaitMs);
    for (int i = 0; i < 88; ++i) w.TimerCheck_Timer();
    QVERIFY(!w.TimerCheck->isActive());
    if (taken) {
        QTRY_VERIFY2_WITH_TIMEOUT(w.cmdOK->isEnabled(), qPrintable(w.statusText()), kLoadedWaitMs);
        QCOMPARE(w.statusText(), QString());
        QCOMPARE(db::AdoConn().scalar("SELECT COUNT(*) FROM Users").toInt(), 3);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(w.statusText(), QStringLiteral("未能与服务器连接上，请重新检查后再连接"), kLoadedWaitMs);
        QVERIFY(!w.cmdOK->isEnabled());
        QVERIFY(!db::hasAdoConn());
    }
    VERIFY_BOXES(boxes);
}

// The configuration server's refusal names its reason in the status line: as
// plain text, within the window however long it is, the whole on hover.
void TestLoginHandshake::longMessageInTheStatusLine()
{
    forgetSavedServer();
    ScriptedBoxes boxes;
    frmLogin w;
    holdTimers(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int width = w.width();
    QLabel* line = nullptr;
    for (QLabel* l : w.sbr1->findChildren<QLabel*>()) line = l;
    QVERIFY(line);

    handshake::Reply refusal;
    refusal.state = handshake::Reply::Refused;
    refusal.message = QStringLiteral("<b>本机未获授权</b>") + QString(2000, u'M');
    w.Winsock1_DataArrival(refusal);
    QCoreApplication::processEvents();
    QCOMPARE(w.statusText(), refusal.message);
    QCOMPARE(w.width(), width);
    QVERIFY2(w.sizeHint().width() <= width, qPrintable(QString::number(w.sizeHint().width())));
    QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width());
    QVERIFY2(line->text().startsWith(QStringLiteral("<b>本机未获授权</b>MMM")), qPrintable(line->text()));
    QVERIFY(line->text().endsWith(QChar(0x2026)));
    QCOMPARE(line->textFormat(), Qt::PlainText);
    QTextDocument tip;
    tip.setHtml(line->toolTip());
    QCOMPARE(tip.toPlainText(), refusal.message);

    // A short one is shown whole.
    refusal.message = QStringLiteral("本机未获授权");
    w.Winsock1_DataArrival(refusal);
    QCOMPARE(line->text(), refusal.message);
    VERIFY_BOXES(boxes);
}

void TestLoginHandshake::connectChecksBoxes_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("no server") << "  " << "6000" << "服务器名不能为空！";
    QTest::newRow("no port") << "127.0.0.1" << " " << "服务器端口不能为空！";
    QTest::newRow("port not a number") << "127.0.0.1" << "60a0" << "服务器端口应为数字！";
    QTest::newRow("port infinite") << "127.0.0.1" << "inf" << "服务器端口应为数字！";
}

void TestLoginHandshake::connectChecksBoxes()
{
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, message);
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    frmLogin w;
    holdTimers(w);
    w.TxtServer->setText(server);
    w.TxtServerPort->setText(port);
    w.CMconnect_Click();
    QCOMPARE(boxes.last().text, message);
    QCOMPARE(boxes.last().title, QStringLiteral("连接"));
    QVERIFY(w.Check1->isChecked());
    QVERIFY(!w.TxtServer->isReadOnly());
    QVERIFY(!w.TimerCheck->isActive());
    QCOMPARE(w.Winsock1->state(), QAbstractSocket::UnconnectedState);
    VERIFY_BOXES(boxes);
}

void TestLoginHandshake::noSavedServer()
{
    forgetSavedServer();
    ScriptedBoxes boxes;
    frmLogin w;
    holdTimers(w);
    QCOMPARE(w.TxtServer->text(), QString());
    QCOMPARE(w.TxtServerPort->text(), QStringLiteral("6000"));
    QVERIFY(w.TxtServer->isReadOnly());
    w.Form_Activate();
    QVERIFY(!w.TimerCheck->isActive());
    QCOMPARE(w.Winsock1->state(), QAbstractSocket::UnconnectedState);
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestLoginHandshake)
#include "tst_loginhandshake.moc"
