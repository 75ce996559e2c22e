/*
 * Tests a data grid from its row store up to what a user sees, saves and prints. GridData holds
 * rows with a sort and a filter, DataGrid shows them through columns, and both are checked against
 * expected ids, texts, signals, pixels, file bytes and PDF pages. The six rows of bills() feed the
 * sort, filter, display and export tests, while one test reads a real table and another makes 150
 * rows to fill pages. Each test builds its own objects, so none relies on another having run. The
 * print preview handler is the one thing set outside a test's own objects, and its test puts the
 * old one back.
 */
#include "PdfText.h"
#include "TestDb.h"
#include "platform/db/Dialect.h"
#include "platform/grid/windows/DataGrid.h"
#include "platform/grid/GridFormat.h"
#include "platform/printing/Printing.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPageLayout>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using db::ColumnType;
using grid::DataGrid;
using grid::GridColumn;
using grid::GridData;

namespace {

// Rows as the engines hand them over: `types` as a driver reports them.
db::RecordSet makeRows(const QStringList& columns, const QList<QVariantList>& values, QVector<int> types = {})
{
    return db::RecordSet::fromRows(columns, values, std::move(types));
}

// Bills of a small list: the id names the row in expected orders. Amounts
// mix the ways numbers arrive (SQLite's integers and doubles, PostgreSQL's
// numeric text), and text that a plain text sort would misplace.
GridData bills()
{
    const QVariant null;
    // Rows 1 and 6 tie on Amount, At and, apart from letter case, Name, so they show whether ties
    // keep their order. Each of Amount, Name and At has one null, in rows 4, 5 and 3. At is
    // declared as text, but its year-first layout makes text order equal time order.
    return GridData(makeRows({"ID", "Amount", "Name", "At"},
                             {{1, 100, "bob", "2026-03-01 10:00:00"},
                              {2, 12.5, "Alice", "2026-02-28 23:59:59"},
                              {3, QString("9.5000"), "alice", null},
                              {4, null, "carol", "2026-03-01 09:00:00"},
                              {5, QString("-3.0000"), null, "2026-01-15 08:00:00"},
                              {6, 100, "Bob", "2026-03-01 10:00:00"}},
                             {QMetaType::Int, QMetaType::Double, QMetaType::QString, QMetaType::QString}));
}

// Reads through count() and row(i), which follow the current filter and sort, so one comparison
// checks both which rows are shown and in what order.
QList<int> ids(const GridData& d)
{
    QList<int> out;
    for (int i = 0; i < d.count(); ++i) out << d.row(i).value("ID").toInt();
    return out;
}

// Sets caption, field and number format and leaves the other members at their defaults; callers
// that need a hidden column or a value list set those afterwards. An empty format means plain
// display.
GridColumn column(const QString& caption, const QString& field, const QString& format = {})
{
    GridColumn c;
    c.caption = caption;
    c.dataField = field;
    c.numberFormat = format;
    return c;
}

// The footer row: the grid's own child that is neither the rows nor the caption.
QWidget* footerOf(DataGrid& g)
{
    // The first match wins, so another direct child widget added to DataGrid that is not a label
    // could be returned in place of the footer.
    for (QWidget* w : g.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != g.view() && !qobject_cast<QLabel*>(w)) return w;
    return nullptr;
}

// Takes the colour two pixels in from the cell's left edge at half height, to read the background
// rather than the text. The cell must be scrolled into view, because its rectangle is in viewport
// coordinates and the image covers just the viewport.
QColor pixelOfCell(DataGrid& g, int row, int column)
{
    const QImage img = g.view()->viewport()->grab().toImage();
    const QRect r = g.view()->visualRect(g.view()->model()->index(row, column));
    return img.pixelColor(r.left() + 2, r.center().y());
}

} // namespace

