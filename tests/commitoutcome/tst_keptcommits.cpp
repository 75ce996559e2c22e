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
#include "KeptTopUp.h"
#include "ScriptedBoxes.h"
#include "OwnNamespace.h"
#include "SaidInOutput.h"
#include "ServerStandIn.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "commitoutcome/CommitKeys.h"
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "commitoutcome/KeptStore.h"
#include "core/LoginState.h"
#include "commitoutcome/windows/CommitWaitWindow.h"
#include "platform/clock/WorkstationClock.h"
#include "StandbyServer.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QUuid>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Kind = QStringLiteral("card.topup");

CommitParticulars topUp(const QString& card, const QString& amount)
{
    return {Kind, QStringLiteral("充值"), card, QStringLiteral("卡号 ") + card, Money::parse(amount), {}};
}

// A commit not known of an operation whose row `id` of Ops shows it done.
// A commit sent to a session long ended on the server `d` reaches: a
// process ID no server session has, so that a mark not there counts as not
// in.
// `key`: the key its transaction wrote ("" for none).
CommitOutcomeUnknown unknownWith(db::Database& d, qint64 id, const QString& madeAt = {}, const QString& key = {})
{
    const db::SessionIdentity ended{1, QStringLiteral("2001-02-03 04:05:06.000007"), d.session().server};
    CommitOutcomeUnknown unknown(QStringLiteral("充值"),
                                 UnansweredCommit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id), ended, key});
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

QJsonArray storeEntries(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("kept").toArray();
}

// The kept commits of the store at `path` as any process reads them:
// "subject:state:till" each.
QStringList storeHolds(const QString& path)
{
    QStringList out;
    for (const QJsonValue& v : storeEntries(path))
        out << QStringLiteral("%1:%2:%3").arg(v["subject"].toString(), v["state"].toString(), v["till"].toString());
    out.sort();
    return out;
}

// The station that keeps the commit on `subject` in the store.
QString stationOf(const QString& path, const QString& subject)
{
    for (const QJsonValue& v : storeEntries(path))
        if (v["subject"].toString() == subject) return v["station"].toString();
    return {};
}

// A top-up of `card` not known, as a station of `till` named `station`
// (ended, or "" for one of an earlier version) left it in a file, made at
// 18:09:47: row `mark` of Ops shows it done.
QJsonObject leftEntry(db::Database& d, const QString& card, int mark, const QString& till, const QString& station)
{
    KeptCommit k;
    k.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    k.particulars = topUp(card, "100");
    k.caption = QStringLiteral("贵宾卡充值");
    k.madeAt = QStringLiteral("2026-12-15 18:09:47");
    k.till = till;
    k.cashier = QStringLiteral("101");
    k.venue = KeptCommits::venueOf(d);
    k.commit = *unknownWith(d, mark).commit();
    k.station = station;
    return KeptStore::toJson(k);
}

bool writeStoreFile(const QString& path, const QJsonArray& kept)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(QJsonObject{{"kept", kept}}).toJson()) > 0;
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList logRows(db::Database& d)
{
    return TestDb::rowsOf(d, "SELECT TextData FROM Error_Log WHERE TextData LIKE '收银提交结果%' ORDER BY ID");
}

// Whether this process has a mount namespace of its own (started under
// `unshare -m`): what it mounts, no other process sees.
bool ownMounts()
{
    const auto ns = [](const QString& pid) { return QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/mnt").arg(pid)); };
    return ns(QStringLiteral("self")) != ns(QString::number(::getppid()));
}

// A second station on the same store, in a process of its own:
// `--station STORE VENUE TILL [FORMER]` (STORE: a file, or "default" for the
// program's own; VENUE: a SQLite file, or a PostgreSQL conninfo; FORMER: the
// file an earlier version kept), then one command a line on its input:
// "keep CARD MARK" (and "keepsay CARD MARK", which says what the cashier was
// told), "pass" (says what it told), "press CARD" (a top-up of the card:
// what it told, and whether it ran), "effects" (how many times a top-up
// found in had its after-effects and its slip offered), "readonly FOLDER"
// (the folder read-only to this station alone: it must run in a mount
// namespace of its own), "away" and "back" (its every statement fails
// meanwhile, as with the server away), "pid" (its process ID as it sees
// it), "warnings" (each warning it wrote to its output so far, a line
// "warning: TEXT" each, then "warnings N"), "die" (ends at once, as a
// station killed or cut from power does), "quit".
int runStation(const QStringList& args)
{
    const SaidInOutput said;
    const QString store = args.value(2);
    KeptCommits::setStore(store == QLatin1String("default") ? KeptCommits::defaultStore() : store, args.value(5));
    PCName = args.value(4);
    CurUserCode = QStringLiteral("102");
    KeptCommits::reload();
    int after = 0, slips = 0;
    KeptCommits::handle(Kind, {[&after](db::Database&, const KeptCommit&) { ++after; },
                               [&slips](db::Database&, const KeptCommit&) { ++slips; }});
    const QString venue = args.value(3);
    const std::unique_ptr<db::Database> d = db::Database::open(
        venue.contains(u'=') ? db::ConnectionInfo::fromConninfo(venue) : db::ConnectionInfo::sqlite(venue));
    ScriptedBoxes boxes;
    QTextStream in(stdin);
    QTextStream out(stdout);
    const auto tell = [&] {
        for (const box::Request& r : boxes.shown()) out << "told " << QString(r.text).replace(u'\n', u' ') << Qt::endl;
        boxes.clear();
    };
    for (QString line; in.readLineInto(&line);) {
        const QStringList w = line.split(u' ');
        if (w.value(0) == QLatin1String("keep") || w.value(0) == QLatin1String("keepsay")) {
            const QString told = KeptCommits::keep(*d, topUp(w.value(1), "100"), unknownWith(*d, w.value(2).toLongLong()),
                                                   QStringLiteral("贵宾卡充值"));
            out << "kept " << w.value(1);
            if (w.value(0) == QLatin1String("keepsay")) out << ' ' << QString(told).replace(u'\n', u' ');
            out << Qt::endl;
        } else if (w.value(0) == QLatin1String("away")) {
            d->setStatementObserver([](const QString& sql, const QVariantList&) {
                throw db::DbError::engineFailure(QStringLiteral("server away"), sql, QStringLiteral("08006"), false);
            });
            out << "away" << Qt::endl;
        } else if (w.value(0) == QLatin1String("back")) {
            d->setStatementObserver({});
            out << "back" << Qt::endl;
        } else if (w.value(0) == QLatin1String("pid")) {
            out << "pid " << QCoreApplication::applicationPid() << Qt::endl;
        } else if (w.value(0) == QLatin1String("warnings")) {
            const QStringList warnings = said.warnings();
            for (const QString& warning : warnings) out << "warning: " << QString(warning).replace(u'\n', u' ') << Qt::endl;
            out << "warnings " << warnings.size() << Qt::endl;
        } else if (w.value(0) == QLatin1String("die")) {
            out.flush();
            ::_exit(1);
        } else if (w.value(0) == QLatin1String("pass")) {
            boxes.clear();
            KeptCommits::settleOpen(*d);
            tell();
            out << "passed" << Qt::endl;
        } else if (w.value(0) == QLatin1String("press")) {
            boxes.clear();
            const bool ran = KeptCommits::mayRun(*d, topUp(w.value(1), "100"), QStringLiteral("贵宾卡充值"));
            tell();
            out << "pressed " << (ran ? "ran" : "refused") << Qt::endl;
        } else if (w.value(0) == QLatin1String("effects")) {
            out << "effects " << after << ' ' << slips << Qt::endl;
        } else if (w.value(0) == QLatin1String("readonly")) {
            const QString folder = w.value(1);
            const bool done = ownMounts()
                           && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}) == 0
                           && QProcess::execute(QStringLiteral("mount"),
                                                {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), folder})
                                  == 0;
            out << (done ? "readonly" : "readonly refused") << Qt::endl;
        } else if (w.value(0) == QLatin1String("quit")) {
            break;
        }
    }
    KeptCommits::setStore({});
    return 0;
}

// A station of `till` on the store `path`, in a process of its own
// (runStation), under `wrapper` when given (a command and its arguments that
// run the program: a namespace of its own, a tracer), taking over from
// `former` when given.
class StationProcess {
public:
    StationProcess(const QString& path, const db::ConnectionInfo& venue, const QString& till,
                   const QStringList& wrapper = {}, const QString& former = {})
    {
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args = wrapper.mid(1);
        args << QCoreApplication::applicationFilePath() << "--station" << path
             << (venue.engine() == db::Engine::Sqlite ? venue.database : venue.toConninfo()) << till;
        if (!former.isEmpty()) args << former;
        p_.start(wrapper.isEmpty() ? args.takeFirst() : wrapper.first(), args);
    }
    ~StationProcess() { quit(); }
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    bool started() { return p_.waitForStarted(kLoadedWaitMs); }
    // Its lines answering `command`, up to the one that starts with `endsWith`.
    QStringList say(const QByteArray& command, const QByteArray& endsWith)
    {
        p_.write(command + '\n');
        QStringList lines;
        while (p_.waitForReadyRead(30000) || p_.canReadLine()) {
            while (p_.canReadLine()) {
                const QString line = QString::fromUtf8(p_.readLine()).trimmed();
                lines << line;
                if (line.startsWith(QString::fromLatin1(endsWith))) return lines;
            }
        }
        return lines;
    }
    // What it told its cashier in a pass.
    QStringList pass()
    {
        QStringList told = say("pass", "passed");
        if (!told.isEmpty()) told.removeLast();
        return told;
    }
    // Passes a moment apart until they have told `notices` things in all
    // (what was taken over from the former file beside them is told at a
    // later pass, and on a loaded computer a look-up the pass could not
    // finish at the next): all they told.
    QStringList passUntilTold(int notices = 1)
    {
        const QDeadlineTimer deadline(kCashiersPatience);
        QStringList told;
        for (;;) {
            told << pass();
            if (told.size() >= notices || deadline.hasExpired()) return told;
            QThread::msleep(50);
        }
    }
    bool quit() { return end("quit"); }
    bool die() { return end("die"); }

private:
    bool end(const QByteArray& command)
    {
        if (p_.state() == QProcess::NotRunning) return true;
        p_.write(command + '\n');
        return p_.waitForFinished(kLoadedWaitMs);
    }
    QProcess p_;
};

