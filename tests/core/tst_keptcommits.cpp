// The station's memory of operations told "not known": what its file gives
// back, how it is shared by stations started from one folder and kept when
// the file cannot be written or read, and what a press meets once the
// outcome is known. The look-up itself runs on either engine (a SQLite file
// has no session to wait for), so most run on both; what needs sessions (a
// press's look-up meeting the station's own pass, a pooler between) runs on
// PostgreSQL. The losses that make a commit not known are in each
// operation's own table on PostgreSQL.
#include "AsACashier.h"
#include "CommitRelay.h"
#include "ScriptedBoxes.h"
#include "ServerStandIn.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/CommitOutcome.h"
#include "core/KeptCommits.h"
#include "core/LoginState.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <iostream>

namespace {

const QString Kind = QStringLiteral("card.topup");

CommitParticulars topUp(const QString& card, const QString& amount)
{
    return {Kind, QStringLiteral("充值"), card, QStringLiteral("卡号 ") + card, Money::parse(amount), {}};
}

// A commit not known of an operation whose row `id` of Ops shows it done.
// A commit sent to a session long ended: a process ID no server session
// has, so that a mark not there counts as not in.
CommitOutcomeUnknown unknownWith(qint64 id, const QString& madeAt = {})
{
    const db::SessionIdentity ended{1, QStringLiteral("2001-02-03 04:05:06.000007")};
    CommitOutcomeUnknown unknown(QStringLiteral("充值"),
                                 UnansweredCommit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id), ended});
    unknown.setMadeAt(madeAt);
    return unknown;
}

void makeOps(db::Database& d)
{
    d.exec(QStringLiteral("CREATE TABLE Ops (ID INTEGER PRIMARY KEY, Amount NUMERIC(19,4))"));
}

// The venue with the operations' table, whose rows `in` show those
// operations committed.
struct OpsVenue {
    OpsVenue(const QString& engine, std::initializer_list<int> in) : t(engine), v(t.db())
    {
        makeOps(t.db());
        for (int id : in) t.db().exec(QStringLiteral("INSERT INTO Ops (ID, Amount) VALUES (?, 100)"), {id});
    }
    db::Database& db() { return t.db(); }
    TestDb t;
    TestVenue v;
};

// The kept commits of the store at `path` as any process reads them:
// "subject:state:owner" each.
QStringList storeHolds(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value("kept").toArray())
        out << QStringLiteral("%1:%2:%3")
                   .arg(v["subject"].toString(), v["state"].toString())
                   .arg(v["owner"].toInt());
    out.sort();
    return out;
}

QStringList logRows(db::Database& d)
{
    return TestDb::rowsOf(d, "SELECT TextData FROM Error_Log WHERE TextData LIKE '收银提交结果%' ORDER BY ID");
}

// A second station started from the same folder, in a process of its own:
// `--station STORE VENUE TILL` (VENUE: a SQLite file, or a PostgreSQL
// conninfo), then one command a line on its input ("keep CARD MARK",
// "pass", "quit"); it says what it told its cashier.
int runStation(const QStringList& args)
{
    KeptCommits::setStore(args.value(2));
    PCName = args.value(4);
    CurUserCode = QStringLiteral("102");
    KeptCommits::reload();
    const QString venue = args.value(3);
    const std::unique_ptr<db::Database> d = db::Database::open(
        venue.contains(u'=') ? db::ConnectionInfo::fromConninfo(venue) : db::ConnectionInfo::sqlite(venue));
    ScriptedBoxes boxes;
    QTextStream in(stdin);
    QTextStream out(stdout);
    for (QString line; in.readLineInto(&line);) {
        const QStringList w = line.split(u' ');
        if (w.value(0) == QLatin1String("keep")) {
            const QString told = KeptCommits::keep(*d, topUp(w.value(1), "100"), unknownWith(w.value(2).toLongLong()),
                                                   QStringLiteral("贵宾卡充值"));
            out << "kept " << w.value(1) << Qt::endl;
        } else if (w.value(0) == QLatin1String("pass")) {
            boxes.clear();
            KeptCommits::settleOpen(*d);
            for (const box::Request& r : boxes.shown()) out << "told " << QString(r.text).replace(u'\n', u' ') << Qt::endl;
            out << "passed" << Qt::endl;
        } else if (w.value(0) == QLatin1String("quit")) {
            break;
        }
    }
    KeptCommits::setStore({});
    return 0;
}