// Qt Test runs the private slots as tests, and runs a slot ending in _data first to supply the
// rows for the test of the same name. Such a pair must be renamed together, or the test loses its
// data.
class TestDataGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formats_data();
    void formats();
    void sortOrders_data();
    void sortOrders();
    void sortRefusesUnknownField();
    void filterFollowsSort();
    // The macro must provide a column called "engine", because numericDetection fetches its value
    // under that name and opens its database with it.
    void numericDetection_data() { ENGINE_DATA(); }
    void numericDetection();
    void cellsShowFormatsAndValueLists();
    void currentRowAndActivation();
    void cellStyleFollowsShownRows();
    void footerUnderColumns();
    void headerSortClicks();
    void exportTextAsShown();
    void printPreviewPages();
};

void TestDataGrid::formats_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // Month 11, day 05, hour 14, minute 07 and second 09 all differ, so a format that mixes up
    // month and minutes gives a visibly wrong text.
    const QVariant at(QStringLiteral("2026-11-05 14:07:09"));
    QTest::newRow("plain double") << QVariant(12.5) << "" << "12.5";
    QTest::newRow("plain integer") << QVariant(100) << "" << "100";
    // In binary doubles the sum is 0.30000000000000004; plain display must not let that tail
    // through.
    QTest::newRow("plain sum double") << QVariant(0.1 + 0.2) << "" << "0.3";
    QTest::newRow("null") << QVariant() << "0.00" << "";
    QTest::newRow("two places") << QVariant(QStringLiteral("12.3450")) << "0.00" << "12.35";
    // Halves round away from zero, so -2.5 gives -3 and not -2. In the next row -0.004 rounds to
    // nothing and must lose its minus sign as well.
    QTest::newRow("half up negative") << QVariant(-2.5) << "0" << "-3";
    QTest::newRow("rounds to zero") << QVariant(-0.004) << "0.00" << "0.00";
    // Rounding to two places carries through all the nines and adds a seventh digit before the
    // point. The separators therefore have to be placed after rounding; grouping the unrounded
    // 999,999 would miss the second comma.
    QTest::newRow("grouped carry") << QVariant(999999.995) << "#,##0.00" << "1,000,000.00";
    QTest::newRow("grouped negative") << QVariant(QStringLiteral("-1234567.8000")) << "#,##0.00" << "-1,234,567.80";
    QTest::newRow("grouped small") << QVariant(5) << "#,##0.00" << "5.00";
    QTest::newRow("number format on text") << QVariant(QStringLiteral("abc")) << "0.00" << "abc";
    QTest::newRow("yy-MM-dd HH:mm") << at << "yy-MM-dd HH:mm" << "26-11-05 14:07";
    QTest::newRow("MM-dd HH:mm") << at << "MM-dd HH:mm" << "11-05 14:07";
    QTest::newRow("MM-dd HH:mm:ss") << at << "MM-dd HH:mm:ss" << "11-05 14:07:09";
    // Lower-case mm means the month next to the day and the minutes after hh: the same two letters
    // give 11 in the date and 07 in the time. Lower-case hh still counts 24 hours, giving 14.
    QTest::newRow("yy-mm-dd hh:mm:ss") << at << "yy-mm-dd hh:mm:ss" << "26-11-05 14:07:09";
    QTest::newRow("mm-dd hh:mm") << at << "mm-dd hh:mm" << "11-05 14:07";
    QTest::newRow("yy-mm-dd hh:mm") << at << "yy-mm-dd hh:mm" << "26-11-05 14:07";
    QTest::newRow("yyyy-MM-dd HH:mm:ss") << at << "yyyy-MM-dd HH:mm:ss" << "2026-11-05 14:07:09";
    QTest::newRow("date value") << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))) << "MM-dd HH:mm"
                                << "01-02 03:04";
    // A date without a time counts as midnight, so the time part shows 00:00 instead of staying
    // empty.
    QTest::newRow("date only") << QVariant(QStringLiteral("2026-01-02")) << "yy-mm-dd hh:mm" << "26-01-02 00:00";
    QTest::newRow("date format on text") << QVariant(QStringLiteral("无")) << "MM-dd HH:mm" << "无";
}

void TestDataGrid::formats()
{
    QFETCH(QVariant, value);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(grid::formatValue(value, format), expected);
}