// A commit whose session is still on the server, left alone until the
// second look-up: the first asks it to end.
struct PassInTheWait : CommitWaitDisplay {
    std::function<void()> meanwhile;
    CommitWaitDisplay* before = setCommitWaitDisplay(this);
    ~PassInTheWait() override { setCommitWaitDisplay(before); }
    void started(std::chrono::milliseconds, const QString&) override {}
    bool waiting(std::chrono::milliseconds elapsed, std::chrono::milliseconds next) override
    {
        if (meanwhile) std::exchange(meanwhile, {})();
        QThread::msleep(quint64(next.count()));
        return elapsed < std::chrono::seconds(30);
    }
    void finished() override {}
};

// A station's command run under strace with `options` (what it traces, the
// faults it injects into the system calls).
QStringList traced(const QString& strace, const QStringList& options)
{
    // A leak check cannot run under a tracer: off for the traced station.
    const QString noLeakCheck =
        QStringLiteral("ASAN_OPTIONS=%1:detect_leaks=0").arg(QString::fromLocal8Bit(qgetenv("ASAN_OPTIONS")));
    return QStringList{strace, QStringLiteral("-f"), QStringLiteral("-qq")} + options
         + QStringList{QStringLiteral("env"), noLeakCheck};
}

} // namespace

// `name`: the strace the test runs stations under; a test without it is
// skipped, and fails under CI.
#define FIND_STRACE(name)                                                                                              \
    const QString name = QStandardPaths::findExecutable(QStringLiteral("strace"));                                    \
    if (name.isEmpty()) {                                                                                              \
        if (runUnderCi()) QFAIL("strace is not installed (scripts/install-deps installs it)");                        \
        QSKIP("needs strace");                                                                                         \
    }

class TestKeptCommits : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        // A store of each test's own: what stations of another test left
        // there is not this one's.
        KeptCommits::setStore(
            dir_.filePath(QStringLiteral("%1-%2/kept.json").arg(QTest::currentTestFunction(), QTest::currentDataTag())));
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
    void keptCommitReadBackWhole_data();
    void keptCommitReadBackWhole();
    void pressAfterTheOutcome_data() { ENGINE_DATA(); }
    void pressAfterTheOutcome();
    void settledOnlyOnceACashierIsIn_data() { ENGINE_DATA(); }
    void settledOnlyOnceACashierIsIn();
    void knownFirstByKind_data() { ENGINE_DATA(); }
    void knownFirstByKind();
    void aChangeBetweenMakesANewRequest_data() { ENGINE_DATA(); }
    void aChangeBetweenMakesANewRequest();
    void askedAboutTheLatestOnly_data() { ENGINE_DATA(); }
    void askedAboutTheLatestOnly();
    void connectionBackOnlyWhereItCameBack_data() { ENGINE_DATA(); }
    void connectionBackOnlyWhereItCameBack();
    void unwritableStore_data() { ENGINE_DATA(); }
    void unwritableStore();
    void damagedStoreSetAside_data() { ENGINE_DATA(); }
    void damagedStoreSetAside();
    void twoStationsOnOneStore_data() { ENGINE_DATA(); }
    void twoStationsOnOneStore();
    void keptCommitStaysWithItsTill_data() { ENGINE_DATA(); }
    void keptCommitStaysWithItsTill();
    void deadStationsIdGivenAgain_data() { ENGINE_DATA(); }
    void deadStationsIdGivenAgain();
    void onDiskBeforeTheBox_data() { ENGINE_DATA(); }
    void onDiskBeforeTheBox();
    void fullDiskSaysSo_data() { ENGINE_DATA(); }
    void fullDiskSaysSo();
    void takeOverWhoseFlushFails_data() { ENGINE_DATA(); }
    void takeOverWhoseFlushFails();
    void settlingNotWrittenIsToldOnce_data() { ENGINE_DATA(); }
    void settlingNotWrittenIsToldOnce();
    void writeCutShortLeavesNothing_data() { ENGINE_DATA(); }
    void writeCutShortLeavesNothing();
    void formerFileTakenOverByEachTill_data() { ENGINE_DATA(); }
    void formerFileTakenOverByEachTill();
    void formerFileNotRewritable_data() { ENGINE_DATA(); }
    void formerFileNotRewritable();
    void formerFolderThatHolds_data() { ENGINE_DATA(); }
    void formerFolderThatHolds();
    void notKnownLoggedOnce_data() { ENGINE_DATA(); }
    void notKnownLoggedOnce();
    void lockRefusedSaidOnce_data() { ENGINE_DATA(); }
    void lockRefusedSaidOnce();
    void pressNamesTheEarlierInItsWait_data() { ENGINE_DATA(); }
    void pressNamesTheEarlierInItsWait();
    void changedReasonToldAgain_data();
    void changedReasonToldAgain();
    void keyGoneItsRecordThere_data() { ENGINE_DATA(); }
    void keyGoneItsRecordThere();
    void keyChangedInTheFile_data() { ENGINE_DATA(); }
    void keyChangedInTheFile();
    void supervisorsRowsNameTheKey_data() { ENGINE_DATA(); }
    void supervisorsRowsNameTheKey();
    void oneSupervisorsRowPerOperation_data() { ENGINE_DATA(); }
    void oneSupervisorsRowPerOperation();
    void keysTableGone_data();
    void keysTableGone();
    void reasonsThatAlternateLoggedOnceEach();
    void ownRecordWrittenAgain_data();
    void ownRecordWrittenAgain();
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

void TestKeptCommits::keptCommitReadBackWhole_data()
{
    QTest::addColumn<int>("why");
    QTest::addColumn<QString>("name"); // as the file holds it
    QTest::addColumn<bool>("numbers");
    // Every reason, as this version writes it (by name) and as the version
    // before wrote it (its number, and the reasons told as bits).
    const char* const names[] = {"",           "NotNamed",       "Unseen",         "Standby",
                                 "OtherServer", "Failed",         "ServerNotNamed", "ServerSwitched",
                                 "KeyExpired",  "KeyMissing",     "RecordRewritable"};
    static_assert(std::size(names) == int(CannotTellWhy::RecordRewritable) + 1);
    for (int why = 0; why < int(std::size(names)); ++why)
        for (const bool numbers : {false, true})
            QTest::addRow("%s%s", why ? names[why] : "None", numbers ? ", by number" : "")
                << why << QString::fromLatin1(names[why]) << numbers;
}

// A kept commit the station wrote is read back whole: each field, and the
// reason it cannot tell with those told, whichever the reason. A file the
// version before wrote holds the reasons by number: each is read as the
// reason it was.
void TestKeptCommits::keptCommitReadBackWhole()
{
    QFETCH(int, why);
    QFETCH(QString, name);
    QFETCH(bool, numbers);
    KeptCommit k;
    k.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    k.particulars = topUp("8001", "100.5");
    k.particulars.detail = QStringLiteral("转入 8003");
    k.particulars.note = QStringLiteral("现金");
    k.caption = QStringLiteral("贵宾卡充值");
    k.madeAt = QStringLiteral("2026-12-15 18:09:47");
    k.till = QStringLiteral("SY-01");
    k.cashier = QStringLiteral("101");
    k.venue = QStringLiteral("pg:venue@16384");
    k.commit = {{QStringLiteral("Cancel_Bills"), QStringLiteral("BillId = ? AND RepTime = ? AND Done = ?"),
                 {qint64(7), QStringLiteral("2026-12-15 18:09:47"), true}, CommitMark::Record::Inserted},
                {4242, QStringLiteral("2026-12-15 10:00:00.000001"), QStringLiteral("7300000000000000001/2")},
                commitkeys::newKey(),
                k.madeAt};
    k.slip = {{QStringLiteral("id"), QStringLiteral("7")}};
    k.settledAt = QStringLiteral("2026-12-15 18:10:00");
    k.unknownLogged = true;
    k.cannotTell = CannotTellWhy(why);
    k.cannotTellTold = k.cannotTell != CannotTellWhy::None;
    // Told before it: the server switched over.
    k.cannotTellsTold = k.cannotTellTold ? (1u << why) | (1u << int(CannotTellWhy::ServerSwitched)) : 0u;
    // And before that, its table of keys gone, its session not known.
    k.keysGoneTold = k.cannotTellTold ? 1u << int(CannotTellWhy::NotNamed) : 0u;
    k.keysGone = why == int(CannotTellWhy::NotNamed);
    k.station = QUuid::createUuid().toString(QUuid::WithoutBraces);
    k.unreadKey = QStringLiteral("ABC");

    const QJsonObject written = KeptStore::toJson(k);
    QJsonObject file = written;
    if (!numbers) {
        QCOMPARE(written.value(QStringLiteral("cannotTell")).toString(), name);
    } else {
        file.insert(QStringLiteral("cannotTell"), why);
        file.insert(QStringLiteral("cannotTellsTold"), qint64(k.cannotTellsTold));
    }
    const std::optional<KeptCommit> read = KeptStore::fromJson(file);
    QVERIFY(read);
    QCOMPARE(int(read->cannotTell), why);
    QCOMPARE(read->cannotTellTold, k.cannotTellTold);
    QCOMPARE(read->cannotTellsTold, k.cannotTellsTold);
    QCOMPARE(read->keysGone, k.keysGone);
    QCOMPARE(read->keysGoneTold, k.keysGoneTold);
    QCOMPARE(read->commit.mark.params, k.commit.mark.params);
    QCOMPARE(read->commit.mark.record, CommitMark::Record::Inserted);
    QCOMPARE(read->commit.madeAt, k.madeAt);
    // Nothing else is cut: written again, it is what was written.
    QCOMPARE(KeptStore::toJson(*read), written);
    // The version before did not say what its record is: taken for one
    // that later work may write again, whose absence proves nothing.
    file.remove(QStringLiteral("record"));
    QCOMPARE(KeptStore::fromJson(file)->commit.mark.record, CommitMark::Record::Rewritable);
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
    QCOMPARE(KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 7), QStringLiteral("贵宾卡充值")),
             CommitUnknownText(QStringLiteral("充值")));
    (void)KeptCommits::keep(d, topUp("8002", "50"), unknownWith(d, 8, "2026-12-15 18:09:47"), QStringLiteral("贵宾卡充值"));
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
    (void)KeptCommits::keep(d, topUp("8002", "50"), unknownWith(d, 8), QStringLiteral("贵宾卡充值"));

    CommitSettler settler(std::chrono::milliseconds(20), CommitSettler::Start::AtLogin);
    CommitSettler::settleSoon();
    QTest::qWait(200);
    QVERIFY(KeptCommits::isOpen(Kind, "8002"));
    QVERIFY(boxes.texts().isEmpty());

    CommitSettler::cashierIn();
    QTRY_VERIFY_WITH_TIMEOUT(!KeptCommits::isOpen(Kind, "8002"), kLoadedWaitMs);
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
    (void)KeptCommits::keep(d, tip, unknownWith(d, 7), QStringLiteral("技师小费"));
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 8), QStringLiteral("贵宾卡充值"));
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
    (void)KeptCommits::keep(d, pause, unknownWith(d, 7), QStringLiteral("贵宾卡暂停使用"));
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

