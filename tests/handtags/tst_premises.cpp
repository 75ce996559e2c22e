// The guests on the premises: the arrival codes' order (the same on both
// engines), the state and tag filters, and the marking of a list of tags as
// left or back: all of them or none, also when a write fails or another
// workstation gets there first.
#include "PricedVenue.h"
#include "TestDb.h"
#include "handtags/Premises.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QtTest>
#include <thread>

using namespace handtags;

namespace {

// Each test builds its own instance, issues tags through issue(), calls the function under test on
// db() and reads the outcome back with marks() or column(). No row is shared between tests or
// between the engines they run on.
struct Venue {
    explicit Venue(const QString& engine) : t(engine), v(t.share()) {}
    db::Database& db() { return t.db(); }

    // An issue of `tag`; `back` closes it, `leaveTime` marks it as left.
    qint64 issue(const QString& tag, const QVariant& arrive = "1", bool back = false, const QVariant& leaveTime = {})
    {
        // A leave time brings LeaveUser 301 with it, so a preset mark reads "A02|301|2026-03-15
        // 10:00:00" and differs from one made later by the cashier, 101.
        db().exec("INSERT INTO Hand_Send_Recv (HandCode, ArriveCode, SendTime, BackTime, LeaveUser, LeaveTime) "
                  "VALUES (?, ?, '2026-03-15 09:00:00', ?, ?, ?)",
                  {tag, arrive, back ? QVariant("2026-03-15 12:00:00") : QVariant(),
                   leaveTime.isNull() ? QVariant() : QVariant("301"), leaveTime});
        return db().lastInsertId();
    }
    // Tag, LeaveUser and LeaveTime of every issue, by ID.
    QStringList marks()
    {
        // Null columns read as "null", so an unmarked tag gives "A01|null|null". Ordering by ID
        // puts the rows in the order of the issue() calls, which the tests rely on when they pick
        // one by position.
        return TestDb::rowsOf(db(), "SELECT HandCode, LeaveUser, LeaveTime FROM Hand_Send_Recv ORDER BY ID");
    }

    // Must stay declared before v: members are built in declaration order, and v is made from
    // t.share().
    TestDb t;
    UpgradedVenue v;
};

// Keeps the order of the rows, so comparing its result checks the sorting as well as the content.
QStringList column(const db::RecordSet& rows, const char* field)
{
    QStringList out;
    for (const db::Row& r : rows) out << r.text(field);
    return out;
}

} // namespace

// Qt Test runs each slot once per row of its _data partner. markRacingAnotherWorkstation has no
// partner because it runs on one engine only.
class TestPremises : public QObject {
    Q_OBJECT
private slots:
    void arriveSortCode_data();
    void arriveSortCode();
    void listOrder_data() { ENGINE_DATA(); }
    void listOrder();
    void filters_data() { ENGINE_DATA(); }
    void filters();
    void marking_data();
    void marking();
    void failedWriteLeavesNothing_data() { ENGINE_DATA(); }
    void failedWriteLeavesNothing();
    void markRacingAnotherWorkstation();
};

void TestPremises::arriveSortCode_data()
{
    QTest::addColumn<QString>("code");
    // The type here must be the one QFETCH asks for, and the values streamed in must have it too,
    // hence the LL suffixes.
    QTest::addColumn<qlonglong>("key");
    QTest::newRow("number") << "42" << 42LL;
    QTest::newRow("blanks around") << " 7 " << 7LL;
    QTest::newRow("signs") << "-3" << -3LL;
    QTest::newRow("plus") << "+5" << 5LL;
    QTest::newRow("leading zeros") << "007" << 7LL;
    QTest::newRow("largest") << "9223372036854775807" << 9223372036854775807LL;
    // One more than the largest 64-bit value gives 0; it neither wraps to a negative key nor stops
    // at the maximum.
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << 0LL;
    QTest::newRow("decimal") << "12.5" << 0LL;
    QTest::newRow("sign alone") << "-" << 0LL;
    QTest::newRow("text") << "A12" << 0LL;
    QTest::newRow("empty") << "" << 0LL;
    // Unicode counts these as digits, but only ASCII digits make a number here.
    QTest::newRow("full-width digits") << "１２" << 0LL;
}

void TestPremises::arriveSortCode()
{
    QFETCH(QString, code);
    QFETCH(qlonglong, key);
    QCOMPARE(ArriveSortCode(code), key);
}