void TestDataGrid::sortOrders_data()
{
    QTest::addColumn<QString>("orderText");
    QTest::addColumn<QList<int>>("expected");
    // Numbers by value whatever form they came in, nulls first ascending.
    QTest::newRow("amount asc") << "Amount Asc" << QList<int>{4, 5, 3, 2, 1, 6};
    QTest::newRow("amount desc") << "amount DESC" << QList<int>{1, 6, 2, 3, 5, 4};
    // Text ignores letter case; equal rows keep their order.
    QTest::newRow("name bare") << "Name" << QList<int>{5, 2, 3, 1, 6, 4};
    // The null At of row 3 comes last here, since descending order turns the nulls-first rule
    // round as well.
    QTest::newRow("dates as text") << "At Desc" << QList<int>{1, 6, 4, 2, 5, 3};
    QTest::newRow("two keys") << "Amount Desc, ID Desc" << QList<int>{6, 1, 2, 3, 5, 4};
    // Carol (4) leads, then bob and Bob (1, 6), then Alice and alice (2, 3), with the null (5)
    // last. The second key has no direction and so sorts ascending within each name. Brackets
    // around a field and a missing blank after the comma are accepted.
    QTest::newRow("bracketed") << "[Name] Desc,ID" << QList<int>{4, 1, 6, 2, 3, 5};
}

void TestDataGrid::sortOrders()
{
    QFETCH(QString, orderText);
    QFETCH(QList<int>, expected);
    GridData d = bills();
    // Leaves the rows in reverse before the sort under test. "Amount Asc" must still give 1 before
    // 6 for the two amounts of 100, so ties fall back to the order in which the rows were loaded,
    // not to the order last shown.
    QVERIFY(d.sort(QStringLiteral("ID Desc")));
    QVERIFY(d.sort(orderText));
    QCOMPARE(ids(d), expected);
    // The sort text is kept as the caller wrote it, letter case and brackets included, not rebuilt
    // from the parsed keys.
    QCOMPARE(d.sortText(), orderText.trimmed());
}

// A sort is all or nothing: in "Amount Asc, Nowhere" the first key is good, yet neither the row
// order nor the remembered sort text may change. Callers can thus ignore a false result and still
// have a consistent list.
void TestDataGrid::sortRefusesUnknownField()
{
    GridData d = bills();
    QVERIFY(d.sort(QStringLiteral("Amount Desc")));
    const QList<int> before = ids(d);
    // What a click on a column without a field, or a mistyped field, gives.
    for (const QString& orderText : {QStringLiteral("Amount Asc, Nowhere"), QStringLiteral(""), QStringLiteral(" Asc")}) {
        QVERIFY2(!d.sort(orderText), qPrintable(orderText));
        QCOMPARE(ids(d), before);
        QCOMPARE(d.sortText(), QStringLiteral("Amount Desc"));
    }
}

void TestDataGrid::filterFollowsSort()
{
    GridData d = bills();
    // The text is just a label that filterText() gives back; the function decides which rows stay.
    // Rows 3 (9.5), 4 (null) and 5 (-3) fall out.
    d.setFilter(QStringLiteral("Amount >= 10"), [](const db::Row& r) { return r.money("Amount") >= Money::fromInt(10); });
    QCOMPARE(ids(d), (QList<int>{1, 2, 6}));
    QVERIFY(d.sort(QStringLiteral("Name Asc, ID Desc")));
    QCOMPARE(ids(d), (QList<int>{2, 6, 1}));
    // A copy carries the filter, its text and the sorted order along, and clearing the filter on d
    // below works on the original.
    const GridData copy = d;
    QCOMPARE(ids(copy), (QList<int>{2, 6, 1}));
    QCOMPARE(copy.filterText(), QStringLiteral("Amount >= 10"));
    d.clearFilter();
    QCOMPARE(d.count(), 6);
    QCOMPARE(d.filterText(), QString());
    QCOMPARE(d.row(0).value("ID").toInt(), 5); // still sorted by name: the null first
}

