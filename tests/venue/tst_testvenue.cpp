// The test venues are built once per run and copied: a copy must be the
// built database, down to its identity counters, on a connection that works
// as one freshly opened does.
#include "TestDb.h"
#include "platform/db/Dialect.h"

#include <QTest>
#include <QUuid>

class TestTestVenue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (qEnvironmentVariable("CASHIER_TEST_TEMPLATES") == u"off") QSKIP("templates are off");
    }
    void copiesAreTheBuiltDatabase_data() { ENGINE_DATA(); }
    void copiesAreTheBuiltDatabase();
    void leavesOtherDatabasesAlone_data() { ENGINE_DATA(); }
    void leavesOtherDatabasesAlone();
};

namespace {

QString names(db::Database& d)
{
    QStringList out;
    for (const db::Row& r : d.query(QStringLiteral("SELECT Name FROM Probe ORDER BY ID"))) out << r.text("Name");
    return out.join(u',');
}

// Unique per call: templates outlive a test function within a run.
QString newKind() { return QStringLiteral("probe ") + QUuid::createUuid().toString(); }

} // namespace

void TestTestVenue::copiesAreTheBuiltDatabase()
{
    QFETCH(QString, engine);
    const QString kind = newKind();
    int builds = 0;
    const auto build = [&](db::Database& d) {
        ++builds;
        d.exec(QStringLiteral("CREATE TABLE Probe (ID %1, Name VARCHAR(10))")
                   .arg(d.dialect().columnType(db::ColumnType::Identity)));
        for (const char* n : {"a", "b", "c"}) d.exec(QStringLiteral("INSERT INTO Probe (Name) VALUES (?)"), {n});
        d.exec(QStringLiteral("DELETE FROM Probe WHERE Name = 'c'"));
    };

    TestDb first(engine);
    QVERIFY(TestDb::fromTemplate(first.db(), kind, build));
    TestDb second(engine);
    db::Database& shared = second.share();
    QVERIFY(TestDb::fromTemplate(shared, kind, build));
    QCOMPARE(builds, 1);
    QCOMPARE(&second.db(), &shared);
    if (engine == u"sqlite") {
        // Its journal mode too: two connections of a test wait on each other
        // differently without WAL.
        TestDb plain(engine);
        const QString mode = plain.db().scalar(QStringLiteral("PRAGMA journal_mode")).toString();
        QCOMPARE(shared.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), mode);
    }

    // The builder's connection (reopened on PostgreSQL to copy its database)
    // and the copy's behave alike, and apart: each gets its own row 4.
    for (TestDb* t : {&first, &second}) {
        db::Database& d = t->db();
        d.exec(QStringLiteral("INSERT INTO Probe (Name) VALUES ('d')"));
        QCOMPARE(d.lastInsertId(), qint64(4));
        QCOMPARE(names(d), QStringLiteral("a,b,d"));
        // A function the connection provides (registered per connection on SQLite).
        QCOMPARE(d.query(QStringLiteral("SELECT DATEADD('day', 1, ?) AS T"), {"2024-02-28 10:00:00"}).first().text("T"),
                 QStringLiteral("2024-02-29 10:00:00"));
        QCOMPARE(t->openAnother()->scalar(QStringLiteral("SELECT COUNT(*) FROM Probe")).toInt(), 3);
    }
}

void TestTestVenue::leavesOtherDatabasesAlone()
{
    QFETCH(QString, engine);
    const QString kind = newKind();
    bool built = false;
    const auto build = [&](db::Database& d) {
        built = true;
        d.exec(QStringLiteral("CREATE TABLE Probe (Name VARCHAR(10))"));
    };

    // One the test has begun to fill.
    TestDb used(engine);
    used.db().exec(QStringLiteral("CREATE TABLE Mine (X INTEGER)"));
    QVERIFY(!TestDb::fromTemplate(used.db(), kind, build));
    // A second connection: the test's own first one may hold work.
    TestDb fresh(engine);
    const auto other = fresh.openAnother();
    QVERIFY(!TestDb::fromTemplate(*other, kind, build));

    QVERIFY(!built);
    QVERIFY(used.db().tableExists(QStringLiteral("Mine")));
    QVERIFY(!fresh.db().tableExists(QStringLiteral("Probe")));
}

QTEST_GUILESS_MAIN(TestTestVenue)
#include "tst_testvenue.moc"
