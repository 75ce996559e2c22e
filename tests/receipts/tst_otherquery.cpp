#include "TestDb.h"
#include "TestVenue.h"
#include "platform/db/Database.h"
#include "receipts/queries/OtherOrdersQuery.h"

#include <QTest>

using namespace receipts;

namespace {

const QString Bar = QStringLiteral("水吧");
const QString Diner = QStringLiteral("餐厅");
const QString Quoted = QStringLiteral("O'Brien's");

// Bills submitted by other sub-systems around 2026-12-12, one of each
// status, with the edges of the day and of the submission range:
//   1 水吧  12-11 00:00:00  open               10.5
//   2 水吧  12-12 23:59:59  locked (taken)     20
//   3 餐厅  12-12 12:00:00  paid by 101 at 12-12 13:00, never taken   30
//   4 餐厅  12-10 18:00:00  paid by 901 at 12-12 10:00, taken first   40
//   5 NULL  12-12 08:00:00  open               5
//   6 ''    12-12 09:00:00  open               1
//   7 O'Brien's 12-12 10:00 locked by 101      7.25
struct OtherOrders {
    explicit OtherOrders(const QString& engine) : t(engine)
    {
        t.share();
        TestVenue v(db());
        add(Bar, 11, "2026-12-11 00:00:00", {}, {}, {}, {}, "10.5");
        add(Bar, 12, "2026-12-12 23:59:59", 5, {}, TestVenue::CashierCode, {}, "20");
        add(Diner, 11, "2026-12-12 12:00:00", {}, 300, TestVenue::CashierCode, "2026-12-12 13:00:00", "30");
        add(Diner, 12, "2026-12-10 18:00:00", 6, 301, TestVenue::SupervisorCode, "2026-12-12 10:00:00", "40");
        add(QVariant(), 13, "2026-12-12 08:00:00", {}, {}, {}, {}, "5");
        add(QString(""), 14, "2026-12-12 09:00:00", {}, {}, {}, {}, "1");
        add(Quoted, 7, "2026-12-12 10:00:00", 8, {}, TestVenue::CashierCode, {}, "7.25");
    }
    db::Database& db() { return t.db(); }
    void add(const QVariant& type, int sendBillId, const char* sendTime, const QVariant& recvOrderId,
             const QVariant& recvBillId, const QVariant& recvUser, const QVariant& recvTime, const char* money)
    {
        db().exec("INSERT INTO Other_Orders (SendType, SendBillID, SendBillCode, SendTime, SendUser, HandCode,"
                  " RecvMoney, RecvOrderID, RecvBillID, RecvUser, RecvTime, RecvBillCode)"
                  " VALUES (?, ?, ?, ?, 'S1', 'A01', ?, ?, ?, ?, ?, ?)",
                  {type, sendBillId, QStringLiteral("K%1").arg(sendBillId), QString::fromLatin1(sendTime),
                   Money::parse(QString::fromLatin1(money)).toDb(), recvOrderId, recvBillId, recvUser, recvTime,
                   recvBillId.isNull() ? QVariant() : QVariant(QStringLiteral("B%1").arg(recvBillId.toInt()))});
    }
    TestDb t;
};

QString ids(const db::RecordSet& rs)
{
    QStringList out;
    for (const db::Row& r : rs) out << r.text("ID");
    return out.join(',');
}

} // namespace

Q_DECLARE_METATYPE(OtherOrdersFilter)

class TestOtherOrders : public QObject {
    Q_OBJECT
private slots:
    // The list and its total for each kind of condition; every list comes in
    // submission order and the total always sums exactly what is listed.
    void conditions_data();
    void conditions();
    void statusKeyAndSubSystems_data() { ENGINE_DATA(); }
    void statusKeyAndSubSystems();
    void lines_data() { ENGINE_DATA(); }
    void lines();
    void defaultRange_data();
    void defaultRange();
};