// Two top-ups alike found in (one a station of this till left, taken over
// later): the request alike is asked about once, naming the later one. One
// made before a top-up done since on the card is not asked about at all.
void TestKeptCommits::askedAboutTheLatestOnly()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7, 8, 9});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 7, "2026-12-15 10:00:00"), QStringLiteral("贵宾卡充值"));
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 8, "2026-12-15 10:05:00"), QStringLiteral("贵宾卡充值"));
    QCOMPARE(KeptCommits::settleOpen(d), 0);
    const KeptCommit later = KeptCommits::all().at(1);
    QCOMPARE(later.madeAt, QStringLiteral("2026-12-15 10:05:00"));
    boxes.clear();
    boxes.answer(box::vbYes);
    QVERIFY(KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    QCOMPARE(boxes.texts(), QStringList{KeptAgainQuestion(later)});

    // Kept, then a top-up done on the card (the kept one not yet known),
    // then found in: what went in since makes the next request a new one.
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 9, "2026-12-15 10:10:00"), QStringLiteral("贵宾卡充值"));
    KeptCommits::done(topUp("8001", "300"));
    QCOMPARE(KeptCommits::settleOpen(d), 0);
    boxes.clear();
    QVERIFY(KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'\n')));
    VERIFY_BOXES(boxes);
}

// "The connection is back" is said only where it came back: for a commit
// this station kept (its own loss), or one it read at its start and whose
// server then came back; never for one read at a start that found the
// server answering.
void TestKeptCommits::connectionBackOnlyWhereItCameBack()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7, 8, 9});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    const QString back = QStringLiteral("与数据库服务器的连接已经恢复。");
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 7), QStringLiteral("贵宾卡充值"));
    QCOMPARE(KeptCommits::settleOpen(d), 0);
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().startsWith(back), qPrintable(boxes.texts().first()));

    // Two kept, then the station started again (the server answering).
    (void)KeptCommits::keep(d, topUp("8002", "100"), unknownWith(d, 8), QStringLiteral("贵宾卡充值"));
    (void)KeptCommits::keep(d, topUp("8003", "100"), unknownWith(d, 9), QStringLiteral("贵宾卡充值"));
    const QString path = KeptCommits::store();
    KeptCommits::setStore({});
    KeptCommits::setStore(path);
    boxes.clear();
    boxes.answer(box::vbOK);
    QVERIFY(KeptCommits::mayRun(d, topUp("8002", "200"), QStringLiteral("贵宾卡充值")));
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().startsWith(QStringLiteral("上次无法确认的充值已经完成")), qPrintable(boxes.texts().first()));
    // Then lost and back: the other one is told as the return.
    db::notifyConnectionBack();
    boxes.clear();
    QCOMPARE(KeptCommits::settleOpen(d), 0);
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().startsWith(back) && boxes.texts().first().contains(QStringLiteral("8003")),
             qPrintable(boxes.texts().first()));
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

    // It went in, with its key: what the cashier notes by hand names it.
    const QString key = commitkeys::newKey();
    d.exec(QStringLiteral("INSERT INTO Commit_Keys (CommitKey, MadeAt) VALUES (?, ?)"), {key, "2026-12-15 18:09:47"});
    const CommitOutcomeUnknown unknown = unknownWith(d, 7, "2026-12-15 18:09:47", key);
    t.databaseGoes();
    const QString told = KeptCommits::keep(d, topUp("8001", "100"), unknown, QStringLiteral("贵宾卡充值"));
    t.databaseReturns();
    const KeptCommit kept = KeptCommits::all().value(0);
    QVERIFY(told.startsWith(CommitUnknownText(QStringLiteral("充值"))));
    QVERIFY2(told.contains(QStringLiteral("本机未能把这次充值记在磁盘上")) && told.contains(QStringLiteral("卡号 8001"))
                 && told.contains(QStringLiteral("100.00")) && told.contains(QStringLiteral("2026-12-15 18:09:47"))
                 && told.contains(commitkeys::keyText(key)),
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
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 7), QStringLiteral("贵宾卡充值"));
    QCOMPARE(storeHolds(path), QStringList{"8001:open:SY-01"});
    QCOMPARE(content(aside), cut);

    // Told at the first pass, the server away: its row waits for the server.
    o.t.databaseGoes();
    KeptCommits::settleOpen(d);
    o.t.databaseReturns();
    QCOMPARE(boxes.texts().count(KeptSetAsideText(aside)), 1);
    QCOMPARE(boxes.shown().first().kind, box::Request::Notice);
    const auto rows = [&] {
        return d.scalar("SELECT COUNT(*) FROM Error_Log WHERE TextData LIKE ?", {"%已另存为：" + aside}).toInt();
    };
    QCOMPARE(rows(), 0);
    QVERIFY(ticksUntil([&] { KeptCommits::settleOpen(d); }, [&] { return rows() > 0; }));
    KeptCommits::settleOpen(d);
    QCOMPARE(boxes.texts().count(KeptSetAsideText(aside)), 1);
    QCOMPARE(rows(), 1);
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

    StationProcess other(path, info, "SY-01");
    QVERIFY(other.started());

    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 7), QStringLiteral("贵宾卡充值"));
    QCOMPARE(other.say("keep 8002 9", "kept"), QStringList{"kept 8002"});
    QCOMPARE(storeHolds(path), (QStringList{"8001:open:SY-01", "8002:open:SY-01"}));
    QVERIFY(stationOf(path, "8001") != stationOf(path, "8002"));

    // Each settles its own: told once, at its own till.
    KeptCommits::settleOpen(d);
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY(boxes.texts().first().contains(QStringLiteral("卡号 8001")));
    QCOMPARE(storeHolds(path), (QStringList{"8001:in:SY-01", "8002:open:SY-01"}));
    const QStringList told = other.pass();
    QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("卡号 8002")), qPrintable(told.join(u'\n')));
    boxes.clear();
    KeptCommits::settleOpen(d);
    QVERIFY(boxes.texts().isEmpty());
    QCOMPARE(storeHolds(path), (QStringList{"8001:in:SY-01", "8002:in:SY-01"}));

    // One the other left open when it ended is this till's next station's.
    QCOMPARE(other.say("keep 8003 10", "kept"), QStringList{"kept 8003"});
    QVERIFY(other.quit());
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

// A kept commit is its till's: a station of another till started from the
// same folder never tells, settles or drops it, even once the station that
// kept it has quit and the other holds what it held; the next station of
// its till takes it back.
void TestKeptCommits::keptCommitStaysWithItsTill()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7, 9});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    const QString path = KeptCommits::store();
    const db::ConnectionInfo& info = o.t.info();

    {
        StationProcess vm(path, info, "vm");
        QVERIFY(vm.started());
        QCOMPARE(vm.say("keep 8001 7", "kept"), QStringList{"kept 8001"});
    }
    StationProcess till2(path, info, "till2");
    QVERIFY(till2.started());
    QCOMPARE(till2.pass(), QStringList());
    QCOMPARE(till2.say("keep 8002 9", "kept"), QStringList{"kept 8002"});
    // Nor this station (SY-01).
    KeptCommits::settleOpen(d);
    QVERIFY(boxes.texts().isEmpty());
    QCOMPARE(storeHolds(path), (QStringList{"8001:open:vm", "8002:open:till2"}));

    StationProcess vmAgain(path, info, "vm");
    QVERIFY(vmAgain.started());
    const QStringList told = vmAgain.pass();
    QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("卡号 8001"))
                 && told.first().contains(QStringLiteral("收银台 vm，收银员 102")),
             qPrintable(told.join(u'\n')));
    QCOMPARE(vmAgain.pass(), QStringList());
    const QStringList own = till2.pass();
    QVERIFY2(own.size() == 1 && own.first().contains(QStringLiteral("卡号 8002")), qPrintable(own.join(u'\n')));
    QCOMPARE(storeHolds(path), (QStringList{"8001:in:vm", "8002:in:till2"}));

    // Logged once as not known and once as done, each in its own till's name.
    QCOMPARE(TestDb::rowsOf(d, "SELECT CmName FROM Error_Log WHERE TextData LIKE '收银提交结果%卡号 8001%' ORDER BY ID"),
             QStringList(2, QStringLiteral("vm-102")));
    QCOMPARE(TestDb::rowsOf(d, "SELECT CmName FROM Error_Log WHERE TextData LIKE '收银提交结果%卡号 8002%' ORDER BY ID"),
             QStringList(2, QStringLiteral("till2-102")));
}

