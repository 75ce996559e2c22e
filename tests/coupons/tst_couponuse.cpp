// The coupons taken at checkout: each number's entry and refusals, the end
// of validity, the confirmation's one bound query with its 30-coupon limit
// and refusals, and the record handed to the checkout.
#include "coupons/CouponUse.h"
#include "tst_couponuse_venue.h"

#include <QTest>

using namespace couponuse;
using coupons::CouponSelection;
using Entry = CouponSelection::Entry;

namespace {

// A fixed clock keeps the expiry cases independent of the day the tests run. Noon matters: a
// coupon ending on this date has already run out, one ending the next day has not.
const QString Now = QStringLiteral("2024-03-15 12:00:00");

// Counts the statements the connection runs while it lives.
struct StatementLog {
    // The observer captures this, so the log must stay where it was built and the connection must
    // outlive it. Each statement adds one item to both lists, so the same index in statements and
    // values belongs to one statement.
    explicit StatementLog(db::Database& db) : db_(db)
    {
        db.setStatementObserver([this](const QString& sql, const QVariantList& params) {
            statements << sql;
            values << params;
        });
    }
    // Takes the observer off again. Left in place, it would write into a destroyed object at the
    // connection's next statement.
    ~StatementLog() { db_.setStatementObserver({}); }
    db::Database& db_;
    QStringList statements;
    QList<QVariantList> values;
};

// The time is handed over as a function, which lets the tests put Now in place of a real clock.
Entry enter(Venue& v, CouponSelection& s, const QString& text) { return s.enter(v.db(), text, [] { return Now; }); }

} // namespace

// Covers the path of a coupon number through CouponSelection: enter() checks it and adds it to the
// list, confirm() reads the whole list again and fills the record. The two steps are tested apart
// because a coupon can change between them. Qt Test runs each slot once per row of the slot with
// the same name ending in _data.
class tst_CouponUse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expiry_data();
    void expiry();
    void entry_data();
    void entry();
    void confirmRefusals_data();
    void confirmRefusals();
    void thirtyCoupons_data() { ENGINE_DATA(); }
    void thirtyCoupons();
    void recordInListOrder_data() { ENGINE_DATA(); }
    void recordInListOrder();
};

void tst_CouponUse::expiry_data()
{
    QTest::addColumn<QVariant>("endDate");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("expired");
    // A date without a time means midnight at the start of that day, and that moment itself still
    // counts as valid. One second later the coupon has expired, so it cannot be used during the
    // day it ends on.
    QTest::newRow("bare date, its first moment") << QVariant("2024-04-14") << "2024-04-14 00:00:00" << false;
    QTest::newRow("bare date, one second later") << QVariant("2024-04-14") << "2024-04-14 00:00:01" << true;
    QTest::newRow("as read back with a time") << QVariant("2024-04-14 00:00:00") << "2024-04-13 23:59:59" << false;
    QTest::newRow("end with a time of day") << QVariant("2024-04-14 18:00:00") << "2024-04-14 18:00:01" << true;
    QTest::newRow("across a year") << QVariant("2023-12-31") << "2024-01-01 00:00:00" << true;
    // A missing end date, null or empty, means the coupon does not expire, even at a date far
    // ahead.
    QTest::newRow("no end date (null)") << QVariant() << "2099-01-01 00:00:00" << false;
    QTest::newRow("no end date (empty)") << QVariant("") << "2099-01-01 00:00:00" << false;
}

void tst_CouponUse::expiry()
{
    QFETCH(QVariant, endDate);
    QFETCH(QString, now);
    QFETCH(bool, expired);
    QCOMPARE(coupons::CouponExpired(endDate, now), expired);
}