void TestDataGrid::numericDetection()
{
    // The same checks run once for each engine row, because engines differ in how they report
    // column types and in the form in which numbers arrive.
    QFETCH(QString, engine);
    TestDb t(engine);
    db::Database& conn = t.db();
    const db::Dialect& x = conn.dialect();
    conn.exec(QStringLiteral("CREATE TABLE Sale (ID %1, Qty %2, Amount %3, At %4, Code %5, Note %6)")
                  .arg(x.columnType(ColumnType::Identity), x.columnType(ColumnType::Int),
                       x.columnType(ColumnType::Money), x.columnType(ColumnType::DateTime),
                       x.columnType(ColumnType::VarChar, 20, true), x.columnType(ColumnType::VarChar, 50)));
    // Amounts go through Money, so each is bound in the form Money gives for the database rather
    // than as the literal text.
    const auto add = [&](int qty, const char* amount, const char* code, const QVariant& note) {
        conn.exec("INSERT INTO Sale (Qty, Amount, At, Code, Note) VALUES (?, ?, GETDATE(), ?, ?)",
                  {qty, Money::parse(amount).toDb(), code, note});
    };
    add(2, "12.5", "A01", QVariant());
    // "0012" looks like a number but sits in a text column. Code has to be judged as text, or its
    // leading zeros would be at risk and its order would change.
    add(1, "100", "0012", QStringLiteral("x"));
    add(3, "0.1", "B7", QVariant());

    // Total, Twice and Maybe are expressions, for which SQLite has no declared column type to
    // report. Maybe is also null in the first row, where Qty is 2, so looking at the first row's
    // value alone cannot settle whether the field is numeric.
    GridData rows(conn.query(QStringLiteral(
        "SELECT ID, Qty, Amount, At, Code, Note, SUM(Amount) OVER () AS Total, Qty * 2 AS Twice, "
        "CASE WHEN Qty <> 2 THEN Amount END AS Maybe FROM Sale ORDER BY ID")));
    const QList<QPair<const char*, bool>> expected{{"ID", true},    {"Qty", true},   {"Amount", true},
                                                   {"At", false},   {"Code", false}, {"Note", false},
                                                   {"Total", true}, {"Twice", true}, {"Maybe", true}};
    for (const auto& [field, numeric] : expected)
        QVERIFY2(rows.isNumericField(rows.fieldIndex(field)) == numeric, field);

    GridData sums(conn.query(QStringLiteral("SELECT Code, SUM(Amount) AS Total, COUNT(*) AS N FROM Sale GROUP BY Code")));
    QVERIFY(sums.isNumericField(sums.fieldIndex("Total")));
    QVERIFY(sums.isNumericField(sums.fieldIndex("N")));
    QVERIFY(!sums.isNumericField(sums.fieldIndex("Code")));

    // The money column sorts by value and shows plainly on both engines.
    QVERIFY(rows.sort(QStringLiteral("Amount Desc")));
    DataGrid g;
    g.setData(rows);
    const int amount = g.columnIndex(QStringLiteral("Amount"));
    // By value the order is 100, 12.5, 0.1; a descending text sort would put "12.5" before "100".
    // Note that displayText takes the column first and then the row.
    QCOMPARE((QStringList{g.displayText(amount, 0), g.displayText(amount, 1), g.displayText(amount, 2)}),
             (QStringList{"100", "12.5", "0.1"}));
    QVERIFY(rows.sort(QStringLiteral("Code")));
    QCOMPARE(rows.row(0).value("Code").toString(), QStringLiteral("0012"));
}