// A station that died is never taken for alive because a later process has
// its process ID: here each runs as the first process of a namespace of its
// own, so both have ID 1, and the next sees the one before it as ended.
void TestKeptCommits::deadStationsIdGivenAgain()
{
    if (::geteuid() != 0) SKIP_WITHOUT_NAMESPACE(QStringLiteral("process ID namespaces need root here"));
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    const QString path = KeptCommits::store();
    const QStringList ownIds{"unshare", "--pid", "--fork", "--mount-proc"};
    {
        StationProcess first(path, o.t.info(), "vm", ownIds);
        QVERIFY(first.started());
        QCOMPARE(first.say("pid", "pid"), QStringList{"pid 1"});
        QCOMPARE(first.say("keep 8001 7", "kept"), QStringList{"kept 8001"});
        QVERIFY(first.die());
    }
    StationProcess next(path, o.t.info(), "vm", ownIds);
    QVERIFY(next.started());
    QCOMPARE(next.say("pid", "pid"), QStringList{"pid 1"});
    const QStringList told = next.pass();
    QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("卡号 8001")), qPrintable(told.join(u'\n')));
}

// The kept commit is on the disk to stay before the cashier reads of it:
// the file written, renamed into place, and then its folder flushed (a
// power cut before that brings the old file back), all before keep returns.
// Seen by the system calls themselves.
void TestKeptCommits::onDiskBeforeTheBox()
{
    FIND_STRACE(strace);
    QFETCH(QString, engine);
    OpsVenue o(engine, {});
    const QString path = KeptCommits::store();
    const QString trace = dir_.filePath(QStringLiteral("calls.txt"));
    {
        StationProcess station(path, o.t.info(), "vm",
                               traced(strace, {"-y", "-e", "trace=rename,renameat,renameat2,fsync,fdatasync,write", "-o",
                                               trace}));
        QVERIFY(station.started());
        QCOMPARE(station.say("keep 8001 7", "kept"), QStringList{"kept 8001"});
        QVERIFY(station.quit());
    }
    QFile f(trace);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(f.readAll()).split(u'\n');
    const QString folder = QFileInfo(path).absolutePath();
    qsizetype renamed = -1, flushed = -1, told = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const QString& c = calls.at(i);
        if (told < 0 && c.contains(QStringLiteral("rename")) && c.contains(QStringLiteral("\"%1\"").arg(path))) renamed = i;
        if (told < 0 && c.contains(QStringLiteral("fsync(")) && c.contains(u'<' + folder + u'>')) flushed = i;
        if (told < 0 && c.contains(QStringLiteral("\"kept 8001"))) told = i;
    }
    // The last file written before the cashier is told is in its folder to stay.
    QVERIFY2(renamed >= 0 && flushed > renamed && told > flushed, qPrintable(calls.join(u'\n').left(6000)));
}

// A full disk is told as such, with what to note by hand: a small disk of
// its own (a memory file system, filled), for a station in a mount
// namespace of its own.
void TestKeptCommits::fullDiskSaysSo()
{
    if (::geteuid() != 0) SKIP_WITHOUT_NAMESPACE(QStringLiteral("mounting a disk of its own needs root here"));
    QFETCH(QString, engine);
    OpsVenue o(engine, {});
    const QString disk = dir_.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    const QString fill = QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$1\""
                                        " && (dd if=/dev/zero of=\"$1/fill\" bs=4k count=64 2>/dev/null; true)"
                                        " && shift && exec \"$@\"");
    StationProcess full(disk + QStringLiteral("/kept.json"), o.t.info(), "vm", {"unshare", "-m", "sh", "-c", fill, "sh", disk});
    QVERIFY(full.started());
    const QStringList told = full.say("keepsay 8001 7", "kept");
    QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("本机未能把这次充值记在磁盘上（磁盘已满）"))
                 && told.first().contains(QStringLiteral("卡号 8001")),
             qPrintable(told.join(u'\n')));
}

// A folder whose flush fails (a disk that reports an error) still has the
// file renamed into place: what a station takes over then is its own, and
// its next write keeps it. The cashier is told the commit is on the disk,
// though a power cut may lose it, never that it is not.
void TestKeptCommits::takeOverWhoseFlushFails()
{
    FIND_STRACE(strace);
    QFETCH(QString, engine);
    OpsVenue o(engine, {7, 9});
    const QString path = KeptCommits::store();
    const db::ConnectionInfo& info = o.t.info();
    {
        StationProcess ended(path, info, "vm");
        QVERIFY(ended.started());
        QCOMPARE(ended.say("keep 8001 7", "kept"), QStringList{"kept 8001"});
        QCOMPARE(ended.say("keep 8002 9", "kept"), QStringList{"kept 8002"});
        QVERIFY(ended.die());
    }
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    StationProcess next(path, info, "vm",
                        traced(strace, {"-P", folder, "-e", "trace=fsync", "-e", "inject=fsync:error=EIO", "-o",
                                        "/dev/null"}));
    QVERIFY(next.started());
    const QStringList told = next.say("keepsay 8003 10", "kept");
    QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("这次充值已经记在本机磁盘上"))
                 && told.first().contains(QStringLiteral("磁盘读写出错"))
                 && told.first().contains(QStringLiteral("突然断电时可能丢失"))
                 && !told.first().contains(QStringLiteral("未能把这次充值记在磁盘上")),
             qPrintable(told.join(u'\n')));
    QCOMPARE(storeHolds(path), (QStringList{"8001:open:vm", "8002:open:vm", "8003:open:vm"}));
    const QStringList passed = next.pass();
    QVERIFY2(passed.size() == 3 && passed.filter(QStringLiteral("已经完成")).filter(QStringLiteral("卡号 8001")).size() == 1
                 && passed.filter(QStringLiteral("已经完成")).filter(QStringLiteral("卡号 8002")).size() == 1
                 && passed.filter(QStringLiteral("没有完成")).filter(QStringLiteral("卡号 8003")).size() == 1,
             qPrintable(passed.join(u'\n')));
}

// A settling the station cannot write (its folder read-only to it alone)
// leaves the commit open: told nothing by a pass, refused at a press, run
// nowhere. The next station of the till, its disk sound, tells it: its
// after-effects and slip run once, and it is logged once.
void TestKeptCommits::settlingNotWrittenIsToldOnce()
{
    if (::geteuid() != 0) SKIP_WITHOUT_NAMESPACE(QStringLiteral("a folder read-only to one station needs root here"));
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    const QString path = KeptCommits::store();
    const QString folder = QFileInfo(path).absolutePath();
    {
        StationProcess first(path, o.t.info(), "SY-01", {"unshare", "-m"});
        QVERIFY(first.started());
        QCOMPARE(first.say("keep 8001 7", "kept"), QStringList{"kept 8001"});
        QCOMPARE(first.say("readonly " + folder.toUtf8(), "readonly"), QStringList{"readonly"});
        // The first pass says why nothing is told, once.
        const QStringList told = first.pass();
        QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("本机未能把结果记在磁盘上（文件夹不能写入）")),
                 qPrintable(told.join(u'\n')));
        QCOMPARE(first.pass(), QStringList());
        const QStringList pressed = first.say("press 8001", "pressed");
        QVERIFY2(pressed.size() == 2 && pressed.first().contains(QStringLiteral("已经查明结果，但本机未能把结果记在磁盘上（文件夹不能写入）"))
                     && pressed.first().contains(QStringLiteral("卡号 8001")) && pressed.last() == "pressed refused",
                 qPrintable(pressed.join(u'\n')));
        QCOMPARE(first.say("effects", "effects"), QStringList{"effects 0 0"});
        QVERIFY(first.quit());
    }
    QCOMPARE(storeHolds(path), QStringList{"8001:open:SY-01"});

    int after = 0, slips = 0;
    KeptCommits::handle(Kind, {[&after](db::Database&, const KeptCommit&) { ++after; },
                               [&slips](db::Database&, const KeptCommit&) { ++slips; }});
    const auto unhandled = qScopeGuard([] { KeptCommits::handle(Kind, {}); });
    ScriptedBoxes boxes;
    QCOMPARE(KeptCommits::settleOpen(d), 0);
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY(boxes.texts().first().contains(QStringLiteral("已经完成")));
    QCOMPARE(after, 1);
    QCOMPARE(slips, 1);
    QCOMPARE(logRows(d).size(), 2);
    QCOMPARE(storeHolds(path), QStringList{"8001:in:SY-01"});
}

// A station killed as it renames its write into place leaves that write
// (card numbers and amounts in clear) beside the store: the next station
// to start removes it.
void TestKeptCommits::writeCutShortLeavesNothing()
{
    FIND_STRACE(strace);
    QFETCH(QString, engine);
    OpsVenue o(engine, {});
    const QString path = KeptCommits::store();
    const auto leftWrites = [&] {
        return QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + QStringLiteral(".writing-*")}, QDir::Files);
    };
    {
        // Its first rename is its first write's (strace's -P does not
        // know the target of a rename).
        StationProcess killed(path, o.t.info(), "vm",
                              traced(strace, {"-e", "trace=rename,renameat,renameat2", "-e",
                                              "inject=rename,renameat,renameat2:signal=KILL", "-o", "/dev/null"}));
        QVERIFY(killed.started());
        QCOMPARE(killed.say("keep 8001 7", "kept"), QStringList());
    }
    QCOMPARE(leftWrites().size(), 1);
    KeptCommits::setStore(path);
    QCOMPARE(leftWrites(), QStringList());
}