void TestOtherOrders::conditions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<OtherOrdersFilter>("filter");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("total");

    const auto none = [] { OtherOrdersFilter f; f.bySendTime = false; return f; };
    const auto sent = [](const char* from, const char* to) {
        OtherOrdersFilter f;
        f.sendFrom = QString::fromLatin1(from), f.sendTo = QString::fromLatin1(to);
        return f;
    };
    for (const QString& e : TestDb::engines()) {
        TestDb::newRow(e, "nothing ticked, every list at (全部)") << none() << "4,1,5,6,7,3,2" << "113.75";
        // Both ends inclusive, to the second.
        TestDb::newRow(e, "submission range") << sent("2026-12-11 00:00:00", "2026-12-12 23:59:59")
                                              << "1,5,6,7,3,2" << "73.75";
        TestDb::newRow(e, "submission range ends a second early")
            << sent("2026-12-11 00:00:01", "2026-12-12 23:59:58") << "5,6,7,3" << "43.25";
        OtherOrdersFilter f = none();
        f.byRecvTime = true, f.recvFrom = "2026-12-12 10:00:00", f.recvTo = "2026-12-12 12:59:59";
        TestDb::newRow(e, "settlement range") << f << "4" << "40";
        // Bills never settled have no settlement time and drop out.
        f = sent("2026-12-10 00:00:00", "2026-12-12 23:59:59");
        f.byRecvTime = true, f.recvFrom = "2026-12-12 00:00:00", f.recvTo = "2026-12-12 23:59:59";
        TestDb::newRow(e, "both ranges") << f << "4,3" << "70";
        f = none(), f.status = StatusLocked;
        TestDb::newRow(e, "锁定: taken and not settled") << f << "7,2" << "27.25";
        f.status = StatusPaid;
        TestDb::newRow(e, "已收款: settled, taken or not") << f << "4,3" << "70";
        f.status = StatusOpen;
        TestDb::newRow(e, "未收款: neither") << f << "1,5,6" << "16.5";
        f.status = AllEntries;
        TestDb::newRow(e, "(全部) status") << f << "4,1,5,6,7,3,2" << "113.75";
        f = none(), f.recvUser = TestVenue::CashierCode;
        TestDb::newRow(e, "settling cashier by code") << f << "7,3,2" << "57.25";
        f = none(), f.sendType = Diner;
        TestDb::newRow(e, "sub-system") << f << "4,3" << "70";
        f.sendType = Quoted;
        TestDb::newRow(e, "sub-system with quotes") << f << "7" << "7.25";
        f = sent("2026-12-12 00:00:00", "2026-12-12 23:59:59");
        f.status = StatusLocked, f.recvUser = TestVenue::SupervisorCode;
        TestDb::newRow(e, "nothing matches") << f << "" << "0";
    }
}

void TestOtherOrders::conditions()
{
    QFETCH(QString, engine);
    QFETCH(OtherOrdersFilter, filter);
    QFETCH(QString, ids);
    QFETCH(QString, total);
    OtherOrders o(engine);
    const OtherOrdersWhere w = OtherOrdersCondition(filter);
    // No condition at all gives no WHERE; any condition begins with one.
    const bool everything = ids == "4,1,5,6,7,3,2";
    QCOMPARE(w.sql.isEmpty(), everything);
    if (!everything) QVERIFY(w.sql.startsWith(" WHERE "));
    QCOMPARE(::ids(QueryOtherOrders(o.db(), w)), ids);
    QCOMPARE(OtherOrdersTotal(o.db(), w), total);
}

// The status key the list sorts by, and the sub-systems the cashier may
// choose from: no empty or missing name, each once.
void TestOtherOrders::statusKeyAndSubSystems()
{
    QFETCH(QString, engine);
    OtherOrders o(engine);
    o.add(QStringLiteral(" "), 15, "2026-12-12 09:30:00", {}, {}, {}, {}, "1");
    o.add(Bar, 16, "2026-12-12 09:40:00", {}, {}, {}, {}, "1");
    OtherOrdersFilter all;
    all.bySendTime = false;
    QStringList keys;
    for (const db::Row& r : QueryOtherOrders(o.db(), OtherOrdersCondition(all)))
        keys << r.text("ID") + '=' + OtherOrderStatusText(r.toInt("BLSY"));
    QCOMPARE(keys.join(','), QStringLiteral("4=已收款,1=未收款,5=未收款,6=未收款,8=未收款,9=未收款,7=锁定,3=已收款,2=锁定"));
    QCOMPARE(OtherOrdersSendTypes(o.db()), (QStringList{Quoted, Bar, Diner}));
}

// The lines of one submitted bill: the sub-system and its bill id together
// name it; a sub-system name with a quote works.
void TestOtherOrders::lines()
{
    QFETCH(QString, engine);
    OtherOrders o(engine);
    const auto line = [&](const QString& type, int bill, const char* name) {
        o.db().exec("INSERT INTO Other_Orders_List (SendType, SendBillID, SendBillCode, PriceName, ItemNum,"
                    " ShouldMoney, RecvMoney, SendPayMoney) VALUES (?, ?, 'K', ?, 1, 2, 2, 2)",
                    {type, bill, QString::fromUtf8(name)});
    };
    line(Quoted, 7, "牛排");
    line(Bar, 7, "咖啡");
    line(Quoted, 8, "红酒");
    line(Quoted, 7, "沙拉");
    QStringList names;
    for (const db::Row& r : OtherOrderLines(o.db(), Quoted, "7")) names << r.text("PriceName");
    QCOMPARE(names, (QStringList{"牛排", "沙拉"}));
    QVERIFY(OtherOrderLines(o.db(), Diner, "7").isEmpty());
}

void TestOtherOrders::defaultRange_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("afternoon") << "2026-12-12 15:04:05" << "2026-12-11 00:00:00" << "2026-12-12 23:59:59";
    QTest::newRow("just after midnight, first of March")
        << "2028-03-01 00:00:01" << "2028-02-29 00:00:00" << "2028-03-01 23:59:59";
    QTest::newRow("last second of the year") << "2026-12-31 23:59:59" << "2026-12-30 00:00:00" << "2026-12-31 23:59:59";
}

// From yesterday at midnight to the very end of today.
void TestOtherOrders::defaultRange()
{
    QFETCH(QString, server);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QCOMPARE(OtherOrdersRangeStart(server), from);
    QCOMPARE(OtherOrdersRangeEnd(server), to);
}

QTEST_MAIN(TestOtherOrders)
#include "tst_otherquery.moc"