void TestDataGrid::cellsShowFormatsAndValueLists()
{
    DataGrid g;
    GridColumn id = column(QStringLiteral("单号"), QStringLiteral("ID"));
    GridColumn amount = column(QStringLiteral("金额"), QStringLiteral("Amount"), QStringLiteral("#,##0.00"));
    GridColumn name = column(QStringLiteral("姓名"), QStringLiteral("Name"));
    name.translate = true;
    name.valueList = {{QStringLiteral("ALICE"), QStringLiteral("爱丽丝")}, {QStringLiteral("bob"), QStringLiteral("鲍勃")}};
    GridColumn at = column(QStringLiteral("时间"), QStringLiteral("At"), QStringLiteral("MM-dd HH:mm"));
    // Has no field behind it, so its cells show empty text; it still counts in the column
    // numbering, as index 4.
    GridColumn hidden = column(QStringLiteral("备注"), QString());
    hidden.visible = false;
    g.setColumns({id, amount, name, at, hidden});
    g.setData(bills());
    QCOMPARE(g.rowCount(), 6);
    QVERIFY(g.view()->isColumnHidden(4));

    // Stored values match the list as the database compares texts.
    QCOMPARE(g.displayText(2, 0), QStringLiteral("鲍勃"));
    QCOMPARE(g.displayText(2, 1), QStringLiteral("爱丽丝"));
    QCOMPARE(g.displayText(2, 3), QStringLiteral("carol"));
    QCOMPARE(g.displayText(2, 4), QString());
    QCOMPARE(g.displayText(1, 2), QStringLiteral("9.50"));
    QCOMPARE(g.displayText(3, 1), QStringLiteral("02-28 23:59"));
    QCOMPARE(g.displayText(4, 1), QString());

    g.setCurrentRow(2);
    // Cells of the current row are looked up by caption. cellValue gives the stored "9.5000",
    // untouched by the number format, while cellText gives the text as shown. A caption that no
    // column has gives null.
    QCOMPARE(g.cellValue(QStringLiteral("金额")).toString(), QStringLiteral("9.5000"));
    QCOMPARE(g.cellText(QStringLiteral("姓名")), QStringLiteral("爱丽丝"));
    QVERIFY(g.cellValue(QStringLiteral("没有")).isNull());

    // Numbers stand right; a numeric code shown through its value list is text.
    auto align = [&g](int column) {
        return g.view()->model()->index(0, column).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask;
    };
    QCOMPARE(align(1), int(Qt::AlignRight));
    g.setValueList(QStringLiteral("金额"), {{QStringLiteral("9.5"), QStringLiteral("九元五角")}});
    QCOMPARE(align(1), int(Qt::AlignLeft));
    // Takes the list off the amount column again and switches its translation off.
    g.setValueList(QStringLiteral("金额"), {}, false);

    // Translation off shows the stored text again.
    g.setValueList(QStringLiteral("姓名"), g.column(2).valueList, false);
    QCOMPARE(g.cellText(QStringLiteral("姓名")), QStringLiteral("alice"));
    QCOMPARE(g.currentRow(), 2);

    // Without declared columns, one per field.
    DataGrid plain;
    plain.setData(bills());
    QCOMPARE(plain.columnCount(), 4);
    QCOMPARE(plain.column(1).caption, QStringLiteral("Amount"));
    QCOMPARE(plain.displayText(1, 2), QStringLiteral("9.5"));
    // A window sizes them after each query; the next query's fields differ.
    plain.setColumnWidth(QStringLiteral("Amount"), 120);
    // Changing a column through the returned reference is followed by refresh() before the new
    // format is read back.
    plain.column(1).numberFormat = QStringLiteral("0.00");
    plain.refresh();
    QCOMPARE(plain.displayText(1, 2), QStringLiteral("9.50"));
    // Columns made from the fields are replaced when the next rows bring other fields, even after
    // a width or format was set on them. cellText reads the current row, so the new rows must also
    // have made their first row current.
    plain.setRows(makeRows({"手牌号", "应收"}, {{"A01", 5}}));
    QCOMPARE(plain.columnCount(), 2);
    QCOMPARE(plain.cellText(QStringLiteral("应收")), QStringLiteral("5"));
}