// The file an earlier version kept beside the program, shared by two tills
// started from it: each till's stations take over what its ended stations
// left there, into the store on their own computer's disk (the program's
// data folder, made where missing), and leave the other till's; one of a
// station still running is taken once it has ended. Each is told and
// logged once.
void TestKeptCommits::formerFileTakenOverByEachTill()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7, 9});
    db::Database& d = o.db();
    const db::ConnectionInfo& info = o.t.info();
    const QDir here = QFileInfo(KeptCommits::store()).dir();
    const QString program = here.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program));
    const QString former = program + QStringLiteral("/KeptCommits.json");
    const QString running = QUuid::createUuid().toString(QUuid::WithoutBraces);
    files::HeldLock stillRuns;
    QVERIFY(stillRuns.take(former + QStringLiteral(".station-%1.lock").arg(running)));
    const QString ended = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVERIFY(writeStoreFile(former, {leftEntry(d, "8001", 7, "vm", ended), leftEntry(d, "8002", 9, "VM", {}),
                                    leftEntry(d, "8003", 7, "till2", ended), leftEntry(d, "8004", 10, "vm", running)}));
    const QString vmData = here.filePath(QStringLiteral("vm-data"));
    const QString vmStore =
        QDir(vmData).filePath(QCoreApplication::applicationName() + QStringLiteral("/KeptCommits.json"));
    StationProcess vm("default", info, "vm", {"env", "XDG_DATA_HOME=" + vmData}, former);
    QVERIFY(vm.started());
    QStringList told = vm.passUntilTold(2);
    QVERIFY2(told.size() == 2 && told.filter(QStringLiteral("卡号 8001")).size() == 1
                 && told.filter(QStringLiteral("卡号 8002")).size() == 1,
             qPrintable(told.join(u'\n')));
    QCOMPARE(storeHolds(vmStore), (QStringList{"8001:in:vm", "8002:in:VM"}));
    QCOMPARE(storeHolds(former), (QStringList{"8003:open:till2", "8004:open:vm"}));

    stillRuns.release();
    told = vm.passUntilTold();
    QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("卡号 8004"))
                 && told.first().contains(QStringLiteral("没有完成")),
             qPrintable(told.join(u'\n')));
    QCOMPARE(storeHolds(former), QStringList{"8003:open:till2"});

    const QString till2Store = here.filePath(QStringLiteral("till2-data/KeptCommits.json"));
    StationProcess till2(till2Store, info, "till2", {}, former);
    QVERIFY(till2.started());
    told = till2.passUntilTold();
    QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("卡号 8003")), qPrintable(told.join(u'\n')));
    QCOMPARE(vm.pass(), QStringList());
    QCOMPARE(storeHolds(former), QStringList());
    QCOMPARE(storeHolds(till2Store), QStringList{"8003:in:till2"});

    const QStringList log = logRows(d);
    QCOMPARE(log.size(), 8);
    for (const char* card : {"8001", "8002", "8003", "8004"})
        QCOMPARE(log.filter(QStringLiteral("卡号 ") + QLatin1String(card)).size(), 2);
}

// A former file in a program folder the station may not write (read-only
// to it, its lock file left there by the earlier version): nothing is
// copied from it, since a station of another account, with a store of its
// own, would copy it again and tell it again. The file stays as it was; the
// cashier is told once in the run which of the till's commits stay there
// and why; a station of another account settles none of them either.
void TestKeptCommits::formerFileNotRewritable()
{
    if (::geteuid() != 0) SKIP_WITHOUT_NAMESPACE(QStringLiteral("a folder read-only to one station needs root here"));
    QFETCH(QString, engine);
    OpsVenue o(engine, {7, 9});
    db::Database& d = o.db();
    const QDir here = QFileInfo(KeptCommits::store()).dir();
    const QString program = here.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program));
    const QString former = program + QStringLiteral("/KeptCommits.json");
    const QString ended = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVERIFY(writeStoreFile(former, {leftEntry(d, "8001", 7, "vm", ended), leftEntry(d, "8002", 9, "vm", {}),
                                    leftEntry(d, "8003", 7, "till2", ended)}));
    QFile lock(former + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();
    const QByteArray before = contentOf(former);
    const QStringList filesBefore = QDir(program).entryList(QDir::Files | QDir::Hidden);
    const QString readOnly =
        QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"");
    const auto account = [&](const QString& data) {
        return QStringList{"env", "XDG_DATA_HOME=" + here.filePath(data), "unshare", "-m", "sh", "-c", readOnly, "sh",
                           program};
    };
    const auto storeOf = [&](const QString& data) {
        return here.filePath(data + u'/' + QCoreApplication::applicationName() + QStringLiteral("/KeptCommits.json"));
    };
    const auto toldOnce = [&](StationProcess& station) {
        const QStringList told = station.passUntilTold();
        QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("本机无法接管（文件夹不能写入）"))
                     && told.first().contains(program) && told.first().contains(QStringLiteral("卡号 8001"))
                     && told.first().contains(QStringLiteral("卡号 8002"))
                     && told.first().contains(QStringLiteral("2026-12-15 18:09:47，收银台 vm，收银员 101"))
                     && !told.first().contains(QStringLiteral("卡号 8003")),
                 qPrintable(told.join(u'\n')));
        // Its take-over goes on trying beside the passes: nothing more is told.
        for (int i = 0; i < 5; ++i) {
            QThread::msleep(100);
            QCOMPARE(station.pass(), QStringList());
        }
    };

    StationProcess vm("default", o.t.info(), "vm", account("vm-data"), former);
    QVERIFY(vm.started());
    toldOnce(vm);
    StationProcess otherAccount("default", o.t.info(), "vm", account("other-data"), former);
    QVERIFY(otherAccount.started());
    toldOnce(otherAccount);
    QVERIFY(vm.quit());
    QVERIFY(otherAccount.quit());

    QCOMPARE(contentOf(former), before);
    QCOMPARE(QDir(program).entryList(QDir::Files | QDir::Hidden), filesBefore);
    QCOMPARE(storeHolds(storeOf("vm-data")), QStringList());
    QCOMPARE(storeHolds(storeOf("other-data")), QStringList());
    QCOMPARE(logRows(d), QStringList());
}

// A program folder that holds whoever touches it (a share an outage took
// away): here the former file holds its reader until something is written
// to it. The station's passes go on at once meanwhile, settling its own;
// the take-over waits beside them, and once the file gives its content,
// what it held of the till is told and logged once. A station whose
// take-over is still held ends all the same.
void TestKeptCommits::formerFolderThatHolds()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    const QDir here = QFileInfo(KeptCommits::store()).dir();
    const QString program = here.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program));
    const QString former = program + QStringLiteral("/KeptCommits.json");
    QVERIFY(::mkfifo(QFile::encodeName(former).constData(), 0644) == 0);
    // The file's reader holds it open: a write then no longer waits for one.
    const auto heldReader = [&] {
        int fd = -1;
        const QDeadlineTimer deadline(kCashiersPatience);
        while ((fd = ::open(QFile::encodeName(former).constData(), O_WRONLY | O_NONBLOCK)) < 0 && !deadline.hasExpired())
            QThread::msleep(20);
        return fd;
    };
    const QString path = here.filePath(QStringLiteral("vm-data/KeptCommits.json"));
    {
        StationProcess vm(path, o.t.info(), "vm", {}, former);
        QVERIFY(vm.started());
        const int writer = heldReader();
        QVERIFY(writer >= 0);
        auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        QCOMPARE(vm.say("keep 8005 7", "kept"), QStringList{"kept 8005"});
        QStringList told = vm.pass();
        QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("卡号 8005"))
                     && told.first().contains(QStringLiteral("已经完成")),
                 qPrintable(told.join(u'\n')));
        QCOMPARE(vm.pass(), QStringList());

        const QByteArray content = QJsonDocument(QJsonObject{{"kept", QJsonArray{leftEntry(d, "8001", 7, "vm", {})}}}).toJson();
        QCOMPARE(::write(writer, content.constData(), size_t(content.size())), ssize_t(content.size()));
        closeWriter.dismiss();
        ::close(writer);
        told = vm.passUntilTold();
        QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("卡号 8001"))
                     && told.first().contains(QStringLiteral("已经完成")),
                 qPrintable(told.join(u'\n')));
        QCOMPARE(vm.pass(), QStringList());
        QVERIFY(vm.quit());
    }
    QCOMPARE(storeHolds(former), QStringList());
    QCOMPARE(storeHolds(path), (QStringList{"8001:in:vm", "8005:in:vm"}));
    QCOMPARE(logRows(d).filter(QStringLiteral("卡号 8001")).size(), 2);

    QVERIFY(QFile::remove(former));
    QVERIFY(::mkfifo(QFile::encodeName(former).constData(), 0644) == 0);
    StationProcess held(path, o.t.info(), "vm", {}, former);
    QVERIFY(held.started());
    const int writer = heldReader();
    QVERIFY(writer >= 0);
    const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
    QCOMPARE(held.pass(), QStringList());
    QVERIFY(held.quit());
}