// A commit whose session is still on the server, left alone until the
// second look-up: the first asks it to end.
struct PassInTheWait : CommitWaitDisplay {
    std::function<void()> meanwhile;
    CommitWaitDisplay* before = setCommitWaitDisplay(this);
    ~PassInTheWait() override { setCommitWaitDisplay(before); }
    void started(std::chrono::milliseconds) override {}
    bool waiting(std::chrono::milliseconds elapsed, std::chrono::milliseconds next) override
    {
        if (meanwhile) std::exchange(meanwhile, {})();
        QThread::msleep(quint64(next.count()));
        return elapsed < std::chrono::seconds(30);
    }
    void finished() override {}
};

} // namespace

class TestKeptCommits : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        KeptCommits::setStore(dir_.filePath(QStringLiteral("kept.json")));
        KeptCommits::clear();
        CurUserCode = QStringLiteral("101");
        PCName = QStringLiteral("SY-01");
    }
    void cleanup()
    {
        KeptCommits::clear();
        KeptCommits::setStore({});
    }
    void onlyTheProgramsOwnMarksAreReadBack_data();
    void onlyTheProgramsOwnMarksAreReadBack();
    void pressAfterTheOutcome_data() { ENGINE_DATA(); }
    void pressAfterTheOutcome();
    void settledOnlyOnceACashierIsIn_data() { ENGINE_DATA(); }
    void settledOnlyOnceACashierIsIn();
    void knownFirstByKind_data() { ENGINE_DATA(); }
    void knownFirstByKind();
    void aChangeBetweenMakesANewRequest_data() { ENGINE_DATA(); }
    void aChangeBetweenMakesANewRequest();
    void unwritableStore_data() { ENGINE_DATA(); }
    void unwritableStore();
    void damagedStoreSetAside_data() { ENGINE_DATA(); }
    void damagedStoreSetAside();
    void twoStationsOnOneStore_data() { ENGINE_DATA(); }
    void twoStationsOnOneStore();
    void afterEffectSlowerThanThePassLimit();
    void passDuringAPressLookUp();
    void supervisorSettlesBehindThePooler();

private:
    QTemporaryDir dir_;
};

void TestKeptCommits::onlyTheProgramsOwnMarksAreReadBack_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("params");
    QTest::addColumn<bool>("taken");
    const struct {
        const char* name;
        const char* table;
        const char* condition;
        int params;
        bool taken;
    } rows[] = {
        {"a row by its key", "Card_ACList", "ID = ?", 1, true},
        {"a reversal's state", "Cancel_Bills", "BillId = ? AND RepTime = ? AND Repuser = ?", 3, true},
        {"an order's answers", "MobilePay_List", "ID = ? AND COALESCE(R_OrderID,'') = ? AND COALESCE(R_IsPaid,0) = ?", 3,
         true},
        {"a state and a column set", "HM_OtherSoftGZ", "ID = ? AND State = 99 AND SourceRunTime IS NOT NULL", 1, true},
        {"a value pasted in", "Cards", "CardNo = '8001'", 0, false},
        {"an OR", "Cards", "ID = ? OR 1 = 1", 1, false},
        {"a second statement", "Cards", "ID = ?; DROP TABLE Cards", 1, false},
        {"a sub-query", "Cards", "ID = (SELECT MAX(ID) FROM Cards)", 0, false},
        {"a function of the server", "Cards", "pg_sleep(10) IS NULL AND ID = ?", 1, false},
        {"a table that is no name", "Cards c, Users", "ID = ?", 1, false},
        {"values missing", "Cards", "ID = ? AND CardNo = ?", 1, false},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << QString(r.table) << QString(r.condition) << r.params << r.taken;
}