void TestDataGrid::currentRowAndActivation()
{
    DataGrid g;
    // The spies have to exist before setData, which already announces row 0. takeFirst empties the
    // list again, so each later check sees just the signal of the step before it.
    QSignalSpy changed(&g, &DataGrid::currentRowChanged);
    QSignalSpy activated(&g, &DataGrid::rowActivated);
    QSignalSpy header(&g, &DataGrid::headerClicked);
    g.setData(bills());
    QCOMPARE(g.currentRow(), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.takeFirst().at(0).toInt(), 0);

    g.setCurrentRow(3);
    QCOMPARE(changed.takeFirst().at(0).toInt(), 3);
    // A sort or a filter starts again at the first row, and says so even
    // when that row was current already.
    QVERIFY(g.sort(QStringLiteral("Amount Desc")));
    QCOMPARE(changed.takeFirst().at(0).toInt(), 0);
    QCOMPARE(g.cellValue(QStringLiteral("ID")).toInt(), 1);
    QVERIFY(!g.sort(QStringLiteral("Nowhere")));
    QVERIFY(changed.isEmpty());
    // With no rows left the current row is -1, the signal says so, and cell lookups give null
    // instead of failing. Clearing the filter brings row 0 back.
    g.setFilter(QStringLiteral("none"), [](const db::Row&) { return false; });
    QCOMPARE(changed.takeFirst().at(0).toInt(), -1);
    QCOMPARE(g.currentRow(), -1);
    QVERIFY(g.cellValue(QStringLiteral("ID")).isNull());
    g.clearFilter();
    QCOMPARE(changed.takeFirst().at(0).toInt(), 0);

    // Enter and a double click activate the current row.
    g.resize(500, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.setCurrentRow(2);
    g.view()->setFocus();
    QTest::keyClick(g.view(), Qt::Key_Return);
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.takeFirst().at(0).toInt(), 2);
    const QRect r = g.view()->visualRect(g.view()->model()->index(4, 0));
    // A real double click: the first click, then the second as a double click.
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(g.view()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.takeFirst().at(0).toInt(), 4);

    // A header click is told, and sorts nothing by itself.
    const QHeaderView* h = g.view()->horizontalHeader();
    // Mouse events for a header go to its viewport. The x position lies just inside section 1, and
    // the signal reports that column's index. The sort text checked afterwards is the one set
    // earlier, which also outlived the filter being set and cleared.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(1) + 5, h->height() / 2));
    QCOMPARE(header.size(), 1);
    QCOMPARE(header.first().at(0).toInt(), 1);
    QCOMPARE(g.data().sortText(), QStringLiteral("Amount Desc"));
}

void TestDataGrid::cellStyleFollowsShownRows()
{
    DataGrid g;
    g.resize(500, 300);
    g.setData(bills());
    const QColor red(220, 40, 40);
    QList<QPair<int, int>> asked;
    // Rows of negative amounts red, as a window decides from the shown row.
    g.setCellStyle([&](int row, int column) -> std::optional<QColor> {
        asked.append({row, column});
        if (g.data().row(row).money("Amount").isNegative()) return red;
        return std::nullopt;
    });
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QVERIFY(g.sort(QStringLiteral("Amount Asc")));   // ID 5 (-3) is the second shown row
    g.setCurrentRow(1);
    // Drops the questions asked during earlier painting, so the checks below cover just the cells
    // painted for the images taken from here on.
    asked.clear();
    const QColor current = pixelOfCell(g, 1, 2);
    QCOMPARE(current, red);                          // current or not, the style holds
    QCOMPARE(pixelOfCell(g, 1, 0), red);
    // The neighbours are ID 4, whose null amount does not count as negative, and ID 3 with 9.5.
    QVERIFY(pixelOfCell(g, 0, 0) != red);
    QVERIFY(pixelOfCell(g, 2, 0) != red);
    QVERIFY(asked.contains(qMakePair(1, 2)));
    // Indexes must lie within the shown rows and columns, since a style function uses the row to
    // fetch data without checking it.
    for (const auto& [row, column] : asked) {
        QVERIFY(row >= 0 && row < g.rowCount());
        QVERIFY(column >= 0 && column < g.columnCount());
    }
    g.setCurrentRow(2);
    QCOMPARE(pixelOfCell(g, 1, 1), red);
}