// A station whose data folder turned read-only logs the "not known" it kept
// while the server was away, but cannot note so in its file; the next
// station of the till, taking it over, finds that row in the log and does
// not write it again.
void TestKeptCommits::notKnownLoggedOnce()
{
    if (::geteuid() != 0) SKIP_WITHOUT_NAMESPACE(QStringLiteral("a folder read-only to one station needs root here"));
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    const QString path = KeptCommits::store();
    const QString folder = QFileInfo(path).absolutePath();
    {
        StationProcess first(path, o.t.info(), "SY-01", {"unshare", "-m"});
        QVERIFY(first.started());
        QCOMPARE(first.say("away", "away"), QStringList{"away"});
        QCOMPARE(first.say("keep 8001 7", "kept"), QStringList{"kept 8001"});
        QCOMPARE(first.say("back", "back"), QStringList{"back"});
        QCOMPARE(first.say("readonly " + folder.toUtf8(), "readonly"), QStringList{"readonly"});
        const QStringList told = first.pass();
        QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("本机未能把结果记在磁盘上")),
                 qPrintable(told.join(u'\n')));
        QVERIFY(first.quit());
    }
    QCOMPARE(logRows(d).size(), 1);
    QCOMPARE(storeEntries(path).size(), 1);
    QCOMPARE(storeEntries(path).first()["unknownLogged"].toBool(), false);

    ScriptedBoxes boxes;
    QCOMPARE(KeptCommits::settleOpen(d), 0);
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY(boxes.texts().first().contains(QStringLiteral("已经完成")));
    const QStringList log = logRows(d);
    QVERIFY2(log.size() == 2 && log.at(0).startsWith(QStringLiteral("收银提交结果未知：充值：卡号 8001"))
                 && log.at(1).startsWith(QStringLiteral("收银提交结果已确认，已经完成：充值：卡号 8001")),
             qPrintable(log.join(u'\n')));
}

// A station whose data folder cannot be written (read-only to it alone from
// its start) cannot hold its lock beside the file, which is there, at any
// pass, nor can its take-over of the file an earlier version kept (a thread
// of its own, which tries again at each pass): it says so in its output
// once, not at every pass nor from each thread.
void TestKeptCommits::lockRefusedSaidOnce()
{
    if (::geteuid() != 0) SKIP_WITHOUT_NAMESPACE(QStringLiteral("a folder read-only to one station needs root here"));
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    const QString path = KeptCommits::store();
    KeptCommits::setStore({});
    const QString ended = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVERIFY(writeStoreFile(path, {leftEntry(o.db(), "8001", 7, "SY-01", ended)}));
    // The program's folder, beside the data folder: writable.
    const QString program = QFileInfo(path).absolutePath() + QStringLiteral("-program");
    QVERIFY(QDir().mkpath(program));
    const QString former = program + QStringLiteral("/KeptCommits.json");
    QVERIFY(writeStoreFile(former, {leftEntry(o.db(), "8002", 7, "SY-01", ended)}));
    const QString readOnly =
        QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"");
    StationProcess station(path, o.t.info(), "SY-01",
                           {"unshare", "-m", "sh", "-c", readOnly, "sh", QFileInfo(path).absolutePath()}, former);
    QVERIFY(station.started());
    // Passes until the take-over has said why it cannot move the former
    // file's: it has tried by then, and its refused lock is said if ever.
    QStringList said;
    const QDeadlineTimer deadline(kCashiersPatience);
    do {
        station.pass();
        said = station.say("warnings", "warnings ");
    } while (said.filter(QStringLiteral("are not taken over yet")).isEmpty() && !deadline.hasExpired());
    for (int i = 0; i < 4; ++i) station.pass();
    said = station.say("warnings", "warnings ");
    QCOMPARE(said.filter(QStringLiteral("are not taken over yet")).size(), 1);
    const QStringList refused = said.filter(QStringLiteral("could not hold its lock beside"));
    QVERIFY2(refused.size() == 1 && refused.first().contains(path), qPrintable(said.join(u'\n')));
    QVERIFY(station.quit());
    QCOMPARE(storeHolds(path), QStringList{"8001:open:SY-01"});
    QCOMPARE(storeHolds(former), QStringList{"8002:open:SY-01"});
}

// A press on the subject of a kept commit looks that one up first: its wait
// window names it, not the press that waits.
void TestKeptCommits::pressNamesTheEarlierInItsWait()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 7), QStringLiteral("贵宾卡充值"));
    const KeptCommit kept = KeptCommits::all().first();
    struct Shown : CommitWaitWindow {
        QStringList texts;
        void started(std::chrono::milliseconds limit, const QString& earlier) override
        {
            CommitWaitWindow::started(limit, earlier);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible())
                    texts << dialog->labelText();
        }
    } wait;
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    QVERIFY(KeptCommits::mayRun(d, topUp("8001", "200"), QStringLiteral("贵宾卡充值")));
    QCOMPARE(wait.texts.size(), 1);
    QVERIFY2(wait.texts.first().startsWith(QStringLiteral("正在查明上次无法确认的操作是否已经完成"))
                 && wait.texts.first().contains(kept.describe())
                 && !wait.texts.first().contains(QStringLiteral("金额 200.00")),
             qPrintable(wait.texts.first()));
    VERIFY_BOXES(boxes);
}

void TestKeptCommits::changedReasonToldAgain_data()
{
    QTest::addColumn<bool>("keyed");
    QTest::newRow("its key written") << true;
    QTest::newRow("no key (a login that may not write them)") << false;
}

// A kept commit the station cannot tell for one reason, then for another:
// the server that was sent it lost, its standby answering, then promoted.
// Each reason is told once, the new one with its own instruction: the key's
// record to look for where it wrote one, else whether the row of the mark's
// ID (which may be a later operation's there) holds this operation.
void TestKeptCommits::changedReasonToldAgain()
{
    QFETCH(bool, keyed);
    if (!TestDb::hasPostgres()) QSKIP("runs in the PostgreSQL pass (CASHIER_TEST_PG)");
    if (const QString why = owncluster::unavailable(); !why.isEmpty()) SKIP_WITHOUT_OWN_SERVER(why);
    StandbyServer servers;
    const QString failed = servers.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString key = commitkeys::newKey();
    {
        const auto primary = db::Database::open(servers.primary());
        makeOps(*primary);
        TestVenue venue(*primary);
        UnansweredCommit commit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7), primary->session()};
        // Its COMMIT lost with the primary: the key is nowhere.
        if (keyed) commit.key = key;
        QVERIFY(commit.session.known());
        (void)KeptCommits::keep(*primary, topUp("8001", "100"), CommitOutcomeUnknown(QStringLiteral("充值"), commit),
                                QStringLiteral("贵宾卡充值"));
        const auto standby = db::Database::open(servers.standby());
        QVERIFY(StandbyServer::caughtUp(*primary, *standby));
    }
    QCOMPARE(servers.primaryServer().halt(), QString());
    const auto answering = db::Database::open(servers.standby());
    ScriptedBoxes boxes;
    // Two passes: what the first tells, the second tells nothing more.
    const auto passes = [&] {
        boxes.clear();
        KeptCommits::settleOpen(*answering);
        const QStringList told = boxes.texts();
        boxes.clear();
        KeptCommits::settleOpen(*answering);
        return told + boxes.texts();
    };
    const QString check = QStringLiteral("并核对其中的卡号 8001、金额和时间是否就是上面这次充值");
    const QString keyCheck = QStringLiteral("请主管在数据库中查找%1：有这条记录即已经完成").arg(commitkeys::keyText(key));
    QStringList told = passes();
    QCOMPARE(KeptCommits::all().first().cannotTell, CannotTellWhy::Standby);
    QVERIFY2(told.size() == 1 && told.first().contains(CannotTellText(CannotTellWhy::Standby))
                 && !told.first().contains(check) && told.first().contains(keyCheck) == keyed,
             qPrintable(told.join(u'\n')));
    QCOMPARE(servers.standbyServer().promote(), QString());
    told = passes();
    QCOMPARE(KeptCommits::all().first().cannotTell, CannotTellWhy::ServerSwitched);
    QVERIFY2(told.size() == 1 && told.first().contains(CannotTellText(CannotTellWhy::ServerSwitched))
                 && told.first().contains(check) != keyed && told.first().contains(keyCheck) == keyed,
             qPrintable(told.join(u'\n')));
    QVERIFY(KeptCommits::isOpen(Kind, "8001"));
    VERIFY_BOXES(boxes);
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
    (void)KeptCommits::keep(d, request, unknownWith(d, 7), QStringLiteral("贵宾卡充值"));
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

// A top-up that went in (its row is there) whose key is not found: removed
// by hand, or a table of keys restored from an older dump. Never told "not
// done": the station cannot tell, and asks a person to check that the row
// is this top-up's (it may be another's under the same ID).
void TestKeptCommits::keyGoneItsRecordThere()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    const QString key = commitkeys::newKey();
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 7, {}, key), QStringLiteral("贵宾卡充值"));

    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 1);
    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 1);
    const KeptCommit kept = KeptCommits::all().first();
    QCOMPARE(kept.cannotTell, CannotTellWhy::KeyMissing);
    QCOMPARE(boxes.texts(), QStringList{KeptCannotTellText(kept)});
    QVERIFY2(boxes.texts().first().contains(
                 QStringLiteral("请主管在数据库中查找表 Ops 中 ID = 7 的记录，并核对其中的卡号 8001、金额和时间是否就是上面这次充值")),
             qPrintable(boxes.texts().first()));
    const QStringList log = logRows(d);
    QVERIFY2(log.size() == 2 && log.at(1).contains(QStringLiteral("待主管核实，查找表 Ops 中 ID = 7 的记录：充值：卡号 8001")),
             qPrintable(log.join(u'\n')));

    // The station started afresh reads the reason back from its file: it is
    // neither told nor logged again.
    KeptCommits::reload();
    QCOMPARE(KeptCommits::all().first().cannotTell, CannotTellWhy::KeyMissing);
    QCOMPARE(KeptCommits::all().first().cannotTellsTold, 1u << int(CannotTellWhy::KeyMissing));
    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 1);
    QCOMPARE(boxes.texts(), QStringList{KeptCannotTellText(kept)});
    QCOMPARE(logRows(d), log);
    VERIFY_BOXES(boxes);
}