void TestKeptCommits::onlyTheProgramsOwnMarksAreReadBack()
{
    QFETCH(QString, table);
    QFETCH(QString, condition);
    QFETCH(int, params);
    QFETCH(bool, taken);
    // As an earlier station of this till wrote its file, with the mark as
    // given: taken over as the station starts.
    QJsonArray values;
    for (int i = 0; i < params; ++i) values.append(QJsonObject{{"t", "int"}, {"v", QString::number(i + 1)}});
    const QJsonObject kept{{"id", "k1"},          {"kind", Kind},          {"operation", "充值"},
                           {"subject", "8001"},   {"amount", "100.0000"},  {"table", table},
                           {"condition", condition}, {"params", values},   {"state", "open"},
                           {"till", "SY-01"}};
    QFile f(KeptCommits::store());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"kept", QJsonArray{kept}}}).toJson());
    f.close();

    KeptCommits::reload();
    QCOMPARE(KeptCommits::isOpen(Kind, "8001"), taken);
    if (taken) QCOMPARE(KeptCommits::all().first().commit.mark.condition, condition);
}

void TestKeptCommits::pressAfterTheOutcome()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    db::Database& d = t.db();
    d.exec(QStringLiteral("CREATE TABLE Ops (ID INTEGER PRIMARY KEY, Amount NUMERIC(19,4))"));
    d.exec(QStringLiteral("INSERT INTO Ops (ID, Amount) VALUES (7, 100)"));
    ScriptedBoxes boxes;

    // Kept: a top-up of 100 on 8001 (row 7: it went in) and one of 50 on
    // 8002 (row 8: it did not).
    // Told as the operation was made, not as the cashier closed the box.
    QCOMPARE(KeptCommits::keep(d, topUp("8001", "100"), unknownWith(7), QStringLiteral("贵宾卡充值")),
             CommitUnknownText(QStringLiteral("充值")));
    (void)KeptCommits::keep(d, topUp("8002", "50"), unknownWith(8, "2026-12-15 18:09:47"), QStringLiteral("贵宾卡充值"));
    QVERIFY(KeptCommits::isOpen(Kind, "8001"));
    const KeptCommit in = KeptCommits::all().at(0), notIn = KeptCommits::all().at(1);
    QCOMPARE(notIn.madeAt, QStringLiteral("2026-12-15 18:09:47"));
    // Its "not known" is in the log (here the server answers).
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE ?", {"收银提交结果未知：充值：卡号 8001%"}).toInt(), 1);

    // Another top-up on 8001: the earlier one is settled first and told;
    // the new request, not alike, runs unasked.
    boxes.answer(box::vbOK);
    QVERIFY(KeptCommits::mayRun(d, topUp("8001", "200"), QStringLiteral("贵宾卡充值")));
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.texts(), QStringList{KeptFoundInText(in)});
    QVERIFY(!KeptCommits::isOpen(Kind, "8001"));

    // The same as the one found in: asked, 否 the default.
    boxes.clear();
    boxes.answer(box::vbNo);
    QVERIFY(!KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    QCOMPARE(boxes.texts(), QStringList{KeptAgainQuestion(in)});
    QCOMPARE(boxes.last().defaultButton(), 1);
    boxes.clear();
    boxes.answer(box::vbYes);
    QVERIFY(KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    // Once said yes to, a new request is a new request.
    boxes.clear();
    QVERIFY(KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    QVERIFY(boxes.texts().isEmpty());

    // The one that did not go in is told so by the settler's pass, with no
    // press, and then asks nothing. Another cashier is in by then: the log
    // names the one who made it.
    CurUserCode = QStringLiteral("102");
    boxes.clear();
    QCOMPARE(KeptCommits::settleOpen(d), 0);
    QCOMPARE(boxes.texts(), QStringList{KeptNotInText(notIn)});
    QCOMPARE(boxes.last().kind, box::Request::Notice);
    boxes.clear();
    QVERIFY(KeptCommits::mayRun(d, topUp("8002", "50"), QStringLiteral("贵宾卡充值")));
    QVERIFY(boxes.texts().isEmpty());
    VERIFY_BOXES(boxes);
    const QStringList log = TestDb::rowsOf(d, "SELECT TextData FROM Error_Log WHERE TextData LIKE '收银提交结果%' ORDER BY ID");
    QCOMPARE(log.size(), 4);
    QVERIFY2(log.at(2).contains("已经完成") && log.at(2).contains("8001") && log.at(3).contains("没有完成")
                 && log.at(3).contains("8002") && log.at(3).contains("SY-01") && log.at(3).contains("18:09:47"),
             qPrintable(log.join('\n')));
    QCOMPARE(TestDb::rowsOf(d, "SELECT CmName FROM Error_Log WHERE TextData LIKE '收银提交结果%' ORDER BY ID"),
             QStringList(4, QStringLiteral("SY-01-101")));
}

// The station's settler: nothing is told over the login window (a box there
// would take the keys of a password being typed); the first pass comes as
// the cashier is in.
void TestKeptCommits::settledOnlyOnceACashierIsIn()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    db::Database& d = t.db();
    d.exec(QStringLiteral("CREATE TABLE Ops (ID INTEGER PRIMARY KEY, Amount NUMERIC(19,4))"));
    ScriptedBoxes boxes;
    (void)KeptCommits::keep(d, topUp("8002", "50"), unknownWith(8), QStringLiteral("贵宾卡充值"));

    CommitSettler settler(std::chrono::milliseconds(20), CommitSettler::Start::AtLogin);
    CommitSettler::settleSoon();
    QTest::qWait(200);
    QVERIFY(KeptCommits::isOpen(Kind, "8002"));
    QVERIFY(boxes.texts().isEmpty());

    CommitSettler::cashierIn();
    QTRY_VERIFY(!KeptCommits::isOpen(Kind, "8002"));
    QCOMPARE(boxes.texts().size(), 1);
    VERIFY_BOXES(boxes);
}

// Before an operation that takes up other operations' working rows, the
// kept commits of their kinds, on any subject, are known first; others are
// left to their own presses.
void TestKeptCommits::knownFirstByKind()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    CommitParticulars tip{QStringLiteral("tip.technician"), QStringLiteral("新增技师小费"), "08", "技师 08",
                          Money::fromInt(5), {}};
    (void)KeptCommits::keep(d, tip, unknownWith(7), QStringLiteral("技师小费"));
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(8), QStringLiteral("贵宾卡充值"));
    const KeptCommit kept = KeptCommits::all().first();

    boxes.answer(box::vbOK);
    QVERIFY(KeptCommits::knownFirst(d, {QStringLiteral("tip.technician")}, QStringLiteral("结帐")));
    QCOMPARE(boxes.texts(), QStringList{KeptFoundInText(kept)});
    QVERIFY(!KeptCommits::isOpen(QStringLiteral("tip.technician"), QStringLiteral("08")));
    QVERIFY(KeptCommits::isOpen(Kind, QStringLiteral("8001")));
    VERIFY_BOXES(boxes);
}

