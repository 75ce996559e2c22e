// The station's memory of operations told "not known": what its file gives
// back, and what a press meets once the outcome is known. The look-up itself
// runs on either engine (a SQLite file has no session to wait for), so these
// run on both; the losses that make a commit not known are in each
// operation's own table on PostgreSQL.
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
#include "core/CommitOutcome.h"
#include "core/KeptCommits.h"
#include "core/LoginState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Kind = QStringLiteral("card.topup");

CommitParticulars topUp(const QString& card, const QString& amount)
{
    return {Kind, QStringLiteral("充值"), card, QStringLiteral("卡号 ") + card, Money::parse(amount), {}};
}

// A commit not known of an operation whose row `id` of Ops shows it done.
// A commit sent to a session long ended: a process ID no server session
// has, so that a mark not there counts as not in.
CommitOutcomeUnknown unknownWith(qint64 id)
{
    const db::SessionIdentity ended{1, QStringLiteral("2001-02-03 04:05:06.000007")};
    return CommitOutcomeUnknown(QStringLiteral("充值"),
                                UnansweredCommit{CommitMark::row(QStringLiteral("Ops"), QStringLiteral("ID"), id), ended});
}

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
    // As the station writes its file, with the mark as given.
    QJsonArray values;
    for (int i = 0; i < params; ++i) values.append(QJsonObject{{"t", "int"}, {"v", QString::number(i + 1)}});
    const QJsonObject kept{{"id", "k1"},          {"kind", Kind},          {"operation", "充值"},
                           {"subject", "8001"},   {"amount", "100.0000"},  {"table", table},
                           {"condition", condition}, {"params", values},   {"state", "open"}};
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
    KeptCommits::keep(d, topUp("8001", "100"), unknownWith(7), QStringLiteral("贵宾卡充值"));
    KeptCommits::keep(d, topUp("8002", "50"), unknownWith(8), QStringLiteral("贵宾卡充值"));
    QVERIFY(KeptCommits::isOpen(Kind, "8001"));
    const KeptCommit in = KeptCommits::all().at(0), notIn = KeptCommits::all().at(1);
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
    // press, and then asks nothing.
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
                 && log.at(3).contains("8002") && log.at(3).contains("SY-01"),
             qPrintable(log.join('\n')));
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
    KeptCommits::keep(d, topUp("8002", "50"), unknownWith(8), QStringLiteral("贵宾卡充值"));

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

QTEST_MAIN(TestKeptCommits)
#include "tst_keptcommits.moc"
