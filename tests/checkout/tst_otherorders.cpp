// Other subsystems' bills of the working bill: which ones the bill shows,
// their lines told apart by kind and number, and the read-only window.
#include "TestVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "checkout/OtherOrders.h"
#include "checkout/windows/frmPay_OtherOrders.h"

#include <QGroupBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace checkout;

namespace {

// A database seeded with four submitted bills, their detail lines and five lines of a working
// bill. The constructor order matters: detail lines refer to a bill by kind and number, and the
// working lines need the IDs that submitted() returns.
struct OtherVenue {
    explicit OtherVenue(const QString& engine) : t(engine), v(t.share())
    {
        // Two kinds of bill numbered alike, one bill without a hand tag, one
        // not on this working bill.
        beauty = submitted("A01", "美容", 7, "120", "MR-0007");
        // Shares number 7 with the beauty bill, so a lookup by number alone would mix the two sets
        // of lines.
        room = submitted("A02", "客房", 7, "300", "KF-0007");
        // A null QVariant stores NULL as the hand tag, the case in which the window loads no
        // lines.
        untagged = submitted(QVariant(), "美容", 8, "50", "MR-0008");
        submitted("A03", "美容", 9, "80", "MR-0009");
        // B20 goes in before A10, while the tests expect A10's name first, so insertion order
        // cannot pass for the right order.
        item("美容", 7, "B20", "修眉", "1", "20");
        item("美容", 7, "A10", "面部护理", "2", "100");
        item("客房", 7, "K01", "标准间", "1", "300");
        item("美容", 8, "A10", "面部护理", "1", "50");
        // Holds OrderTemp IDs, not Other_Orders IDs. The beauty bill appears twice to show that it
        // is listed once, and index 3 is a line linked to no submitted bill.
        bill = {line(beauty), line(room), line(beauty), line(QVariant()), line(untagged)};
    }
    db::Database& db() { return t.db(); }
    qint64 submitted(const QVariant& hand, const char* kind, int number, const char* amount, const char* code)
    {
        db().exec("INSERT INTO Other_Orders (HandCode, SendType, SendBillID, SendBillCode, RecvMoney, RecvUser,"
                  " SendTime) VALUES (?, ?, ?, ?, ?, '101', '2026-03-02 10:15:30')",
                  {hand, QString::fromUtf8(kind), number, code, Money::parse(amount).toDb()});
        // Must directly follow the insert on the same connection, or it would return another row's
        // ID.
        return db().lastInsertId();
    }
    void item(const char* kind, int number, const char* price, const char* name, const char* num, const char* amount)
    {
        db().exec("INSERT INTO Other_Orders_List (SendType, SendBillID, PriceID, PriceName, ItemNum, RecvMoney, BG)"
                  " VALUES (?, ?, ?, ?, ?, ?, '')",
                  {QString::fromUtf8(kind), number, price, QString::fromUtf8(name), Money::parse(num).toDb(),
                   Money::parse(amount).toDb()});
    }
    // The hand tag is A01 whatever bill is linked, so the room bill under A02 can be found through
    // Other_OrdersID but not by tag.
    qint64 line(const QVariant& otherId)
    {
        db().exec("INSERT INTO OrderTemp (UserCode, HandCode, PriceId, ItemNum, Other_OrdersID) VALUES ('101', 'A01', ?, 1, ?)",
                  {TestVenue::Goods, otherId});
        return db().lastInsertId();
    }

    // Members are initialised in declaration order, so t must stay ahead of v, which is built from
    // t.share(); destruction runs the other way round.
    TestDb t;
    TestVenue v;
    qint64 beauty = 0, room = 0, untagged = 0;
    QList<qint64> bill;
};

QStringList column(const db::RecordSet& rows, const char* field)
{
    QStringList out;
    for (const db::Row& r : rows) out << r.text(field);
    return out;
}

// Each cell read needs an item, because QStandardItemModel::item() returns null where none was
// set.
QStringList column(const QStandardItemModel* m, int c)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) out << m->item(r, c)->text();
    return out;
}

} // namespace