// The key of a kept top-up changed in the station's file (upper-cased by
// hand): the top-up stays kept, its key is never taken for its key; it is
// looked up by its own record, and the cashier and the log are told once.
void TestKeptCommits::keyChangedInTheFile()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    const QString key = commitkeys::newKey();
    d.exec(QStringLiteral("INSERT INTO Commit_Keys (CommitKey, MadeAt) VALUES (?, ?)"), {key, wsclock::nowText()});
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 7, {}, key), QStringLiteral("贵宾卡充值"));
    QByteArray file = contentOf(KeptCommits::store());
    QVERIFY(file.contains(key.toLatin1()));
    file.replace(key.toLatin1(), key.toUpper().toLatin1());
    QVERIFY(writeStoreFile(KeptCommits::store(), QJsonDocument::fromJson(file).object().value("kept").toArray()));

    // A station started afresh.
    KeptCommits::reload();
    QVERIFY(KeptCommits::isOpen(Kind, "8001"));
    const KeptCommit read = KeptCommits::all().first();
    QVERIFY(read.commit.key.isEmpty());
    QCOMPARE(read.unreadKey, key.toUpper());

    // Told once; found in by its row.
    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 0);
    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 0);
    QCOMPARE(boxes.texts(), (QStringList{KeptUnreadKeyText(read), KeptFoundInText(read)}));
    QVERIFY(boxes.texts().first().contains(key.toUpper()));
    QCOMPARE(logRows(d).filter(QStringLiteral("无法读取（'%1'）").arg(key.toUpper())).size(), 1);
    VERIFY_BOXES(boxes);
}

// The log's rows that ask a supervisor to check a keyed operation name its
// key's record: its "not known" where the station could not tell at once,
// and the row of a reason found later (a session behind a pooler cannot be
// named: PostgreSQL only). Where its table of keys was not there at its
// look-up, the box and the row name its own record alone.
void TestKeptCommits::supervisorsRowsNameTheKey()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    const QString key = commitkeys::newKey();
    CommitOutcomeUnknown toldAtOnce = unknownWith(d, 7, {}, key);
    toldAtOnce.setCannotTell(CannotTellWhy::NotNamed);
    (void)KeptCommits::keep(d, topUp("8001", "100"), toldAtOnce, QStringLiteral("贵宾卡充值"));
    const QString record = QStringLiteral("待主管核实，查找%1（本身的记录：表 Ops 中 ID = 7 的记录）：充值：卡号 8001")
                               .arg(commitkeys::keyText(key));
    QStringList log = logRows(d);
    QVERIFY2(log.size() == 1 && log.first().contains(record), qPrintable(log.join(u'\n')));

    KeptCommits::clear();
    d.exec(QStringLiteral("DELETE FROM Error_Log"));
    toldAtOnce.setKeysGone(true);
    const QString told = KeptCommits::keep(d, topUp("8001", "100"), toldAtOnce, QStringLiteral("贵宾卡充值"));
    log = logRows(d);
    QVERIFY2(!told.contains(key) && told.contains(QStringLiteral("请主管在数据库中查找表 Ops 中 ID = 7 的记录"))
                 && told.contains(QStringLiteral("已经没有表 Commit_Keys")),
             qPrintable(told));
    QVERIFY2(log.size() == 1 && !log.first().contains(key)
                 && log.first().contains(QStringLiteral("待主管核实，查找表 Ops 中 ID = 7 的记录：充值：卡号 8001")),
             qPrintable(log.join(u'\n')));
    if (engine != QLatin1String("pg")) return;

    KeptCommits::clear();
    d.exec(QStringLiteral("DELETE FROM Error_Log"));
    const QString another = commitkeys::newKey();
    const CommitOutcomeUnknown unnamed(
        QStringLiteral("充值"), UnansweredCommit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7),
                                                db::SessionIdentity{0, {}, d.session().server}, another});
    (void)KeptCommits::keep(d, topUp("8001", "100"), unnamed, QStringLiteral("贵宾卡充值"));
    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 1);
    QCOMPARE(KeptCommits::all().first().cannotTell, CannotTellWhy::NotNamed);
    log = logRows(d);
    QVERIFY2(log.size() == 2 && log.at(1).startsWith(QStringLiteral("收银提交结果本机无法自动查明"))
                 && log.at(1).contains(QString(record).replace(key, another)),
             qPrintable(log.join(u'\n')));
    QCOMPARE(boxes.texts().size(), 1);
}

// An operation the station cannot tell, kept while the server was away: a
// press on its subject is the first to find why, and the pass then logs its
// "not known". The error log asks a supervisor to check it in one row.
void TestKeptCommits::oneSupervisorsRowPerOperation()
{
    QFETCH(QString, engine);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    // Its row is there, its key is not: the station cannot tell.
    const QString key = commitkeys::newKey();
    o.t.databaseGoes();
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknownWith(d, 7, {}, key), QStringLiteral("贵宾卡充值"));
    o.t.databaseReturns();
    QVERIFY(logRows(d).isEmpty());

    boxes.answer(box::vbOK);
    QVERIFY(!KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    const KeptCommit kept = KeptCommits::all().first();
    QCOMPARE(kept.cannotTell, CannotTellWhy::KeyMissing);
    QCOMPARE(boxes.texts(), QStringList{KeptCannotTellText(kept)});
    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 1);
    QCOMPARE(asACashier([&] { return KeptCommits::settleOpen(d); }), 1);
    const QStringList log = logRows(d);
    QVERIFY2(log.size() == 1 && log.first().contains(QStringLiteral("待主管核实，查找表 Ops 中 ID = 7 的记录：充值：卡号 8001")),
             qPrintable(log.join(u'\n')));
    QCOMPARE(boxes.texts().size(), 1);
    VERIFY_BOXES(boxes);
}

namespace {
// What becomes of the table of keys in keysTableGone.
enum class KeysTable {
    Dropped,
    Renamed,
    // Dropped while the station runs; its next start makes it again, empty.
    MadeAgain,
    // Dropped once the station had told the top-up's key missing.
    DroppedAfterKeyMissing,
    // There, but the look-up refused once the key was told missing.
    RefusedAfterKeyMissing,
};
} // namespace

void TestKeptCommits::keysTableGone_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("table");
    // The session and server that were sent the COMMIT are known: the own
    // record found there tells it went in.
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("foundIn");
    for (const QString& e : TestDb::engines()) {
        // A SQLite file has no session to name.
        for (const bool named : {true, false}) {
            if (!named && e != QLatin1String("pg")) continue;
            const auto row = [&](const char* name, KeysTable table, bool foundIn) {
                const QByteArray tag = QByteArray(name) + (named ? "" : ", its session not known");
                TestDb::newRow(e, tag.constData()) << int(table) << named << foundIn;
            };
            row("dropped", KeysTable::Dropped, named);
            row("renamed", KeysTable::Renamed, named);
            row("dropped, then made again empty", KeysTable::MadeAgain, named);
            row("told its key missing, then dropped", KeysTable::DroppedAfterKeyMissing, false);
            row("told its key missing, then its look-up refused", KeysTable::RefusedAfterKeyMissing, false);
        }
    }
}

// A top-up that went in, kept with its key, its own record in the books;
// then the table of keys is gone. Its key proves nothing either way: the
// station goes by the top-up's own record, finds it in where that record
// tells (its server and session known), and otherwise sends the supervisor
// to that record. Never "not done", no word sends anyone to the key, and
// each reason is told and logged once: one already told its key missing is
// told nothing more, its table gone or its look-up refused.
void TestKeptCommits::keysTableGone()
{
    QFETCH(QString, engine);
    QFETCH(int, table);
    QFETCH(bool, named);
    QFETCH(bool, foundIn);
    OpsVenue o(engine, {7});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    KeptCommits::setSupervisor([](const QString&) { return QStringLiteral("901"); });
    const auto noSupervisor = qScopeGuard([] { KeptCommits::setSupervisor({}); });
    const QString key = commitkeys::newKey();
    const bool keyMissingFirst =
        KeysTable(table) == KeysTable::DroppedAfterKeyMissing || KeysTable(table) == KeysTable::RefusedAfterKeyMissing;
    if (!keyMissingFirst)
        d.exec(QStringLiteral("INSERT INTO Commit_Keys (CommitKey, MadeAt) VALUES (?, ?)"), {key, wsclock::nowText()});
    const CommitOutcomeUnknown unknown =
        named ? unknownWith(d, 7, {}, key)
              : CommitOutcomeUnknown(QStringLiteral("充值"),
                                     UnansweredCommit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7),
                                                      db::SessionIdentity{}, key});
    (void)KeptCommits::keep(d, topUp("8001", "100"), unknown, QStringLiteral("贵宾卡充值"));
    const auto pass = [&] { return asACashier([&] { return KeptCommits::settleOpen(d); }); };
    if (keyMissingFirst) {
        QCOMPARE(pass(), 1);
        QCOMPARE(KeptCommits::all().first().cannotTell, CannotTellWhy::KeyMissing);
    }

    std::optional<KeysRefused> refused;
    if (KeysTable(table) == KeysTable::RefusedAfterKeyMissing)
        refused.emplace(d);
    else
        d.exec(KeysTable(table) == KeysTable::Renamed ? QStringLiteral("ALTER TABLE Commit_Keys RENAME TO Commit_Keys_Old")
                                                      : QStringLiteral("DROP TABLE Commit_Keys"));
    pass();
    pass();
    if (KeysTable(table) == KeysTable::MadeAgain) {
        // The next start: its upgrade makes the table again, and the
        // station reads what it kept from its file.
        d.exec(commitkeys::createTableSql(d.dialect()));
        d.exec(commitkeys::createIndexSql());
        KeptCommits::reload();
        pass();
        pass();
    }
    QCOMPARE(KeptCommits::isOpen(Kind, "8001"), !foundIn);
    // A press on the card: one still open is offered to the supervisor, who
    // has checked (是) and leaves it (取消); one found in is asked about (否).
    if (foundIn)
        boxes.answer(box::vbNo);
    else
        boxes.answer(box::vbYes).answer(box::vbCancel);
    QVERIFY(!KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    VERIFY_BOXES(boxes);

    const QStringList told = boxes.texts();
    const QStringList log = logRows(d);
    QStringList wrong;
    for (const QString& t : told + log) {
        if (t.contains(key)) wrong << QStringLiteral("names the key: ") + t;
        if (t.contains(QStringLiteral("充值没有完成")) || t.contains(QStringLiteral("，没有完成：")))
            wrong << QStringLiteral("not done: ") + t;
    }
    for (const QString& t : told)
        if (t.contains(QStringLiteral("主管")) && !t.contains(QStringLiteral("表 Ops 中 ID = 7 的记录")))
            wrong << QStringLiteral("asks without its own record: ") + t;
    const QStringList rows = log.filter(QStringLiteral("待主管核实"));
    QStringList notices;
    for (const box::Request& r : boxes.shown())
        if (r.kind == box::Request::Notice && r.text.startsWith(QStringLiteral("本机无法自动查明"))) notices << r.text;
    if (QSet<QString>(rows.cbegin(), rows.cend()).size() != rows.size()) wrong << QStringLiteral("a reason logged twice");
    if (QSet<QString>(notices.cbegin(), notices.cend()).size() != notices.size())
        wrong << QStringLiteral("a reason told twice");
    // Told its key missing, it is told nothing more.
    if (keyMissingFirst && (rows.size() != 1 || notices.size() != 1))
        wrong << QStringLiteral("told again after its key missing");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n') + QStringLiteral("\n-- told:\n") + told.join(u'\n')
                                         + QStringLiteral("\n-- logged:\n") + log.join(u'\n')));
}