// Codes that are no numbers first (ArriveCode descending among them), then
// numbers by value; one arrival's tags by tag; returned tags never listed.
void TestPremises::listOrder()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.issue("A01", "10");
    v.issue("A02", "9");
    v.issue("A03", "abc");
    v.issue("A04", "12.5");
    v.issue("A05", "9");
    v.issue("B01", "Abd");
    v.issue("a06", "9");
    v.issue("B02", {});
    v.issue("B03", "99999999999999999999");
    v.issue("B04", "-1");
    v.issue("B05", "2", true);

    const db::RecordSet rows = QueryPremises(v.db(), {});
    // Traced by key: B04 has -1 and leads. The five keys of 0 follow by ArriveCode descending
    // without regard to case: Abd, abc, 99999999999999999999, 12.5, then null. The three 9s come
    // in tag order and 10 is last, where a text sort would put "10" before "9". B05, with code 2,
    // is absent because it was returned.
    QCOMPARE(column(rows, "HandCode"),
             (QStringList{"B04", "B01", "A03", "B03", "A04", "B02", "A02", "A05", "a06", "A01"}));
    QCOMPARE(column(rows, "SortCode"), (QStringList{"-1", "0", "0", "0", "0", "0", "9", "9", "9", "10"}));
    // Every column of the issue comes along.
    QVERIFY(rows.first().has("PkfID") && rows.first().has("ReceptionUser") && rows.first().has("LeaveTime"));
}

void TestPremises::filters()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.issue("A01", "1");
    v.issue("A02", "2", false, "2026-03-15 10:00:00");
    v.issue("A03", "3", true);
    const auto tags = [&](PremisesState state, const QString& tag) {
        return column(QueryPremises(v.db(), {state, tag}), "HandCode");
    };
    QCOMPARE(tags(PremisesState::All, ""), (QStringList{"A01", "A02"}));
    QCOMPARE(tags(PremisesState::OnPremises, ""), QStringList{"A01"});
    QCOMPARE(tags(PremisesState::Left, ""), QStringList{"A02"});
    // The tag matches without regard to case.
    QCOMPARE(tags(PremisesState::All, "a02"), QStringList{"A02"});
    QCOMPARE(tags(PremisesState::OnPremises, "A02"), QStringList{});
    // The whole tag has to match; a leading part finds nothing.
    QCOMPARE(tags(PremisesState::All, "A0"), QStringList{});
    QCOMPARE(tags(PremisesState::All, "A03"), QStringList{});
    // A quote in the tag is compared as part of the text and does not change the query's
    // condition.
    QCOMPARE(tags(PremisesState::All, "A01' OR ''='"), QStringList{});
}

// A01 on the premises, A02 marked as left, A03 returned, A04 never issued.
void TestPremises::marking_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<bool>("leaving");
    QTest::addColumn<QString>("refusal");
    // "now" stands for a time that can't be known in advance; marking() puts it in place of A01's
    // real leave time before comparing.
    QTest::addColumn<QStringList>("marks");   // A01, A02, A03 afterwards
    const QString away = "A02|301|2026-03-15 10:00:00";
    const QString returned = "A03|null|null";
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "leave") << QStringList{"A01"} << true << "" << QStringList{"A01|101|now", away, returned};
        TestDb::newRow(e, "leave: a tag without an open issue refuses all")
            << QStringList{"A01", "A03"} << true << "A03 并未发放，操作无效!"
            << QStringList{"A01|null|null", away, returned};
        TestDb::newRow(e, "leave: a tag never issued refuses all")
            << QStringList{"A01", "A04"} << true << "A04 并未发放，操作无效!"
            << QStringList{"A01|null|null", away, returned};
        // A02 also keeps its first mark, user 301 and 10:00:00 included.
        TestDb::newRow(e, "leave: a tag already left refuses all")
            << QStringList{"A01", "A02"} << true << "A02 已离场，不允许重复操作!"
            << QStringList{"A01|null|null", away, returned};
        TestDb::newRow(e, "back: clears the mark, and accepts a tag never marked")
            << QStringList{"A02", "A01"} << false << "" << QStringList{"A01|null|null", "A02|null|null", returned};
        // Both A04 and A03 would be refused; the message names A04 because it comes earlier in the
        // list, not by tag order.
        TestDb::newRow(e, "back: the first refused tag in list order")
            << QStringList{"A01", "A04", "A03"} << false << "A04 并未发放，操作无效!"
            << QStringList{"A01|null|null", away, returned};
    }
}