// Found in, then its subject changed by another operation (the card
// resumed): the same request again is a new one, asked nothing.
void TestKeptCommits::aChangeBetweenMakesANewRequest()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    const CommitParticulars pause{QStringLiteral("card.pause"), QStringLiteral("暂停使用"), "8001", "卡号 8001", {}, {}};
    const CommitParticulars resume{QStringLiteral("card.resume"), QStringLiteral("撤消暂停"), "8001", "卡号 8001", {}, {}};
    const CommitParticulars tagged{QStringLiteral("handtag.deposit"), QStringLiteral("押金"), "8001", "手牌 8001", {}, {}};
    (void)KeptCommits::keep(d, pause, unknownWith(7), QStringLiteral("贵宾卡暂停使用"));
    QCOMPARE(KeptCommits::settleOpen(d), 0);
    const KeptCommit found = KeptCommits::all().first();

    // Something done on another sort of subject of the same name changes
    // nothing: still asked.
    KeptCommits::done(tagged);
    boxes.clear();
    boxes.answer(box::vbNo);
    QVERIFY(!KeptCommits::mayRun(d, pause, QStringLiteral("贵宾卡暂停使用")));
    QCOMPARE(boxes.texts(), QStringList{KeptAgainQuestion(found)});
    // Resumed: pausing it again is a new request.
    KeptCommits::done(resume);
    boxes.clear();
    QVERIFY(KeptCommits::mayRun(d, pause, QStringLiteral("贵宾卡暂停使用")));
    QVERIFY(boxes.texts().isEmpty());
    VERIFY_BOXES(boxes);
}