// A top-up the station cannot tell for one reason, then another, then the
// first again (its key's look-up refused, then the table of keys gone, then
// refused again): each reason is told and logged once, never again as the
// answers come back to it. A session that cannot be named is PostgreSQL's.
void TestKeptCommits::reasonsThatAlternateLoggedOnceEach()
{
    if (!TestDb::hasPostgres()) QSKIP("runs in the PostgreSQL pass (CASHIER_TEST_PG)");
    OpsVenue o(QStringLiteral("pg"), {7});
    db::Database& d = o.db();
    ScriptedBoxes boxes;
    const QString key = commitkeys::newKey();
    (void)KeptCommits::keep(d, topUp("8001", "100"),
                            CommitOutcomeUnknown(QStringLiteral("充值"),
                                                 UnansweredCommit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), 7),
                                                                  db::SessionIdentity{}, key}),
                            QStringLiteral("贵宾卡充值"));
    const auto pass = [&] { return asACashier([&] { return KeptCommits::settleOpen(d); }); };
    const auto refusedPass = [&] {
        const KeysRefused refused(d);
        QCOMPARE(pass(), 1);
        QVERIFY(!KeptCommits::all().first().keysGone);
    };
    refusedPass();
    d.exec(QStringLiteral("ALTER TABLE Commit_Keys RENAME TO Commit_Keys_Old"));
    QCOMPARE(pass(), 1);
    QVERIFY(KeptCommits::all().first().keysGone);
    d.exec(QStringLiteral("ALTER TABLE Commit_Keys_Old RENAME TO Commit_Keys"));
    refusedPass();
    refusedPass();

    const QStringList rows = logRows(d).filter(QStringLiteral("待主管核实"));
    QVERIFY2(rows.size() == 2, qPrintable(rows.join(u'\n')));
    QCOMPARE(boxes.texts().size(), 2);
    VERIFY_BOXES(boxes);
}

namespace {
// What became of a kept top-up's key, and then of its own record, in
// ownRecordWrittenAgain.
enum class Keys { NoneWritten, TableDropped, DroppedThenMadeAgain };
enum class Record { StampedAgain, Deleted, Kept };
} // namespace

void TestKeptCommits::ownRecordWrittenAgain_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("record");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "no key written, its stamp written again") << int(Keys::NoneWritten) << int(Record::StampedAgain);
        TestDb::newRow(e, "no key written, its row deleted") << int(Keys::NoneWritten) << int(Record::Deleted);
        TestDb::newRow(e, "its keys' table dropped, its stamp written again")
            << int(Keys::TableDropped) << int(Record::StampedAgain);
        TestDb::newRow(e, "its keys' table dropped, its row deleted") << int(Keys::TableDropped) << int(Record::Deleted);
        TestDb::newRow(e, "its keys' table dropped and made again, its row deleted")
            << int(Keys::DroppedThenMadeAgain) << int(Record::Deleted);
        TestDb::newRow(e, "its keys' table dropped, its stamp still there") << int(Keys::TableDropped) << int(Record::Kept);
    }
}

// An operation that went in, looked up by its own record: a stamp on a row
// that later work writes again (a technician's tip row, stamped by his next
// tip) or deletes (a checkout takes the working rows). The stamp found, it
// is done; gone, its absence proves nothing: never "not done", the station
// cannot tell, and the supervisor is sent to that record and on to the
// subject's books, told why its absence proves nothing. Alike where no key
// was written (a login that may not write them) and where the table of keys
// went, even once it is made again (empty: the key went with it).
void TestKeptCommits::ownRecordWrittenAgain()
{
    QFETCH(QString, engine);
    QFETCH(int, keys);
    QFETCH(int, record);
    TestDb t(engine);
    TestVenue v(t.db());
    db::Database& d = t.db();
    d.exec(QStringLiteral("CREATE TABLE Stamps (ID INTEGER PRIMARY KEY, Mark VARCHAR(36))"));
    const QString stamp = QUuid::createUuid().toString(QUuid::WithoutBraces);
    d.exec(QStringLiteral("INSERT INTO Stamps (ID, Mark) VALUES (7, ?)"), {stamp});
    QString key;
    if (Keys(keys) != Keys::NoneWritten) {
        key = commitkeys::newKey();
        d.exec(QStringLiteral("INSERT INTO Commit_Keys (CommitKey, MadeAt) VALUES (?, ?)"), {key, wsclock::nowText()});
    }
    const db::SessionIdentity ended{1, QStringLiteral("2001-02-03 04:05:06.000007"), d.session().server};
    const CommitMark mark = CommitMark::rewritableRow(QStringLiteral("Stamps"), QStringLiteral("Mark"), stamp);
    (void)KeptCommits::keep(d, topUp("8001", "100"),
                            CommitOutcomeUnknown(QStringLiteral("充值"), UnansweredCommit{mark, ended, key}),
                            QStringLiteral("贵宾卡充值"));
    ScriptedBoxes boxes;
    KeptCommits::setSupervisor([](const QString&) { return QStringLiteral("901"); });
    const auto noSupervisor = qScopeGuard([] { KeptCommits::setSupervisor({}); });
    const auto pass = [&] { return asACashier([&] { return KeptCommits::settleOpen(d); }); };

    if (Keys(keys) != Keys::NoneWritten) d.exec(QStringLiteral("DROP TABLE Commit_Keys"));
    if (Record(record) == Record::StampedAgain)
        d.exec(QStringLiteral("UPDATE Stamps SET Mark = ? WHERE ID = 7"), {QUuid::createUuid().toString(QUuid::WithoutBraces)});
    if (Record(record) == Record::Deleted) d.exec(QStringLiteral("DELETE FROM Stamps"));
    pass();
    if (Keys(keys) == Keys::DroppedThenMadeAgain) {
        // The next start: its upgrade makes the table again, empty, and the
        // station reads what it kept from its file.
        d.exec(commitkeys::createTableSql(d.dialect()));
        d.exec(commitkeys::createIndexSql());
        KeptCommits::reload();
        pass();
    }
    pass();
    if (Record(record) == Record::Kept) {
        QVERIFY(!KeptCommits::isOpen(Kind, "8001"));
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.texts().first().contains(QStringLiteral("已经完成")), qPrintable(boxes.texts().first()));
        VERIFY_BOXES(boxes);
        return;
    }
    QVERIFY(KeptCommits::isOpen(Kind, "8001"));
    const KeptCommit kept = KeptCommits::all().first();
    QCOMPARE(kept.cannotTell, CannotTellWhy::RecordRewritable);

    // A press on the card: the supervisor has checked (是) and leaves it (取消).
    boxes.answer(box::vbYes).answer(box::vbCancel);
    QVERIFY(!KeptCommits::mayRun(d, topUp("8001", "100"), QStringLiteral("贵宾卡充值")));
    VERIFY_BOXES(boxes);
    const QStringList told = boxes.texts();
    const QStringList log = logRows(d);
    QStringList wrong;
    for (const QString& text : told + log) {
        if (!key.isEmpty() && text.contains(key)) wrong << QStringLiteral("names the key: ") + text;
        if (text.contains(QStringLiteral("充值没有完成")) || text.contains(QStringLiteral("，没有完成："))
            || text.contains(QStringLiteral("的记录：有这条记录即已经完成，没有即没有完成")))
            wrong << QStringLiteral("not done: ") + text;
    }
    // Told once by the pass, then asked at the press: each names the record
    // and says why its absence proves nothing.
    const QString ownRecord = MarkText(mark);
    if (told.size() != 3) wrong << QStringLiteral("told %1 times").arg(told.size());
    for (const QString& text : told.mid(0, 2))
        if (!text.contains(ownRecord) || !text.contains(CannotTellText(CannotTellWhy::RecordRewritable))
            || !text.contains(QStringLiteral("没有这条记录不能说明没有完成：请再核对卡号 8001的账目")))
            wrong << QStringLiteral("without its record, or why its absence tells nothing: ") + text;
    if (!told.value(2).contains(ownRecord) || !told.value(2).contains(QStringLiteral("“否”：没有完成（没有这条记录，账目中也没有这次）")))
        wrong << QStringLiteral("the supervisor's answers: ") + told.value(2);
    if (log.filter(QStringLiteral("待主管核实，查找") + ownRecord).isEmpty())
        wrong << QStringLiteral("no row for the supervisor naming its record");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n') + QStringLiteral("\n-- told:\n") + told.join(u'\n')
                                         + QStringLiteral("\n-- logged:\n") + log.join(u'\n')));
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
