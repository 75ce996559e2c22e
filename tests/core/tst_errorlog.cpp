/*
 * Checks that a trace given to WriteErrorLog reaches the Error_Log table with the right text,
 * writer and time, and that a trace which cannot be written leaves its caller's work alone. A last
 * test checks the row SendRoomVoice queues for a room's controller. The functions under test take
 * no connection as an argument, so a test calls share() on its TestDb before it expects them to
 * write. The writer's name comes from the globals set in init(). Tables come from a TestVenue, or
 * are created by hand where a test needs its own shape or none at all.
 */
#include "TestDb.h"
#include "TestVenue.h"
#include "core/ErrorLog.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Dialect.h"

#include <QTest>

using db::ColumnType;

class TestErrorLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and again for each engine row, so a test cannot
    // inherit another's till or user.
    void init()
    {
        // WriteErrorLog gets only the text, so these two globals supply the CmName: till, hyphen,
        // user code, expected below as SY-01-101.
        PCName = QStringLiteral("SY-01");
        CurUserCode = TestVenue::CashierCode;
    }
    void writesTrace_data() { ENGINE_DATA(); }
    void writesTrace();
    void cutWhenTooLong_data() { ENGINE_DATA(); }
    void cutWhenTooLong();
    void neverFailsItsCaller_data() { ENGINE_DATA(); }
    void neverFailsItsCaller();
    void roomVoice_data() { ENGINE_DATA(); }
    void roomVoice();
};

void TestErrorLog::writesTrace()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    // The text is itself SQL with quotes in it, and has to be stored unchanged.
    const QString text = QStringLiteral("update Center_Orders set OrderId=5 where ID=1 Or ID='2'");
    const QString before = QueryServerTime();
    WriteErrorLog(text);
    const QString after = QueryServerTime();
    const db::RecordSet rs = t.db().query("SELECT TextData, CmName, ModiTime FROM Error_Log");
    QCOMPARE(rs.size(), 1);
    QCOMPARE(rs.first().text("TextData"), QStringLiteral("收银") + text);
    QCOMPARE(rs.first().text("CmName"), QStringLiteral("SY-01-101"));
    // The server's time of the writing.
    const QString at = rs.first().text("ModiTime").left(19);
    // The times are compared as text, which works while they share a year-first layout. Cutting to
    // 19 characters drops anything after the seconds, and the bounds are inclusive because all
    // three readings may fall in one second.
    QVERIFY2(before <= at && at <= after, qPrintable(before + " / " + at + " / " + after));
}

void TestErrorLog::cutWhenTooLong()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    // No TestVenue here: it would bring its own Error_Log, and this test needs one with a length
    // limit.
    db::Database& d = t.db();
    const db::Dialect& x = d.dialect();
    // A venue whose log keeps at most 500 characters.
    d.exec(QStringLiteral("CREATE TABLE Error_Log (ID %1, TextData %2 CHECK (length(TextData) <= 500), CmName %3, ModiTime %4)")
               .arg(x.columnType(ColumnType::Identity), x.columnType(ColumnType::Text), x.columnType(ColumnType::VarChar, 100),
                    x.columnType(ColumnType::DateTime)));
    // 600 characters, 602 with the two of the prefix, so the CHECK refuses the full text. The row
    // expected below has 2 + 480 = 482. The second half uses another character, so a cut at the
    // wrong place or end would show.
    const QString text = QString(300, u'甲') + QString(300, u'乙');
    WriteErrorLog(text);
    WriteErrorLog(QStringLiteral("short"));
    const db::RecordSet rs = d.query("SELECT TextData FROM Error_Log ORDER BY ID");
    QCOMPARE(rs.size(), 2);
    QCOMPARE(rs.at(0).text("TextData"), QStringLiteral("收银") + text.left(480));
    QCOMPARE(rs.at(1).text("TextData"), QStringLiteral("收银short"));

    // Each row is found again by the text given, cut or not, in the name it
    // was written in only.
    const struct {
        QString text, till, user;
        bool held;
    } looks[] = {
        {text, "SY-01", TestVenue::CashierCode, true},
        {QStringLiteral("short"), "SY-01", TestVenue::CashierCode, true},
        {text, "SY-02", TestVenue::CashierCode, false},
        {QStringLiteral("short"), "SY-01", TestVenue::SupervisorCode, false},
        {QStringLiteral("shor"), "SY-01", TestVenue::CashierCode, false},
    };
    // An empty optional equals neither true nor false, so a look that could not be answered fails
    // the row. The last row shows that the beginning of a stored text does not count as that text.
    for (const auto& l : looks)
        QVERIFY2(ErrorLogHolds(d, l.text, l.till, l.user) == std::optional<bool>(l.held),
                 qPrintable(l.text.left(8) + u' ' + l.till + u'-' + l.user));
}