void TestPremises::marking()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, tags);
    QFETCH(bool, leaving);
    QFETCH(QString, refusal);
    QFETCH(QStringList, marks);
    Venue v(engine);
    v.issue("A01");
    v.issue("A02", "1", false, "2026-03-15 10:00:00");
    v.issue("A03", "1", true);

    // Cut to 19 characters, "yyyy-MM-dd HH:mm:ss", the form the stored leave time is compared in.
    // At this fixed width, comparing as text is comparing by time.
    const auto serverNow = [&] { return v.db().scalar("SELECT GETDATE()").toString().left(19); };
    const QString before = serverNow();
    const auto r = MarkTags(v.db(), tags, leaving ? MarkKind::Left : MarkKind::Back, TestVenue::CashierCode);
    const QString after = serverNow();
    // An empty result means the marking succeeded, shown here as an empty refusal.
    QCOMPARE(r ? r->message() : QString(), refusal);
    // Checked for refusals as well as successes: neither may leave a transaction open on the
    // connection.
    QVERIFY(!v.db().inTransaction());

    QStringList got = v.marks();
    // The leave time is the server's clock at the marking.
    const QStringList first = got.first().split('|');
    // A01 stays "null" in the refused cases and after marking as back, so there is no time to
    // check or replace.
    if (first.at(2) != "null") {
        QVERIFY2(before <= first.at(2) && first.at(2) <= after, qPrintable(before + " / " + first.at(2) + " / " + after));
        got[0] = first.at(0) + "|" + first.at(1) + "|now";
    }
    QCOMPARE(got, marks);
}

// The second tag's update fails: the first tag's mark goes too.
void TestPremises::failedWriteLeavesNothing()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.issue("A01");
    v.issue("A02");
    if (v.db().engine() == db::Engine::Sqlite) {
        // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so A01's
        // earlier update disappears only if MarkTags rolls back.
        v.db().exec("CREATE TRIGGER no_a02 BEFORE UPDATE ON Hand_Send_Recv WHEN NEW.HandCode = 'A02' "
                    "BEGIN SELECT RAISE(ABORT, 'A02 refused'); END");
    } else {
        // RETURN NEW lets the updates of other tags through; a BEFORE row trigger that returned
        // null would silently skip them.
        v.db().exec("CREATE FUNCTION no_a02() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                    "IF NEW.HandCode = 'A02' THEN RAISE EXCEPTION 'A02 refused'; END IF; RETURN NEW; END $$");
        v.db().exec("CREATE TRIGGER no_a02 BEFORE UPDATE ON Hand_Send_Recv FOR EACH ROW EXECUTE FUNCTION no_a02()");
    }
    const QStringList before = v.marks();
    // A database failure arrives as an exception, unlike a refusal, which is returned.
    QVERIFY_THROWS_EXCEPTION(db::DbError, MarkTags(v.db(), {"A01", "A02"}, MarkKind::Left, TestVenue::CashierCode));
    QVERIFY(!v.db().inTransaction());
    QCOMPARE(v.marks(), before);
    // The connection goes on working.
    QVERIFY(!MarkTags(v.db(), {"A01"}, MarkKind::Left, TestVenue::CashierCode));
    QCOMPARE(v.marks().first().section('|', 0, 1), QString("A01|101"));
}

// Another workstation marks A02 as left while this one's marking of A01
// and A02 waits for the row: this one then finds A02 already left and
// writes nothing, A01 included.
void TestPremises::markRacingAnotherWorkstation()
{
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    Venue v("pg");
    v.issue("A01");
    v.issue("A02");
    auto other = v.t.openAnother();
    other->begin();
    // One affected row confirms that the other workstation has marked A02. Its open transaction
    // holds the row's lock until the commit below.
    QCOMPARE(other->exec("UPDATE Hand_Send_Recv SET LeaveTime = GETDATE(), LeaveUser = '901' "
                         "WHERE HandCode = 'A02' AND BackTime IS NULL AND LeaveTime IS NULL"),
             1);
    // Differs from both a refusal and the empty text of a success, so the final check can't pass
    // on a value the thread never set.
    QString refusal = "not run";
    std::thread mine([&] {
        // The thread opens a connection of its own, so none is used from two threads at once.
        auto conn = v.t.openAnother();
        const auto r = MarkTags(*conn, {"A01", "A02"}, MarkKind::Left, TestVenue::CashierCode);
        refusal = r ? r->message() : QString();
    });
    // Gives the thread time to reach the locked row. Should it be slower, it finds A02 already
    // left after the commit and the expected result is the same.
    QTest::qWait(500);
    // Must come before join(): the thread may be waiting for this lock, and joining first would
    // then never return.
    other->commit();
    mine.join();
    QCOMPARE(refusal, QString("A02 已离场，不允许重复操作!"));
    const QStringList marks = v.marks();
    QCOMPARE(marks.at(0), QString("A01|null|null"));
    QCOMPARE(marks.at(1).section('|', 0, 1), QString("A02|901"));
}

QTEST_MAIN(TestPremises)
#include "tst_premises.moc"