// One number typed after "0012" was taken: what it gives, and whether the
// database was asked.
void tst_CouponUse::entry_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("typed");
    // The outcome is carried as an int, so the enum needs no metatype registration to be stored in
    // a test row.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("lookedUp");
    const QString format = QStringLiteral("号码必须要为数字格式");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "nothing typed") << "" << int(Entry::Ignored) << "" << false;
        TestDb::newRow(e, "plus asks for the confirmation") << "+" << int(Entry::Confirm) << "" << false;
        TestDb::newRow(e, "letter") << "12a" << int(Entry::Refused) << format << false;
        TestDb::newRow(e, "leading blank") << " 12" << int(Entry::Refused) << format << false;
        TestDb::newRow(e, "trailing blank") << "0013 " << int(Entry::Refused) << format << false;
        TestDb::newRow(e, "sign") << "-12" << int(Entry::Refused) << format << false;
        // QChar::isDigit() accepts these characters, so a check built on it would let them
        // through.
        TestDb::newRow(e, "full-width digits") << "００１３" << int(Entry::Refused) << format << false;
        TestDb::newRow(e, "quote") << "0'13" << int(Entry::Refused) << format << false;
        // The duplicate is found in the list itself, before the database is asked.
        TestDb::newRow(e, "already chosen")
            << "0012" << int(Entry::Refused) << "号码 0012 已经选择了，不可以重复选择" << false;
        // Numbers are compared as text. 12 is therefore no duplicate of 0012, and it goes on to
        // the lookup, where it is not found.
        TestDb::newRow(e, "same digits without the zeros") << "12" << int(Entry::Refused) << "号码 12 不存在！" << true;
        TestDb::newRow(e, "not on file") << "9999" << int(Entry::Refused) << "号码 9999 不存在！" << true;
        // This coupon is both cancelled and used. The message shows that cancellation is tested
        // before use.
        TestDb::newRow(e, "cancelled (and used)")
            << "0020" << int(Entry::Refused) << "号码 0020 已经作废，不允许使用！" << true;
        TestDb::newRow(e, "not sold") << "0021" << int(Entry::Refused) << "号码 0021 并未出售，不允许使用！" << true;
        TestDb::newRow(e, "used") << "0022" << int(Entry::Refused) << "号码 0022 已经使用，不允许重复使用！" << true;
        // The end date is the day of Now, but its midnight passed twelve hours earlier.
        TestDb::newRow(e, "ends today") << "0023" << int(Entry::Refused) << "号码 0023 已过有效期，不允许使用！" << true;
        TestDb::newRow(e, "ends tomorrow") << "0024" << int(Entry::Added) << "" << true;
        TestDb::newRow(e, "no end date") << "0025" << int(Entry::Added) << "" << true;
        // Entry does not check that the type exists. The same kind of coupon is turned down later,
        // at the confirmation.
        TestDb::newRow(e, "type not on file") << "0026" << int(Entry::Added) << "" << true;
    }
}

void tst_CouponUse::entry()
{
    QFETCH(QString, engine);
    QFETCH(QString, typed);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(bool, lookedUp);
    Venue v(engine);
    v.coupon("0012", Voucher);
    v.coupon("0020", Voucher, Sold, {}, "2024-03-02 09:00:00", "2024-03-03 09:00:00");
    v.coupon("0021", Voucher, {});
    v.coupon("0022", Voucher, Sold, {}, {}, "2024-03-03 09:00:00");
    v.coupon("0023", Voucher, Sold, "2024-03-15");
    v.coupon("0024", Voucher, Sold, "2024-03-16");
    v.coupon("0025", Small, Sold);
    v.coupon("0026", NoType, Sold);
    CouponSelection s;
    // Puts 0012 in the list first, so the duplicate case has something to meet and a refused
    // number can be seen to leave the list unchanged.
    QCOMPARE(enter(v, s, "0012").outcome, Entry::Added);

    // Starts after the first entry, so that entry's lookup is not counted.
    StatementLog log(v.db());
    const Entry got = enter(v, s, typed);
    QCOMPARE(int(got.outcome), outcome);
    QCOMPARE(got.message, message);
    QCOMPARE(!log.statements.isEmpty(), lookedUp);
    // Whatever was run must have the typed text as its one bound value, unchanged and with its
    // leading zeros.
    for (const QVariantList& values : std::as_const(log.values)) QCOMPARE(values, QVariantList{typed});
    const QStringList expected = outcome == Entry::Added ? QStringList{"0012", typed} : QStringList{"0012"};
    QCOMPARE(s.numbers(), expected);
    QCOMPARE(s.countText(), QStringLiteral("总共选择了 %1 张优惠券").arg(expected.size()));
}

// Refusals of the confirmation: nothing handed over, the list kept.
void tst_CouponUse::confirmRefusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("meanwhile"); // another workstation's change after the entry
    QTest::addColumn<QString>("message");
    const QString changed = QStringLiteral("在所选择的优惠券中，已有些优惠券被使用或作废，请取消后重新选择！");
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "empty list") << QStringList{} << "" << "请选择优惠券";
        // One changed coupon refuses the whole confirmation; 0031 is still good but is not handed
        // over alone.
        TestDb::newRow(e, "used meanwhile")
            << QStringList{"0031", "0032"} << "UPDATE Coupons SET RecvTime = '2024-03-15 12:00:00' WHERE CouponNo = '0032'"
            << changed;
        TestDb::newRow(e, "cancelled meanwhile")
            << QStringList{"0031", "0032"} << "UPDATE Coupons SET CancelTime = '2024-03-15 12:00:00' WHERE CouponNo = '0031'"
            << changed;
        TestDb::newRow(e, "sale reversed meanwhile")
            << QStringList{"0031"} << "UPDATE Coupons SET SellTime = NULL WHERE CouponNo = '0031'" << changed;
        // Nothing changes in between here. The missing type alone gives the same message as a
        // coupon used or cancelled meanwhile.
        TestDb::newRow(e, "type not on file") << QStringList{"0031", "0033"} << "" << changed;
    }
}

