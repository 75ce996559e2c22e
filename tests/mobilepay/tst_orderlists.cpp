// The paid and unpaid lists of the mobile-payment window: which orders each
// shows, in what order, and what a choice hands back.
#include "PricedVenue.h"
#include "TestDb.h"
#include "mobilepay/OrderLists.h"

#include <QtTest>

namespace {

// Puts rows straight into MobilePay_List with SQL, then reads them back through the list loaders
// and compares ids, so the rules of the lists are judged by rows that just meet or just miss them.
// The two database tests set up a TestDb and a PricedVenue before the first insert. The unpaid
// loader is given a fixed current time, so its age limit gives the same result on whatever day the
// tests run.
struct Order {
    const char* orderId;   // nullptr: Null
    const char* localCode; // nullptr: Null
    QVariant paid, fail, used;
    const char* submit;
    const char* timeEnd;
    int payway = 1;
    const char* money = "10";
};

qint64 addOrder(db::Database& db, const Order& o)
{
    // A nullptr is stored as NULL but "" as an empty text; the order ids below use both.
    auto text = [](const char* s) { return s ? QVariant(QString::fromUtf8(s)) : QVariant(); };
    db.exec("INSERT INTO MobilePay_List (R_OrderID, LocalOrderCode, R_IsPaid, R_IsFail, Recv_SourceID, SubmitTime, "
            "R_TimeEnd, Payway, PayMoney) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {text(o.orderId), text(o.localCode), o.paid, o.fail, o.used, text(o.submit), text(o.timeEnd), o.payway,
             QString::fromUtf8(o.money)});
    return db.lastInsertId();
}

const QVariant Null;

} // namespace

class TestOrderLists : public QObject {
    Q_OBJECT
private slots:
    void lists_data() { ENGINE_DATA(); }
    void lists();
    void unpaidListKeepsItsLimit_data() { ENGINE_DATA(); }
    void unpaidListKeepsItsLimit();
    void names();
};

void TestOrderLists::lists()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    auto& db = t.db();
    const QDateTime now = QDateTime::fromString("2026-12-13 10:00:00", "yyyy-MM-dd hh:mm:ss");

    // Paid lists: any age, unused only, latest payment first.
    const qint64 oldPaid = addOrder(db, {"G1", "{L1}", 1, 0, Null, "2025-01-01 09:00:00", "2025-01-01 09:01:00", 2, "12.5"});
    // Inserted after the older payment yet expected before it, so insertion order cannot pass for
    // payment order.
    const qint64 newPaid = addOrder(db, {"G2", "{L2}", 1, 0, Null, "2026-12-13 09:00:00", "2026-12-13 09:01:00", 11, "30"});
    // Its payment time, 09:02:00, is the latest of the three, so if the Recv_SourceID of 77 did
    // not keep it out it would head the list.
    addOrder(db, {"G3", "{L3}", 1, 0, 77, "2026-12-13 09:00:00", "2026-12-13 09:02:00"}); // used by a bill
    // Unpaid: open orders, and one sent without an accepted answer.
    const qint64 open = addOrder(db, {"G4", "{L4}", 0, 0, Null, "2026-12-12 08:00:00", nullptr});
    const qint64 unanswered = addOrder(db, {nullptr, "{L5}", Null, Null, Null, "2026-12-13 09:30:00", nullptr});
    // The limit is inclusive: 2026-12-13 10:00:00 less 15 days is this very second, and the next
    // row, one second older, drops out. The order id alone is enough to list it, as the local code
    // alone is for the row before.
    const qint64 edge = addOrder(db, {"G6", nullptr, 0, 0, Null, "2026-11-28 10:00:00", nullptr}); // exactly 15 days
    addOrder(db, {"G7", "{L7}", 0, 0, Null, "2026-11-28 09:59:59", nullptr});  // older than 15 days
    addOrder(db, {"G8", "{L8}", 0, 1, Null, "2026-12-13 09:00:00", nullptr});  // failed
    addOrder(db, {"", nullptr, 0, 0, Null, "2026-12-13 09:00:00", nullptr});   // nothing to ask by

    const auto paid = mobilepay::LoadPaidOrders(db);
    QCOMPARE(paid.size(), 2);
    QCOMPARE(paid[0].id, newPaid);
    QCOMPARE(paid[1].id, oldPaid);
    QCOMPARE(paid[1].payMoney, Money::parse("12.5"));
    QCOMPARE(mobilepay::ShortTime(paid[0].timeEnd), QStringLiteral("12-13 09:01:00"));

    const auto unpaid = mobilepay::LoadUnpaidOrders(db, now);
    QList<qint64> ids;
    for (const auto& r : unpaid) ids << r.id;
    // Latest submit time first: 12-13 09:30, 12-12 08:00, 11-28 10:00. The rows went in as open,
    // unanswered, edge.
    QCOMPARE(ids, (QList<qint64>{unanswered, open, edge}));
    QCOMPARE(unpaid[0].localOrderCode, QStringLiteral("{L5}"));

    // A choice hands back the ticked orders in list order.
    auto rows = paid;
    rows[0].sel = rows[1].sel = true;
    const auto chosen = mobilepay::ChosenOrders(rows);
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(chosen[0].ID, qint32(newPaid));
    QCOMPARE(chosen[1].PayMoney, Money::parse("12.5"));
    rows[0].sel = false;
    QCOMPARE(mobilepay::ChosenOrders(rows).size(), 1);
}

void TestOrderLists::unpaidListKeepsItsLimit()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    PricedVenue v(t.share());
    auto& db = t.db();
    db::Transaction tr(db);
    // The submit time is i seconds after 09:00:00, so the last row, i = 501, is 8 * 60 + 21
    // seconds in, at 09:08:21.
    for (int i = 0; i < 502; ++i)
        addOrder(db, {"G", "{L}", 0, 0, Null,
                      qPrintable(QStringLiteral("2026-12-13 09:%1:%2").arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'))),
                      nullptr});
    tr.commit();
    const auto unpaid = mobilepay::LoadUnpaidOrders(db, QDateTime::fromString("2026-12-13 10:00:00", "yyyy-MM-dd hh:mm:ss"));
    QCOMPARE(unpaid.size(), 500);
    // The limit must drop the oldest rows. Keeping the first 500 inserted would put 09:08:19 on
    // top instead.
    QCOMPARE(unpaid.first().submitTime.left(19), QStringLiteral("2026-12-13 09:08:21"));
}

void TestOrderLists::names()
{
    // A code without a name comes back as its own digits, as 4 and 0 do.
    const QList<std::pair<int, QString>> cases{{1, "微信扫码"}, {2, "微信刷卡"}, {3, "微信公众号"},
                                               {11, "支付宝扫码"}, {12, "支付宝刷卡"}, {4, "4"}, {0, "0"}};
    for (const auto& [code, name] : cases) QCOMPARE(mobilepay::PaywayName(code), name);
}

QTEST_GUILESS_MAIN(TestOrderLists)
#include "tst_orderlists.moc"
