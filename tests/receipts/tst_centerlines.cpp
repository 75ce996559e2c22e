#include "TestDb.h"
#include "TestVenue.h"
#include "platform/db/Database.h"
#include "receipts/queries/CenterOrderLines.h"

#include <QTest>

using namespace receipts;

namespace {

// A settled bill "B0007" whose order-station lines were written out of
// order of their items: a ticket, a massage of clock kind 1, and a drink
// whose item has since been deleted from Prices. A line of another bill and
// a pending line (BillID 0) stand beside them.
struct CenterLines {
    explicit CenterLines(const QString& engine) : t(engine)
    {
        t.share();
        TestVenue v(db());
        db().exec("INSERT INTO Bills (BillCode, RecvUser, RecvTime, RecvMoney) VALUES ('B0007', ?, ?, 100)",
                  {TestVenue::CashierCode, QStringLiteral("2026-12-12 10:00:00")});
        bill = db().lastInsertId();
        db().exec("INSERT INTO TimeKind (TimeType, TimeName) VALUES (1, '轮钟'), (2, NULL)");
        line(bill, TestVenue::Ticket, "A01", 0);
        line(bill, TestVenue::Massage, "A02", 1);
        line(bill + 1, TestVenue::Goods, "A03", 0);
        line(0, TestVenue::Goods, "A04", 0);
        line(bill, QStringLiteral("X99"), "A05", 0);
    }
    db::Database& db() { return t.db(); }
    void line(qint64 billId, const QString& item, const char* hand, int workSele)
    {
        db().exec("INSERT INTO Center_Orders (SourceId, HandCode, PriceId, ItemNum, WorkSele, BillID, OrderID,"
                  " UserCode, ModiTime, OperateTime) VALUES (1, ?, ?, 1, ?, ?, 0, '301', ?, ?)",
                  {QString::fromLatin1(hand), item, workSele, billId, QStringLiteral("2026-12-12 09:00:00"),
                   QStringLiteral("2026-12-12 09:30:00")});
    }
    TestDb t;
    qint64 bill = 0;
};

} // namespace

class TestCenterLines : public QObject {
    Q_OBJECT
private slots:
    void lines_data() { ENGINE_DATA(); }
    void lines();
    void billIdOfText_data();
    void billIdOfText();
};

// The bill's lines by ID, the deleted item's line among them; the caption
// with the bill's code, and with an empty one for a bill that is not there.
void TestCenterLines::lines()
{
    QFETCH(QString, engine);
    CenterLines c(engine);
    const QString id = QString::number(c.bill);
    QStringList got;
    qint64 last = 0;
    for (const db::Row& r : CenterOrderLines(c.db(), id)) {
        QVERIFY(r.toInt("ID") > last);
        last = r.toInt("ID");
        got << r.text("HandCode") + '=' + (r.isNull("PriceName") ? QStringLiteral("NULL") : r.text("PriceName"));
    }
    QCOMPARE(got, (QStringList{"A01=浴资", "A02=中式足疗", "A05=NULL"}));
    QCOMPARE(CenterOrderCaption(CenterOrderBillCode(c.db(), id)), QStringLiteral("结帐流水号 (B0007) 的所有原始开单记录"));

    const QString missing = QString::number(c.bill + 1);
    QCOMPARE(CenterOrderCaption(CenterOrderBillCode(c.db(), missing)), QStringLiteral("结帐流水号 () 的所有原始开单记录"));
    QCOMPARE(CenterOrderLines(c.db(), missing).size(), 1);   // still looked up by that id

    QCOMPARE(TimeKindValueList(c.db()),
             (QVector<QPair<QString, QString>>{{"1", QStringLiteral("轮钟")}, {"2", QString()}}));
}

void TestCenterLines::billIdOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("id");   // -999: names no bill
    QTest::newRow("plain") << "12" << qint64(12);
    QTest::newRow("blanks, then text after the number") << "  12abc" << qint64(12);
    QTest::newRow("no number") << "abc" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("whole with zero fraction") << "12.00" << qint64(12);
    QTest::newRow("fraction") << "12.5" << qint64(-999);
    QTest::newRow("negative") << "-1" << qint64(-1);
}

void TestCenterLines::billIdOfText()
{
    QFETCH(QString, text);
    QFETCH(qint64, id);
    QCOMPARE(BillIdOfText(text).value_or(-999), id);
}

QTEST_MAIN(TestCenterLines)
#include "tst_centerlines.moc"