void tst_CouponUse::confirmRefusals()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, numbers);
    QFETCH(QString, meanwhile);
    QFETCH(QString, message);
    Venue v(engine);
    v.coupon("0031", Voucher);
    v.coupon("0032", Small);
    v.coupon("0033", NoType);
    CouponSelection s;
    // Each number must be accepted first, so that the refusal below can come only from the
    // confirmation.
    for (const QString& no : numbers) QCOMPARE(enter(v, s, no).outcome, Entry::Added);
    // The change goes through a second connection, so confirm() has to read the coupons again and
    // cannot rely on what entry found.
    if (!meanwhile.isEmpty()) v.t.openAnother()->exec(meanwhile);

    const CouponSelection::Confirmation c = s.confirm(v.db());
    // With no refusal this gives an empty string, which matches none of the expected messages, so
    // a confirmation that wrongly succeeds fails here.
    QCOMPARE(c.refusal.value_or(QString()), message);
    // A refusal leaves the record empty, with no partial count or total, and the numbers stay
    // listed for another try.
    QCOMPARE(c.record.Count, 0);
    QCOMPARE(c.record.TotalMoney, Money());
    QCOMPARE(s.numbers(), numbers);
}

// 31 coupons can be listed but not confirmed; with one taken off the list
// the 30 are handed over, the last slot left empty.
void tst_CouponUse::thirtyCoupons()
{
    QFETCH(QString, engine);
    Venue v(engine);
    const QStringList numbers = v.coupons("100001", 31, Small);
    CouponSelection s;
    // Entry sets no limit at 30: the 31st number is accepted and counted, and the limit applies at
    // the confirmation.
    for (const QString& no : numbers) QCOMPARE(enter(v, s, no).outcome, Entry::Added);
    QCOMPARE(s.countText(), QStringLiteral("总共选择了 31 张优惠券"));
    QCOMPARE(s.confirm(v.db()).refusal.value_or(QString()), QStringLiteral("不可以使用超过30张优惠券"));

    // The index counts from zero, so this takes off the sixth number. An index beyond the list is
    // ignored, which the count of 30 below confirms.
    s.remove(5);
    s.remove(99); // nothing there
    const CouponSelection::Confirmation c = s.confirm(v.db());
    QVERIFY(!c.refusal);
    QCOMPARE(c.record.Count, 30);
    // 30 coupons of 20 make 600.
    QCOMPARE(c.record.TotalMoney, Money::fromInt(600));
    QStringList handed;
    for (int i = 0; i < 30; ++i) {
        handed << c.record.CouponNo[i];
        QCOMPARE(c.record.CouponType[i], Small);
        QCOMPARE(c.record.ValueMoney[i], Money::fromInt(20));
    }
    QStringList expected = numbers;
    expected.removeAt(5);
    QCOMPARE(handed, expected);
    // Index 30 is the slot after the thirty filled ones. It exists in the record and must stay
    // empty.
    QVERIFY(c.record.CouponNo[30].isEmpty());
    QCOMPARE(c.record.ValueMoney[30], Money());
}

// Three coupons of 50, 50 and 20 in the order typed, read by one query with
// the numbers bound as an IN list; an unrelated coupon is not in the record.
void tst_CouponUse::recordInListOrder()
{
    QFETCH(QString, engine);
    Venue v(engine);
    v.coupon("0003", Voucher);
    v.coupon("0001", Small, Sold, "2024-12-31");
    v.coupon("0002", Voucher);
    v.coupon("0004", Voucher);
    CouponSelection s;
    // The typed order differs from the number order, so a record sorted by number would fail the
    // comparison below.
    const QStringList typed{"0003", "0001", "0002"};
    for (const QString& no : typed) QCOMPARE(enter(v, s, no).outcome, Entry::Added);

    // Starts after the entries, so only the confirmation's own query is counted.
    StatementLog log(v.db());
    const CouponSelection::Confirmation c = s.confirm(v.db());
    QVERIFY(!c.refusal);
    QCOMPARE(log.statements.size(), 1);
    // One placeholder for each chosen number. The loop below makes sure no number is written into
    // the SQL text itself.
    QVERIFY2(log.statements.first().contains(QStringLiteral("IN (?, ?, ?)")), qPrintable(log.statements.first()));
    for (const QString& no : typed) QVERIFY(!log.statements.first().contains(no));
    QCOMPARE(log.values.first(), (QVariantList{"0003", "0001", "0002"}));

    const CouponSel& r = c.record;
    QCOMPARE(r.Count, 3);
    // 50 + 20 + 50 = 120.
    QCOMPARE(r.TotalMoney, Money::fromInt(120));
    // Each row holds the number, type name and value expected in the slot of the same index.
    const QString expect[3][3] = {{"0003", "代金券", "50"}, {"0001", "小额券", "20"}, {"0002", "代金券", "50"}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(r.CouponNo[i], expect[i][0]);
        QCOMPARE(r.TypeName[i], expect[i][1]);
        QCOMPARE(r.ValueMoney[i], Money::parse(expect[i][2]));
        QCOMPARE(r.CouponType[i], i == 1 ? Small : Voucher);
    }
    // 0004 is valid and on file but was not typed, so the fourth slot stays empty.
    QVERIFY(r.CouponNo[3].isEmpty());
}

// The class with Q_OBJECT is declared in a .cpp, so its .moc must be included after it; without
// that the link fails.
QTEST_MAIN(tst_CouponUse)
#include "tst_couponuse.moc"