void TestDataGrid::footerUnderColumns()
{
    DataGrid g;
    g.setColumns({column(QStringLiteral("姓名"), QStringLiteral("Name")),
                  column(QStringLiteral("金额"), QStringLiteral("Amount"), QStringLiteral("0.00"))});
    g.setData(bills());
    g.resize(400, 250);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QWidget* footer = footerOf(g);
    // Without any text the footer takes no place. A widget counts as visible only while its window
    // is shown, so this check and the one below must come after show().
    QVERIFY(footer && !footer->isVisible());
    g.setFooter(QStringLiteral("金额"), QStringLiteral("合计 218.00"));
    g.setFooter(QStringLiteral("姓名"), QStringLiteral("6 笔"));
    QVERIFY(footer->isVisible());
    QCOMPARE(g.footerText(QStringLiteral("金额")), QStringLiteral("合计 218.00"));
    QCOMPARE(g.footerText(QStringLiteral("单号")), QString());

    // The footer's text sits under its column: widening the first column
    // moves the amount's footer right with it.
    const auto footerInk = [&](int col) {
        QApplication::processEvents();
        const QImage img = footer->grab().toImage();
        const QColor bg = img.pixelColor(img.width() - 2, img.height() / 2);
        const QHeaderView* h = g.view()->horizontalHeader();
        const int origin = g.view()->viewport()->mapTo(&g, QPoint(0, 0)).x() - footer->x();
        const int left = origin + h->sectionViewportPosition(col) + 2;
        const int right = qMin(left + h->sectionSize(col) - 4, img.width());
        int ink = 0;
        for (int x = left; x < right; ++x)
            for (int y = 3; y < img.height() - 1; ++y)
                if (img.pixelColor(x, y) != bg) ++ink;
        return QPair<int, int>(left, ink);
    };
    const auto before = footerInk(1);
    QVERIFY(before.second > 0);
    g.setColumnWidth(QStringLiteral("姓名"), g.view()->columnWidth(0) + 80);
    const auto after = footerInk(1);
    // The area measured moved by at least the 80 pixels added. Finding the same amount of ink
    // there shows that the text moved along and was not cut.
    QVERIFY(after.first >= before.first + 80);
    QCOMPARE(after.second, before.second);
}

void TestDataGrid::headerSortClicks()
{
    // Clicks in turn and the sort each gives.
    const QList<QPair<QString, QString>> clicks{{"Amount", "Amount Asc"}, {"Amount", "Amount Desc"},
                                                {"amount", "amount Asc"}, {"Name", "Name Asc"},
                                                {"", ""},                 {"Name", "Name Desc"}};
    // Holds the last field and direction between clicks. The same field flips the direction, even
    // when spelled "amount", and another field starts ascending. An empty field gives an empty
    // sort but is not remembered, so the following click on Name turns to descending.
    grid::HeaderSort s;
    for (const auto& [field, expected] : clicks) QCOMPARE(s.click(field), expected);
}

