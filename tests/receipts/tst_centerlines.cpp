#include "TestDb.h"
#include "TestVenue.h"
#include "platform/db/Database.h"
#include "ScriptedBoxes.h"
#include "core/LoginState.h"
#include "platform/printing/Printing.h"
#include "receipts/queries/CenterOrderLines.h"
#include "receipts/windows/frmRptCenter_Order.h"

#include <QAction>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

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
        line(bill, TestVenue::Ticket, "A03", 0);
        line(bill, TestVenue::Massage, "A01", 1);
        line(bill + 1, TestVenue::Goods, "A02", 0);
        line(0, TestVenue::Goods, "A04", 0);
        line(bill, QStringLiteral("X99"), "A05", 2);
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

// The texts a column of the grid shows, top to bottom.
QString shown(const grid::DataGrid* g, const QString& caption)
{
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r) out << g->displayText(g->columnIndex(caption), r);
    return out.join(',');
}

void clickHeader(grid::DataGrid* g, const QString& caption)
{
    QHeaderView* h = g->view()->horizontalHeader();
    const int c = g->columnIndex(caption);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(c) + 4, h->height() / 2));
}

} // namespace

class TestCenterLines : public QObject {
    Q_OBJECT
private slots:
    void lines_data() { ENGINE_DATA(); }
    void lines();
    void billIdOfText_data();
    void billIdOfText();
    void window_data() { ENGINE_DATA(); }
    void window();
    void windowWithoutBill_data() { ENGINE_DATA(); }
    void windowWithoutBill();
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
    QCOMPARE(got, (QStringList{"A03=浴资", "A01=中式足疗", "A05=NULL"}));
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

// The bill's lines by ID with the caption, the clock kinds by name, the
// hidden OrderId and id; header clicks cycle ascending and descending and
// start ascending again on another column; the preview is headed by the
// grid's caption.
void TestCenterLines::window()
{
    QFETCH(QString, engine);
    CenterLines c(engine);
    ScriptedBoxes boxes;
    PassValue = QString::number(c.bill);
    PassValue2.clear();
    frmRptCenter_Order w;
    w.show();
    grid::DataGrid* g = w.TDBOrders;
    QCOMPARE(w.windowTitle(), QStringLiteral("原始开单查询"));
    QCOMPARE(g->caption(), QStringLiteral("结帐流水号 (B0007) 的所有原始开单记录"));
    QCOMPARE(shown(g, "手牌号"), QStringLiteral("A03,A01,A05"));
    QCOMPARE(shown(g, "服务项目"), QStringLiteral("浴资,中式足疗,"));
    QCOMPARE(shown(g, "类别"), QStringLiteral("0,轮钟,"));
    QCOMPARE(shown(g, "首开单时间"), QStringLiteral("12-12 09:00,12-12 09:00,12-12 09:00"));
    QCOMPARE(shown(g, "操作时间").section(',', 0, 0), QStringLiteral("12-12 09:30:00"));
    for (const char* hidden : {"OrderId", "id"}) {
        const int i = g->columnIndex(hidden);
        QVERIFY(i >= 0 && g->view()->isColumnHidden(i));
    }
    for (const char* field : {"SourceID", "HouseCode", "EmpCode", "ItemNum", "WorkStartTime", "WorkEndTime",
                              "DZ_Diff_Time", "UserCode"})
        QVERIFY2(g->data().fieldIndex(field) >= 0, field);

    clickHeader(g, "手牌号");
    QCOMPARE(shown(g, "手牌号"), QStringLiteral("A01,A03,A05"));
    clickHeader(g, "手牌号");
    QCOMPARE(shown(g, "手牌号"), QStringLiteral("A05,A03,A01"));
    clickHeader(g, "手牌号");
    QCOMPARE(shown(g, "手牌号"), QStringLiteral("A01,A03,A05"));
    clickHeader(g, "服务项目");
    QCOMPARE(shown(g, "服务项目"), QStringLiteral(",中式足疗,浴资"));

    QString header;
    const auto previous = report::setPreviewHandler(
        [&](QTextDocument&, QPagedPaintDevice&, const report::PrintTarget& t) { header = t.pageHeaderHtml; });
    w.Print->trigger();
    report::setPreviewHandler(previous);
    QVERIFY(header.contains("结帐流水号 (B0007) 的所有原始开单记录"));
    VERIFY_BOXES(boxes);
}

// A bill that Bills does not hold: an empty code in the caption, its lines
// still looked up by the id; a bill without lines: an empty, unsorted grid.
void TestCenterLines::windowWithoutBill()
{
    QFETCH(QString, engine);
    CenterLines c(engine);
    ScriptedBoxes boxes;
    PassValue = QString::number(c.bill + 1);
    frmRptCenter_Order missing;
    QCOMPARE(missing.TDBOrders->caption(), QStringLiteral("结帐流水号 () 的所有原始开单记录"));
    QCOMPARE(shown(missing.TDBOrders, "手牌号"), QStringLiteral("A02"));

    PassValue = QString::number(c.bill + 2);
    frmRptCenter_Order empty;
    QCOMPARE(empty.TDBOrders->caption(), QStringLiteral("结帐流水号 () 的所有原始开单记录"));
    QCOMPARE(empty.TDBOrders->rowCount(), 0);
    QVERIFY(empty.TDBOrders->data().sortText().isEmpty());
    VERIFY_BOXES(boxes);
}

QTEST_MAIN(TestCenterLines)
#include "tst_centerlines.moc"