void TestErrorLog::neverFailsItsCaller()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    // No connection at all.
    WriteErrorLog(QStringLiteral("no connection"));

    t.share();
    db::Database& d = t.db();
    d.exec("CREATE TABLE Work (ID INTEGER)");
    // No Error_Log table, inside the caller's transaction: the caller's work
    // goes on and commits.
    d.begin();
    d.exec("INSERT INTO Work (ID) VALUES (1)");
    WriteErrorLog(QStringLiteral("lost"));
    // PostgreSQL refuses further statements in a transaction after one has failed, unless it goes
    // back to a savepoint. This insert and the count of 2 show that the lost trace did not leave
    // the transaction in that state.
    d.exec("INSERT INTO Work (ID) VALUES (2)");
    d.commit();
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Work").toInt(), 2);

    // With the table, a trace written inside a transaction that rolls back goes with it.
    TestVenue v(d);
    d.begin();
    WriteErrorLog(QStringLiteral("inside"));
    // The count of 1 shows that the trace was really written, so the 0 after the rollback is the
    // rollback's doing.
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Error_Log").toInt(), 1);
    d.rollback();
    QCOMPARE(d.scalar("SELECT COUNT(*) FROM Error_Log").toInt(), 0);
}

void TestErrorLog::roomVoice()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    t.share();
    TestVenue v(t.db());
    db::Database& d = t.db();
    const db::Dialect& x = d.dialect();
    // As the upgrade creates it, with the display column the controller installation adds.
    d.exec(QStringLiteral("CREATE TABLE Control_PlayVoice (ID %1, PlayType %2, ComputerName %2, MachineNo %3, HouseCode %4, "
                          "PlayList %3, ShowList %5, PlayTimes %6, SendTime %7, Already_PlayTimes %6, RecvStr %3, RecvTime %7)")
               .arg(x.columnType(ColumnType::Identity), x.columnType(ColumnType::VarChar, 50), x.columnType(ColumnType::VarChar, 100),
                    x.columnType(ColumnType::VarChar, 300), x.columnType(ColumnType::Text), x.columnType(ColumnType::Int),
                    x.columnType(ColumnType::DateTime)));
    // The leading zero matters: code 07 is expected as MachineNo 7.
    d.exec("UPDATE Houses SET ComputerName = 'FQ-2', ControlerCode = '07' WHERE HouseCode = ?", {TestVenue::Room});
    d.exec("UPDATE Houses SET ComputerName = 'FQ-2', ControlerCode = NULL WHERE HouseCode = ?", {TestVenue::OtherRoom});
    d.exec("INSERT INTO Houses (HouseCode, HouseType, ComputerName, ControlerCode) VALUES ('103', '01', '', '3')");

    // Four calls, one row expected. The second room has no controller code, the third has an empty
    // computer name, and 999 is not among the rooms set up here; these calls must add nothing and
    // raise nothing.
    SendRoomVoice(TestVenue::Room, QStringLiteral("消费额：128"), QStringLiteral("46"));
    SendRoomVoice(TestVenue::OtherRoom, QStringLiteral("x"), QStringLiteral("46"));
    SendRoomVoice(QStringLiteral("103"), QStringLiteral("x"), QStringLiteral("46"));
    SendRoomVoice(QStringLiteral("999"), QStringLiteral("x"), QStringLiteral("46"));

    const db::RecordSet rs = d.query("SELECT * FROM Control_PlayVoice");
    QCOMPARE(rs.size(), 1);
    const db::Row& r = rs.first();
    QCOMPARE(r.text("PlayType"), QStringLiteral("收银返回信息"));
    QCOMPARE(r.text("ComputerName"), QStringLiteral("FQ-2"));
    QCOMPARE(r.text("MachineNo"), QStringLiteral("7"));
    QCOMPARE(r.text("PlayList"), QStringLiteral("46"));
    QCOMPARE(r.text("ShowList"), QStringLiteral("『 收 银 信 息 』//消费额：128"));
    QCOMPARE(r.toInt("PlayTimes"), 1);
    QVERIFY(!r.isNull("SendTime"));
    QVERIFY(r.isNull("HouseCode"));
}

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