class TestOtherOrders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void billsAndLines_data() { ENGINE_DATA(); }
    void billsAndLines();
    void window_data() { ENGINE_DATA(); }
    void window();
};

void TestOtherOrders::billsAndLines()
{
    QFETCH(QString, engine);
    OtherVenue v(engine);
    // Each submitted bill once, by hand tag; the untagged one first.
    const db::RecordSet bills = OtherOrdersOfBill(v.db(), v.bill);
    // The untagged bill was inserted after the other two and has the highest ID, so this order
    // cannot come from the IDs.
    QCOMPARE(column(bills, "ID"), (QStringList{QString::number(v.untagged), QString::number(v.beauty),
                                               QString::number(v.room)}));
    QVERIFY(OtherOrdersOfBill(v.db(), {v.bill.at(3)}).isEmpty());
    QVERIFY(OtherOrdersOfBill(v.db(), {}).isEmpty());

    QCOMPARE(column(OtherOrderLines(v.db(), "美容", 7), "PriceName"), (QStringList{"面部护理", "修眉"}));
    QCOMPARE(column(OtherOrderLines(v.db(), "客房", 7), "PriceName"), QStringList{"标准间"});
    // The quote counts as part of the kind's text, so nothing matches and the statement still
    // runs.
    QVERIFY(OtherOrderLines(v.db(), "美容'", 7).isEmpty());
}

void TestOtherOrders::window()
{
    QFETCH(QString, engine);
    OtherVenue v(engine);
    // Created before the window so that it is in place for everything the window does;
    // VERIFY_BOXES checks it at the end.
    ScriptedBoxes b;
    frmPay_OtherOrders w(v.db(), v.bill);
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("查询其它子系统开单明细"));
    QCOMPARE(w.ordersModel->rowCount(), 3);
    QCOMPARE(w.ordersModel->horizontalHeaderItem(4)->text(), QStringLiteral("发送时间"));
    // Row 1 is the beauty bill, after the untagged one. The stored time is shown without its year,
    // and the amount 120 with two decimals.
    QCOMPARE(w.ordersModel->item(1, 4)->text(), QStringLiteral("03-02 10:15:30"));
    QCOMPARE(w.ordersModel->item(1, 1)->text(), QStringLiteral("120.00"));
    // The first row has no hand tag: nothing below yet.
    QCOMPARE(w.linesModel->rowCount(), 0);
    // The four columns are set up even while there are no rows to show.
    QCOMPARE(w.linesModel->columnCount(), 4);
    QCOMPARE(w.ListFrame->title(), QString());

    // Changing the current row is what loads the lines and sets the frame title; no other call is
    // needed.
    w.TdbOtherOrders->setCurrentIndex(w.ordersModel->index(1, 0));
    QCOMPARE(column(w.linesModel, 0), (QStringList{"面部护理", "修眉"}));
    QCOMPARE(column(w.linesModel, 1), (QStringList{"2", "1"}));
    QCOMPARE(w.ListFrame->title(), QStringLiteral("A01 手牌消费明细表"));
    // This bill is also number 7, so the single line shown proves that the kind is passed along
    // with the number.
    w.TdbOtherOrders->setCurrentIndex(w.ordersModel->index(2, 0));
    QCOMPARE(column(w.linesModel, 0), QStringList{"标准间"});
    QCOMPARE(w.ListFrame->title(), QStringLiteral("A02 手牌消费明细表"));
    // Back to the untagged bill: the lines shown stay.
    w.TdbOtherOrders->setCurrentIndex(w.ordersModel->index(0, 0));
    QCOMPARE(column(w.linesModel, 0), QStringList{"标准间"});
    QCOMPARE(w.ListFrame->title(), QStringLiteral("A02 手牌消费明细表"));

    // A bill without such lines: two empty grids.
    frmPay_OtherOrders empty(v.db(), {v.bill.at(3)});
    QCOMPARE(empty.ordersModel->rowCount(), 0);
    QCOMPARE(empty.linesModel->rowCount(), 0);
    VERIFY_BOXES(b);
}

QTEST_MAIN(TestOtherOrders)
#include "tst_otherorders.moc"