// A store the station may not write (a folder it may not write, a full
// disk): the cashier is told in the box itself what to note by hand, the
// commit is still settled in this run, and its "not known" is in the log
// as soon as the server answers.
void TestKeptCommits::unwritableStore()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    TestDb& t = o.t;
    db::Database& d = o.db();
    // A folder that is a file: no one writes there, not even root.
    QFile blocker(dir_.filePath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    KeptCommits::setStore(blocker.fileName() + QStringLiteral("/kept.json"));
    ScriptedBoxes boxes;

    t.databaseGoes();
    const QString told =
        KeptCommits::keep(d, topUp("8001", "100"), unknownWith(7, "2026-12-15 18:09:47"), QStringLiteral("贵宾卡充值"));
    t.databaseReturns();
    const KeptCommit kept = KeptCommits::all().value(0);
    QVERIFY(told.startsWith(CommitUnknownText(QStringLiteral("充值"))));
    QVERIFY2(told.contains(QStringLiteral("本机未能把这次充值记在磁盘上")) && told.contains(QStringLiteral("卡号 8001"))
                 && told.contains(QStringLiteral("100.00")) && told.contains(QStringLiteral("2026-12-15 18:09:47")),
             qPrintable(told));
    QVERIFY(logRows(d).isEmpty());

    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 0);
    QCOMPARE(boxes.texts(), QStringList{KeptFoundInText(kept)});
    const QStringList log = logRows(d);
    QVERIFY2(log.size() == 2 && log.at(0).startsWith(QStringLiteral("收银提交结果未知：充值：卡号 8001")),
             qPrintable(log.join(u'\n')));
}

// A file cut in half is set aside whole, never written over, and the
// cashier is told once.
void TestKeptCommits::damagedStoreSetAside()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {});
    db::Database& d = o.db();
    const QString path = KeptCommits::store();
    KeptCommits::setStore({});
    const QByteArray cut = R"({"kept": [{"id": "k9", "kind": "card.topup", "operation": "充值", "subject": "8009", "amou)";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(cut);
    f.close();

    KeptCommits::setStore(path);
    QCOMPARE(KeptCommits::setAside().size(), 1);
    const QString aside = KeptCommits::setAside().first();
    const auto content = [](const QString& p) {
        QFile in(p);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    QCOMPARE(content(aside), cut);
    ScriptedBoxes boxes;
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(7), QStringLiteral("贵宾卡充值"));
    QCOMPARE(storeHolds(path), QStringList{"8001:open:1"});
    QCOMPARE(content(aside), cut);

    KeptCommits::settleOpen(d);
    KeptCommits::settleOpen(d);
    QCOMPARE(boxes.texts().count(KeptSetAsideText(aside)), 1);
    QCOMPARE(boxes.shown().first().kind, box::Request::Notice);
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE ?", {"%已另存为：" + aside}).toInt(), 1);
}