void TestDataGrid::exportTextAsShown()
{
    QTemporaryDir dir;
    DataGrid g;
    GridColumn name = column(QStringLiteral("姓名"), QStringLiteral("Name"));
    name.translate = true;
    name.valueList = {{QStringLiteral("bob"), QStringLiteral("鲍勃")}};
    GridColumn hidden = column(QStringLiteral("时间"), QStringLiteral("At"));
    hidden.visible = false;
    g.setColumns({column(QStringLiteral("单号"), QStringLiteral("ID")), hidden, name,
                  column(QStringLiteral("金额"), QStringLiteral("Amount"), QStringLiteral("0.00"))});
    g.setData(bills());
    QVERIFY(g.sort(QStringLiteral("Amount Desc")));
    // The sort gives 1, 6, 2, 3, 5, 4, and taking out ID 2 leaves the order expected in the file.
    g.setFilter(QStringLiteral("some"), [](const db::Row& r) { return r.value("ID").toInt() != 2; });
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    QVERIFY(g.exportText(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark and ends each line with CR LF. Captions form
    // the first line, the hidden column is left out, values appear translated and formatted, and a
    // null becomes an empty field between its commas.
    QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("单号,姓名,金额\r\n"
                                                                    "1,鲍勃,100.00\r\n"
                                                                    "6,鲍勃,100.00\r\n"
                                                                    "3,alice,9.50\r\n"
                                                                    "5,,-3.00\r\n"
                                                                    "4,carol,\r\n").toUtf8());
    // A folder that does not exist must be reported through the result.
    QVERIFY(!g.exportText(dir.filePath(QStringLiteral("no/such/folder/list.csv"))));
}

void TestDataGrid::printPreviewPages()
{
    QTemporaryDir dir;
    DataGrid g;
    g.setCaption(QStringLiteral("结帐单列表"));
    g.setColumns({column(QStringLiteral("单号"), QStringLiteral("ID")),
                  column(QStringLiteral("收银员"), QStringLiteral("Name")),
                  column(QStringLiteral("金额"), QStringLiteral("Amount"), QStringLiteral("0.00"))});
    // Enough rows for three pages, in an order the sort gives.
    QList<QVariantList> values;
    for (int i = 1; i <= 150; ++i) values.append({i, QStringLiteral("张%1").arg(i), i * 10});
    g.setData(GridData(makeRows({"ID", "Name", "Amount"}, values)));
    QVERIFY(g.sort(QStringLiteral("ID Desc")));

    QString plain;
    bool landscape = false;
    const QString pdf = dir.filePath(QStringLiteral("grid.pdf"));
    // The handler takes the place of the preview and writes the pages to a PDF. A QVERIFY that
    // fails inside it leaves just the handler, so the code after printPreview still runs.
    const report::PrintDevice old = report::setPreviewHandler(
        [&](QTextDocument& doc, QPagedPaintDevice& page, const report::PrintTarget& target) {
            plain = doc.toPlainText();
            landscape = page.pageLayout().orientation() == QPageLayout::Landscape;
            QTextDocument header;
            header.setHtml(target.pageHeaderHtml);
            // Looks at the first piece of text in the header, which must be in italics.
            QVERIFY(header.begin().begin().fragment().charFormat().fontItalic());
            QPdfWriter writer(pdf);
            writer.setPageLayout(page.pageLayout());
            // The document must be laid out for the PDF writer before its pages are painted there.
            report::layOutOn(doc, writer);
            QVERIFY(report::paintPages(doc, writer, target));
        });
    g.printPreview({QString(), true, 10});
    // Put back before the checks that follow, because a failing QVERIFY returns at once and would
    // leave a handler holding references to this function's dead locals.
    report::setPreviewHandler(old);

    QVERIFY(landscape);
    // The line break after 张1 matters: without it the search would already match the beginning of
    // 张150.
    QVERIFY(plain.indexOf(QStringLiteral("张150")) < plain.indexOf(QStringLiteral("张1\n")));
    QVERIFY(plain.contains(QStringLiteral("1500.00")));
    // The extracted text separates pages with form feeds. Page numbers in the footer start at 1,
    // while p starts at 0.
    const QStringList pages = pdfText(pdf).split(u'\f', Qt::SkipEmptyParts);
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    for (int p = 0; p < pages.size(); ++p) {
        const QString& page = pages.at(p);
        if (page.trimmed().isEmpty()) continue;
        QVERIFY2(page.contains(QStringLiteral("结帐单列表")), qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("收银员")), qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("Page: %1").arg(p + 1)), qPrintable(page));
        // The footer is below the rows, the caption above them.
        QVERIFY(page.indexOf(QStringLiteral("结帐单列表")) < page.indexOf(QStringLiteral("收银员")));
        QVERIFY(page.indexOf(QStringLiteral("张")) < page.indexOf(QStringLiteral("Page:")));
    }
    QVERIFY(pages.first().contains(QStringLiteral("张150")));
    // Either a blank or a line break may follow the name in the extracted text; one of them is
    // needed to tell row 1 from rows such as 10 or 150.
    QVERIFY(pages.last().contains(QStringLiteral("张1 ")) || pages.last().contains(QStringLiteral("张1\n")));
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file, and its name must match this
// file's.
QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