// Two stations started from one folder share the store: each tells and
// logs its own once, neither loses the other's when it writes, and what a
// station that ended left is taken by the next of its till.
void TestKeptCommits::twoStationsOnOneStore()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7, 9});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    const QString path = KeptCommits::store();
    const db::ConnectionInfo& info = o.t.info();

    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(), {"--station", path, info.engine() == db::Engine::Sqlite ? info.database : info.toConninfo(), "SY-01"});
    QVERIFY(other.waitForStarted());
    const auto say = [&](const QByteArray& command, const QByteArray& endsWith) {
        other.write(command + '\n');
        QStringList lines;
        while (other.waitForReadyRead(30000) || other.canReadLine()) {
            while (other.canReadLine()) {
                const QString line = QString::fromUtf8(other.readLine()).trimmed();
                lines << line;
                if (line.startsWith(QString::fromLatin1(endsWith))) return lines;
            }
        }
        return lines;
    };
    const auto quit = qScopeGuard([&] {
        other.write("quit\n");
        other.waitForFinished(30000);
    });

    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(7), QStringLiteral("贵宾卡充值"));
    QCOMPARE(say("keep 8002 9", "kept"), QStringList{"kept 8002"});
    QCOMPARE(storeHolds(path), (QStringList{"8001:open:1", "8002:open:2"}));

    // Each settles its own: told once, at its own till.
    KeptCommits::settleOpen(d);
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY(boxes.texts().first().contains(QStringLiteral("卡号 8001")));
    QCOMPARE(storeHolds(path), (QStringList{"8001:in:1", "8002:open:2"}));
    const QStringList told = say("pass", "passed");
    QVERIFY2(told.size() == 2 && told.first().contains(QStringLiteral("卡号 8002")), qPrintable(told.join(u'\n')));
    boxes.clear();
    KeptCommits::settleOpen(d);
    QVERIFY(boxes.texts().isEmpty());
    QCOMPARE(storeHolds(path), (QStringList{"8001:in:1", "8002:in:2"}));

    // One the other left open when it ended is this till's next station's.
    QCOMPARE(say("keep 8003 10", "kept"), QStringList{"kept 8003"});
    other.write("quit\n");
    QVERIFY(other.waitForFinished(30000));
    KeptCommits::settleOpen(d);
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY(boxes.texts().first().contains(QStringLiteral("卡号 8003")));
    QVERIFY(!storeHolds(path).join(u' ').contains(QStringLiteral("8003")));

    // Each kept commit logged once as not known and once as settled.
    const QStringList log = logRows(d);
    QCOMPARE(log.size(), 6);
    for (const char* card : {"8001", "8002", "8003"})
        QCOMPARE(log.filter(QStringLiteral("卡号 ") + QLatin1String(card)).size(), 2);
}

// What follows a settling (here a statement slower than the pass's own
// answer limit) waits as the station does: it runs to its end, and the
// connection stays.
void TestKeptCommits::afterEffectSlowerThanThePassLimit()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: the answer limit is a wait on the network");
    OpsVenue o(QStringLiteral("pg"), {7});
    db::Database& d = o.t.share();
    ScriptedBoxes boxes;
    bool ran = false;
    const QString kind = QStringLiteral("test.slowafter");
    KeptCommits::handle(kind, {[&ran](db::Database& db, const KeptCommit&) {
                                   db.query(QStringLiteral("SELECT pg_sleep(1.5)"));
                                   ran = true;
                               },
                               {}});
    CommitParticulars request = topUp("8001", "100");
    request.kind = kind;
    (void)KeptCommits::keep(d, request, unknownWith(7), QStringLiteral("贵宾卡充值"));
    const auto limit = d.answerLimit();

    QCOMPARE(KeptCommits::settleOpen(d), 0);
    QVERIFY(ran);
    QVERIFY(!d.isLost());
    QCOMPARE(d.answerLimit(), limit);
    QCOMPARE(boxes.texts().size(), 1);
    VERIFY_BOXES(boxes);
}

// The station's pass comes while a press looks the same commit up (the
// look-up's wait lets events through): it leaves it to the press, and the
// cashier is told once.
void TestKeptCommits::passDuringAPressLookUp()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no session to wait for");
    OpsVenue o(QStringLiteral("pg"), {});
    TestDb& t = o.t;
    db::Database& d = t.share();
    const std::unique_ptr<db::Database> admin = t.openAnother();
    // The session that was sent the COMMIT is still there: the press's
    // first look-up asks it to end and waits.
    const std::unique_ptr<db::Database> sent = t.openAnother();
    UnansweredCommit commit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7), sent->session()};
    CommitOutcomeUnknown unknown(QStringLiteral("充值"), commit);
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknown, QStringLiteral("贵宾卡充值"));
    const KeptCommit kept = KeptCommits::all().first();
    ScriptedBoxes boxes;
    PassInTheWait wait;
    int passes = 0;
    wait.meanwhile = [&] {
        admin->exec(QStringLiteral("INSERT INTO Ops (ID, Amount) VALUES (7, 100)"));
        KeptCommits::settleOpen(d);
        ++passes;
    };

    boxes.answer(box::vbOK);
    QVERIFY(KeptCommits::mayRun(d, topUp("8001", "200"), QStringLiteral("贵宾卡充值")));
    QCOMPARE(passes, 1);
    QCOMPARE(boxes.texts(), QStringList{KeptFoundInText(kept)});
    QCOMPARE(boxes.shown().first().kind, box::Request::Plain);
    QCOMPARE(logRows(d).filter(QStringLiteral("已经完成")).size(), 1);
    VERIFY_BOXES(boxes);
}

// Behind a pooler the session that was sent the COMMIT cannot be named: the
// first box says at once that the station cannot find out by itself and
// which record to check; the press that meets it offers it to a supervisor,
// who settles it; logged with the supervisor's code, told once.
void TestKeptCommits::supervisorSettlesBehindThePooler()
{
    if (!TestDb::hasPostgres()) QSKIP("needs CASHIER_TEST_PG: a SQLite file has no pooler");
    ServerStandIn pooler(ServerStandIn::Kind::Pooler);
    OpsVenue o(QStringLiteral("pg"), {});
    TestDb& t = o.t;
    db::Database& d = pooler.relay().share(t.info());
    QVERIFY(!d.session().known());
    const StationsHold hold;
    ScriptedBoxes boxes;
    QString supervisor = QStringLiteral("901");
    KeptCommits::setSupervisor([&supervisor](const QString&) { return supervisor; });
    const auto noSupervisor = qScopeGuard([] { KeptCommits::setSupervisor({}); });

    // The COMMIT lost: the look-up finds the server, but cannot tell.
    pooler.relay().arm(CommitRelay::Fault::CommitLost);
    QString told;
    try {
        RunMoneyTransaction<qint64>(d, QStringLiteral("充值"), [&](CommitWatch<qint64>& watch) {
            db::Transaction tx(d);
            d.exec(QStringLiteral("INSERT INTO Ops (ID, Amount) VALUES (7, 100)"));
            watch.beforeCommit(7, CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7));
            tx.commit();
            return qint64(7);
        });
        QFAIL("the lost COMMIT went through");
    } catch (const CommitOutcomeUnknown& e) {
        QCOMPARE(e.cannotTell(), CannotTellWhy::NotNamed);
        told = KeptCommits::keep(d, topUp("8001", "100"), e, QStringLiteral("贵宾卡充值"));
    }
    const KeptCommit kept = KeptCommits::all().first();
    QCOMPARE(told, KeptCannotTellText(kept));
    QVERIFY(told.contains(QStringLiteral("表 Ops 中 ID = 7 的记录")));
    // Told already: the pass says nothing more of it, and never "not done".
    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 1);
    QVERIFY(boxes.texts().isEmpty());

    // The supervisor declines, or is refused: nothing is settled.
    boxes.answer(box::vbNo);
    QVERIFY(!KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    supervisor.clear();
    boxes.answer(box::vbYes);
    QVERIFY(!KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    QVERIFY(KeptCommits::isOpen(Kind, "8001"));
    // Checked: not done. The request then runs as a new one.
    supervisor = QStringLiteral("901");
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbNo).answer(box::vbOK);
    QVERIFY(KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    QCOMPARE(boxes.texts(), (QStringList{KeptSupervisorQuestion(kept), KeptCheckedQuestion(kept, "901"),
                                         KeptCheckedText(kept, false, "901")}));
    QCOMPARE(boxes.shown().at(1).defaultButton(), 2);
    QVERIFY(!KeptCommits::isOpen(Kind, "8001"));
    VERIFY_BOXES(boxes);
    const QStringList log = logRows(t.db());
    QVERIFY2(log.size() == 2 && log.at(0).startsWith(QStringLiteral("收银提交结果未知（本机无法自动查明"))
                 && log.at(1).startsWith(QStringLiteral("收银提交结果已由主管 901 核实，没有完成：充值：卡号 8001")),
             qPrintable(log.join(u'\n')));
}

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--station") {
        QCoreApplication app(argc, argv);
        return runStation(app.arguments());
    }
    QApplication app(argc, argv);
    TestKeptCommits tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_keptcommits.moc"
