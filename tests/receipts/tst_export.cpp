/*
 * Checks the export of a data grid to a file, from the cell and text rules up to a whole run of
 * the export behind a save dialog. What the writers produce is read back by a separate Python
 * script that answers in JSON, so a mistake in a writer cannot hide behind a matching mistake in a
 * C++ reader. Runs of the whole export replace the save dialog with a fixed path and the message
 * boxes with scripted answers; both must be in place before the export is called. Tests that need
 * the script are skipped, not failed, where Python or its workbook module is absent.
 */
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "platform/db/Dialect.h"
#include "platform/grid/windows/DataGrid.h"
#include "receipts/queries/CsvFile.h"
#include "receipts/queries/ExportPlan.h"
#include "receipts/queries/XlsWorkbook.h"
#include "receipts/windows/ExportGridFile.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace receipts;

namespace {

// An absolute path, so the result does not depend on the PATH of the user who runs the tests.
const QString Python = QStringLiteral("/usr/bin/python3");
// The build has to define the macro as a plain string literal, since QStringLiteral accepts
// nothing else.
const QString ReadBack = QStringLiteral(EXPORT_READBACK_SCRIPT);

// True only if the interpreter starts, ends by itself within 60 seconds and returns 0. A missing
// interpreter makes waitForFinished fail, so it counts as "cannot run" and needs no check of its
// own.
bool canRun(const QStringList& args)
{
    QProcess p;
    p.start(Python, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The static local keeps the first answer, so the interpreter is started for this question at most
// once per test run.
bool haveXlrd()
{
    static const bool have = canRun({QStringLiteral("-c"), QStringLiteral("import xlrd")});
    return have;
}

// A macro and not a function, because QSKIP returns from the function it stands in and has to
// leave the test itself. The do/while wrapper makes it one statement, so it can follow an if
// without braces.
#define NEED_XLRD() do { if (!haveXlrd()) QSKIP("/usr/bin/python3 cannot import xlrd (python3-xlrd): nothing reads the workbook back"); } while (0)
// Asks for the csv module alone, so the text tests still run where xlrd is not installed. The
// answer is not kept: each use starts the interpreter again.
#define NEED_PYTHON() do { if (!canRun({QStringLiteral("-c"), QStringLiteral("import csv")})) QSKIP("no /usr/bin/python3 to read the text back"); } while (0)

// Runs the script with the given arguments and returns the JSON object it prints. On a timeout or
// a non-zero exit it warns with the script's error output and returns an empty object, so callers
// meet missing keys and have to choose comparisons that fail on them. The five minutes leave room
// for the largest sheets.
QJsonObject runReadBack(const QStringList& args)
{
    QProcess p;
    p.start(Python, QStringList{ReadBack} + args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning("read-back failed: %s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A cell as read back: text as it is, a number as "=" and its shortest
// decimal form, an empty cell as "".
QString cellText(const QJsonValue& cell)
{
    if (cell.isNull()) return {};
    const QJsonObject o = cell.toObject();
    // The "t" key marks text and "n" a number. The "=" put before numbers keeps the number 12.5
    // ("=12.5") apart from the text "12.5", which a plain comparison of strings would take for
    // equal.
    if (o.contains(QStringLiteral("t"))) return o.value(QStringLiteral("t")).toString();
    if (o.contains(QStringLiteral("n")))
        return u'=' + QString::number(o.value(QStringLiteral("n")).toDouble(), 'g', QLocale::FloatingPointShortest);
    // A cell that is neither text nor number gets a "?" in front, so it shows up as a mismatch and
    // does not pass for an empty cell.
    return QStringLiteral("?") + o.value(QStringLiteral("other")).toString();
}

// A workbook as the script saw it. The rows and formats tables have the same shape, so one pair of
// indexes finds a cell's value and its display format.
struct Sheet {
    QStringList names;
    QVector<QStringList> rows;
    QVector<QStringList> formats;   // display format of each number cell, "" elsewhere
    QString log;
};

Sheet readWorkbook(const QString& path)
{
    const QJsonObject o = runReadBack({path});
    Sheet s;
    for (const QJsonValue& n : o.value(QStringLiteral("sheets")).toArray()) s.names << n.toString();
    for (const QJsonValue& r : o.value(QStringLiteral("rows")).toArray()) {
        QStringList row, formats;
        for (const QJsonValue& c : r.toArray()) {
            row << cellText(c);
            // An empty cell is JSON null; its toObject() is an empty object, which gives "" as the
            // format.
            formats << c.toObject().value(QStringLiteral("f")).toString();
        }
        s.rows << row;
        s.formats << formats;
    }
    // A script that ran without complaint reports an empty log. If it gave no log at all, a text
    // is put in its place, so a test that compares the log with an empty string fails at once and
    // does not go on to compare missing rows.
    s.log = o.contains(QStringLiteral("log")) ? o.value(QStringLiteral("log")).toString() : QStringLiteral("(no read-back)");
    return s;
}

// Returns the records as the csv reader splits them, with quotes already resolved. The caller
// learns through the optional pointer whether the file began with a byte order mark; a failed read
// gives no rows and false.
QVector<QStringList> readCsv(const QString& path, bool* bom = nullptr)
{
    const QJsonObject o = runReadBack({QStringLiteral("--csv"), path});
    if (bom) *bom = o.value(QStringLiteral("bom")).toBool();
    QVector<QStringList> rows;
    for (const QJsonValue& r : o.value(QStringLiteral("rows")).toArray()) {
        QStringList row;
        for (const QJsonValue& c : r.toArray()) row << c.toString();
        rows << row;
    }
    return rows;
}

// A file that cannot be opened gives the same empty array as an empty file, so tests compare with
// content that is not empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed open is recorded as a test failure but returns only from this helper, not from the
// calling test. The file is closed when the helper ends, so the bytes are flushed before another
// process reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Looks only at the first eight bytes, the signature of a compound file. It tells the two export
// formats apart by content, whatever the file is called.
bool isWorkbook(const QByteArray& bytes) { return bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")); }

// Builds a grid column from the three properties the export tests vary; the rest keep their
// defaults.
grid::GridColumn column(const QString& caption, const QString& field, const QString& format = {})
{
    grid::GridColumn c;
    c.caption = caption;
    c.dataField = field;
    c.numberFormat = format;
    return c;
}

// Rows without a database behind them, so tests that only need some data do not have to run once
// per engine.
db::RecordSet memoryRows(const QStringList& columns, const QList<QVariantList>& values)
{
    return db::RecordSet::fromRows(columns, values);
}

// Answers the save dialog with a path ("" cancels) and records its calls.
struct DialogAnswer {
    // The hook captures this object's address, so the object must stay in place and outlive the
    // export it answers. Construction installs the hook and keeps the earlier one.
    explicit DialogAnswer(const QString& path)
    {
        previous = SetFileDialogHook([this, path](QWidget*, const QString& title, const QString& filter,
                                                  const QString& initialName, const QString& ext, const QString& dir) {
            asked << QStringList{title, filter, initialName, ext, dir};
            return path;
        });
    }
    // Puts the earlier hook back even when a failed check leaves the test early, so the next test
    // does not call into a destroyed object.
    ~DialogAnswer() { SetFileDialogHook(previous); }
    // One entry per call, in the order title, filter, initial name, default extension, folder.
    QList<QStringList> asked;
    FileDialogHook previous;
};

// Holds a quote, a comma, a CR LF pair and a lone LF, so one note covers the characters a CSV cell
// has to be quoted for, and both kinds of line break.
const QString Note1 = QStringLiteral("他说\"好\", a,b\r\n第二行\n第三行");
// Longer than the 255 columns a workbook text is cut to, at one column a character.
const QString LongAscii = QString(300, u'x');
// Shorter than 255 characters but 400 columns wide, so a cut that counted characters would leave
// it whole.
const QString LongChinese = QString(200, QChar(0x4E2D));

// The hand-tag list as a window shows it: rows of a real query, columns in
// an order of their own (one hidden, one with a value list, one bound to no
// field, formats on an amount and a time), sorted by quantity and filtered.
struct TagList {
    // Creates and fills the table, then sets up the grid in the order columns, rows, sort, filter.
    // The column types come from the dialect, so the same table can be made on whichever engine
    // the test row names.
    explicit TagList(const QString& engine) : t(engine)
    {
        db::Database& d = t.db();
        const db::Dialect& x = d.dialect();
        d.exec(QStringLiteral("CREATE TABLE ExportTags (ID %1, HandCode %2, Amount %3, Qty %4, Note %5, RecvTime %6, Status %7)")
                   .arg(x.columnType(db::ColumnType::Int), x.columnType(db::ColumnType::VarChar, 20, true),
                        x.columnType(db::ColumnType::Money), x.columnType(db::ColumnType::Int),
                        x.columnType(db::ColumnType::VarChar, 600), x.columnType(db::ColumnType::DateTime),
                        x.columnType(db::ColumnType::Int)));
        const QString sql = QStringLiteral("INSERT INTO ExportTags VALUES (?, ?, ?, ?, ?, ?, ?)");
        // An invalid QVariant is bound as NULL. C03 has no amount, and D04 has neither note nor
        // time.
        const QVariant null;
        d.exec(sql, {1, "A01", Money::parse("12.5").toDb(), 2, Note1, "2026-01-02 10:20:30", 1});
        d.exec(sql, {2, "B02", Money::parse("300").toDb(), 0, LongAscii, "2026-01-03 08:05:00", 0});
        d.exec(sql, {3, "C03", null, 3, LongChinese, "2026-02-10 23:59:59", 1});
        // 99.999 has more decimals than the "0.00" format shows, so the export has to round it to
        // 100.
        d.exec(sql, {4, "D04", Money::parse("99.999").toDb(), 5, null, null, 0});
        d.exec(sql, {5, "E05", Money::parse("7").toDb(), 9, QStringLiteral("filtered out"), "2026-01-01 00:00:00", 1});

        QVector<grid::GridColumn> columns(8);
        // The field is written in lower case although the table has HandCode: columns find their
        // field regardless of case.
        columns[0] = column(QStringLiteral("手牌号"), QStringLiteral("handcode"));
        columns[1] = column(QStringLiteral("金额(元)"), QStringLiteral("Amount"), QStringLiteral("0.00"));
        columns[2] = column(QStringLiteral("ID"), QStringLiteral("ID"));
        // Hidden, so neither export may contain the ID.
        columns[2].visible = false;
        columns[3] = column(QStringLiteral("No."), QStringLiteral("Qty"));
        columns[4] = column(QStringLiteral("备注"), QStringLiteral("Note"));
        columns[5] = column(QStringLiteral("时间"), QStringLiteral("RecvTime"), QStringLiteral("MM-dd HH:mm"));
        columns[6] = column(QStringLiteral("状态"), QStringLiteral("Status"));
        columns[6].translate = true;
        columns[6].valueList = {{QStringLiteral("0"), QStringLiteral("未结")}, {QStringLiteral("1"), QStringLiteral("已结")}};
        // Bound to no field of the query: the column keeps its place in the export with empty
        // cells, and its caption consists of punctuation only.
        columns[7] = column(QStringLiteral("#"), QStringLiteral("NoSuchField"));
        g.setColumns(columns);
        g.setRows(d.query(QStringLiteral("SELECT ID, HandCode, Amount, Qty, Note, RecvTime, Status FROM ExportTags ORDER BY ID")));
        // By quantity the order is E05 (9), D04 (5), C03 (3), A01 (2), B02 (0), nearly the reverse
        // of the query's order by ID. An export that ignored the sort would show at once.
        QVERIFY(g.sort(QStringLiteral("Qty Desc")));
        // The filter removes E05, which would otherwise be the first row, leaving four. The text
        // and the predicate state the same condition.
        g.setFilter(QStringLiteral("HandCode <> 'E05'"), [](const db::Row& r) { return r.text(QStringLiteral("HandCode")) != QLatin1String("E05"); });
    }
    // Declared before the grid, so the database is set up first and destroyed last.
    TestDb t;
    grid::DataGrid g;
};

} // namespace

// Qt Test runs the private slots in the order declared here; a slot whose name ends in _data
// supplies the rows for the test named before that ending. The class sits in a .cpp file, so its
// moc output has to be included at the end.
class TestExport : public QObject {
    Q_OBJECT
private slots:
    // The writers.
    void workbookCells();
    void compoundFileOfManySectors();
    void csvText();
    void csvFormulaCells_data();
    void csvFormulaCells();
    // The plan and the cell rules.
    void columnNames_data();
    void columnNames();
    void cutExportText_data();
    void cutExportText();
    void numberText_data();
    void numberText();
    void cells_data();
    void cells();
    // The export of a grid.
    void exportWorkbook_data() { ENGINE_DATA(); }
    void exportWorkbook();
    void exportText_data() { ENGINE_DATA(); }
    void exportText();
    void extensionDecidesFormat_data();
    void extensionDecidesFormat();
    void oldFileStays_data();
    void oldFileStays();
    void writeFailure_data();
    void writeFailure();
    void manyRows_data();
    void manyRows();
    void tooManyColumns();
    // The save dialog.
    void dialogFilter();
    void defaultExtension_data();
    void defaultExtension();
    void dialogAppendsExtension_data();
    void dialogAppendsExtension();
};

// Writes a workbook cell by cell, without a grid, and compares values and formats with what the
// script reads. The add helper takes a row's cells together with the values and formats expected
// back, so the three lists stay in step.
void TestExport::workbookCells()
{
    NEED_XLRD();
    // Long texts cross the 8,224-byte records of the shared strings (with
    // two-byte and one-byte characters), many strings need the index of
    // buckets, and the same text twice is stored once.
    const QString wide = QString(5000, QChar(0x6C49)) + QStringLiteral("尾");
    // All of these characters fit in one byte, the é included, so 9,001 bytes cross the record
    // limit; the wide text does so with 5,001 characters of two bytes each.
    const QString narrow = QString(9000, u'n') + QStringLiteral("é");
    // The emoji is a surrogate pair, two UTF-16 units that have to stay together.
    const QString emoji = QStringLiteral("表情😀");
    XlsWorkbook book;
    QVector<QStringList> expected;
    QVector<QStringList> formats;
    auto add = [&](const QVector<XlsCell>& cells, const QStringList& read, const QStringList& f) {
        // A refused row returns from the lambda here, before anything is added to the expected
        // lists.
        QVERIFY(book.addRow(cells));
        expected << read;
        formats << f;
    };
    add({XlsCell::textCell(QStringLiteral("手牌号")), XlsCell::textCell(QStringLiteral("金额")), XlsCell::textCell(QStringLiteral("No"))},
        {QStringLiteral("手牌号"), QStringLiteral("金额"), QStringLiteral("No")}, {"", "", ""});
    // A number given without a format is read back as "General".
    add({XlsCell::textCell(Note1), XlsCell::number(QStringLiteral("12.5"), QStringLiteral("0.00")), XlsCell::number(QStringLiteral("-3"))},
        {Note1, QStringLiteral("=12.5"), QStringLiteral("=-3")}, {"", "0.00", "General"});
    // "abc" is not a number, so its cell comes back empty and without a format.
    add({XlsCell::empty(), XlsCell::number(QStringLiteral("1234567.25"), QStringLiteral("#,##0.00")), XlsCell::number(QStringLiteral("abc"))},
        {"", QStringLiteral("=1234567.25"), ""}, {"", "#,##0.00", ""});
    add({XlsCell::textCell(wide), XlsCell::textCell(narrow), XlsCell::textCell(emoji)}, {wide, narrow, emoji}, {"", "", ""});
    // Both values have to survive the way through a double and back to their shortest form. The
    // note is the same text as in the second row, so it is the one that is shared.
    add({XlsCell::number(QStringLiteral("0.1")), XlsCell::number(QStringLiteral("123456789012345.5")), XlsCell::textCell(Note1)},
        {QStringLiteral("=0.1"), QStringLiteral("=123456789012345.5"), Note1}, {"General", "General", ""});
    for (int i = 0; i < 2000; ++i)
        add({XlsCell::textCell(QStringLiteral("行%1").arg(i)), XlsCell::number(QString::number(i), QStringLiteral("0.00")), XlsCell::empty()},
            {QStringLiteral("行%1").arg(i), QStringLiteral("=%1").arg(i), ""}, {"", "0.00", ""});
    // A row of one cell in a sheet three columns wide: the reader fills it up with empty cells, so
    // three are expected.
    add({XlsCell::textCell(QStringLiteral("末行"))}, {QStringLiteral("末行"), "", ""}, {"", "", ""});

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells.xls"));
    writeFile(path, book.bytes());
    const Sheet s = readWorkbook(path);
    QCOMPARE(s.log, QString());
    QCOMPARE(s.names, QStringList{QStringLiteral("Sheet1")});
    QCOMPARE(s.rows.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        QCOMPARE(s.rows.at(r), expected.at(r));
        QCOMPARE(s.formats.at(r), formats.at(r));
    }
}

// Tests the container alone, with arbitrary bytes as the stream. At 512 bytes a sector the stream
// needs 18,433 sectors, while the 109 FAT sectors the header can list, with 128 entries each,
// cover 13,952. The rest must be found through the additional list. The odd 123 bytes leave the
// last sector partly filled, so the stored size matters too.
void TestExport::compoundFileOfManySectors()
{
    NEED_XLRD();
    // 9 MB take more sectors than the header's list of FAT sectors covers.
    QByteArray stream(9 * 1024 * 1024 + 123, '\0');
    // A fixed seed gives the same bytes on each run. Random content makes a swapped or repeated
    // sector change the hash, which a stream of zeros would not.
    QRandomGenerator random(15);
    for (char& c : stream) c = char(random.bounded(256));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xls"));
    writeFile(path, CompoundFile(QStringLiteral("Workbook"), stream));
    const QJsonObject o = runReadBack({QStringLiteral("--stream"), path});
    QCOMPARE(o.value(QStringLiteral("log")).toString(), QString());
    // A missing key reads as 0, so a failed read-back cannot pass here.
    QCOMPARE(o.value(QStringLiteral("size")).toInt(), int(stream.size()));
    QCOMPARE(o.value(QStringLiteral("sha256")).toString(),
             QString::fromLatin1(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex()));
}

// Compares the exact bytes first, then lets a reader take them apart again. The cells cover a
// comma, doubled quotes, line breaks including a lone CR, an empty cell, and blanks that are kept
// without quoting.
void TestExport::csvText()
{
    const QVector<QStringList> lines = {
        {QStringLiteral("手牌号"), QStringLiteral("金额(元)"), QStringLiteral("备注")},
        {QStringLiteral("A01"), QStringLiteral("12.50"), QStringLiteral("a,b")},
        {QStringLiteral("B02"), QString(), QStringLiteral("他说\"好\"")},
        {QStringLiteral("C03"), QStringLiteral(" 3 "), QStringLiteral("一\r\n二\n三\r")},
    };
    CsvText csv;
    for (const QStringList& l : lines) csv.addLine(l);
    QCOMPARE(csv.bytes(), QByteArray("\xEF\xBB\xBF") + QStringLiteral(
                 "手牌号,金额(元),备注\r\n"
                 "A01,12.50,\"a,b\"\r\n"
                 "B02,,\"他说\"\"好\"\"\"\r\n"
                 "C03, 3 ,\"一\r\n二\n三\r\"\r\n").toUtf8());

    // Placed after the byte comparison, so that part is checked even without Python.
    NEED_PYTHON();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    writeFile(path, csv.bytes());
    bool bom = false;
    QCOMPARE(readCsv(path, &bom), lines);
    QVERIFY(bom);
}

// Text that a spreadsheet would take for a formula gets an apostrophe in front; numbers with a
// sign do not. The rows mark the border between the two.
void TestExport::csvFormulaCells_data()
{
    // A cell's text, and what a reader of the file gets back.
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("formula") << "=SUM(A1:A9)" << "'=SUM(A1:A9)";
    QTest::newRow("plus formula") << "+1+cmd|' /C calc'!A0" << "'+1+cmd|' /C calc'!A0";
    QTest::newRow("minus formula") << "-2+3" << "'-2+3";
    // Starts like a negative number and even holds an e, but has no digits before it, so it is
    // text.
    QTest::newRow("minus cell reference") << "-e5" << "'-e5";
    QTest::newRow("at sign") << "@SUM(1,2)" << "'@SUM(1,2)";
    QTest::newRow("tab first") << "\t=1" << "'\t=1";
    QTest::newRow("carriage return first") << "\r=1" << "'\r=1";
    // A sign without a digit is not a number either, so it is marked as well.
    QTest::newRow("a lone sign") << "-" << "'-";
    QTest::newRow("formula with a quote") << "=\"a\"&B1" << "'=\"a\"&B1";
    // Numbers stay numbers.
    QTest::newRow("negative amount") << "-5.00" << "-5.00";
    QTest::newRow("signed count") << "+3" << "+3";
    // The comma forces quotes around this cell in the file, but the reader removes them, so the
    // text comes back unchanged.
    QTest::newRow("grouped negative") << "-1,234.50" << "-1,234.50";
    QTest::newRow("negative fraction") << "-.5" << "-.5";
    QTest::newRow("negative percent") << "-12%" << "-12%";
    // Only the first character counts.
    QTest::newRow("sign inside") << "A-01=2" << "A-01=2";
    QTest::newRow("blank first") << " =1" << " =1";
}

// The cell stands in the first column with a "1" after it, so a comma or quote that was not
// protected would also show as a shifted or extra column.
void TestExport::csvFormulaCells()
{
    QFETCH(QString, cell);
    QFETCH(QString, readBack);
    NEED_PYTHON();
    CsvText csv;
    csv.addLine({QStringLiteral("备注"), QStringLiteral("金额")});
    csv.addLine({cell, QStringLiteral("1")});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    writeFile(path, csv.bytes());
    const QVector<QStringList> expected = {{QStringLiteral("备注"), QStringLiteral("金额")}, {readBack, QStringLiteral("1")}};
    QCOMPARE(readCsv(path), expected);
}

// Names for the workbook's header row. ASCII punctuation and blanks are dropped, as are characters
// GBK cannot hold, and a name with nothing left becomes a single blank instead of an empty one.
void TestExport::columnNames_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("punctuation dropped") << QStringLiteral("金额(元)") << QStringLiteral("金额元");
    QTest::newRow("point") << QStringLiteral("No.") << QStringLiteral("No");
    QTest::newRow("only punctuation") << QStringLiteral("#") << QStringLiteral(" ");
    QTest::newRow("empty") << QString() << QStringLiteral(" ");
    QTest::newRow("blanks and marks") << QStringLiteral(" Card No_2-b ") << QStringLiteral("CardNo2b");
    QTest::newRow("full-width brackets are two bytes") << QStringLiteral("金额（元）") << QStringLiteral("金额（元）");
    QTest::newRow("outside GBK") << QStringLiteral("😀A") << QStringLiteral("A");
}

// Applies to the workbook only; the text export writes captions unchanged.
void TestExport::columnNames()
{
    QFETCH(QString, caption);
    QTEST(ExportColumnName(caption), "name");
}

// Width is counted as in GBK: one column for ASCII, two for a Chinese character. 200 Chinese
// characters are cut to 127, because 127 take 254 columns and one more would need 256.
void TestExport::cutExportText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cut");
    // Leaves exactly two of the 255 columns, so the next characters decide the result: 中 fits and
    // a following b does not, while "a" leaves one column, too few for 中.
    const QString ascii253 = QString(253, u'a');
    QTest::newRow("300 ASCII") << LongAscii << QString(255, u'x');
    QTest::newRow("200 Chinese") << LongChinese << QString(127, QChar(0x4E2D));
    QTest::newRow("Chinese ends on the last column") << ascii253 + QStringLiteral("中b") << ascii253 + QStringLiteral("中");
    QTest::newRow("Chinese would straddle it") << ascii253 + QStringLiteral("a中") << ascii253 + QStringLiteral("a");
    // The pair takes one column in total, 254 so far, which leaves room for the b. Cutting between
    // its two halves would leave a broken character.
    QTest::newRow("pair outside GBK counts one") << ascii253 + QStringLiteral("😀b") << ascii253 + QStringLiteral("😀b");
    QTest::newRow("short") << QStringLiteral("A01 中") << QStringLiteral("A01 中");
}

void TestExport::cutExportText()
{
    QFETCH(QString, text);
    QTEST(CutExportText(text, ExportTextWidth), "cut");
}

// The number at the start of the text is read and what follows is ignored, as in "12.50kg". The
// result is plain decimal text without an exponent, needless zeros, a plus sign or a negative
// zero; text without a number gives 0.
void TestExport::numberText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");
    QTest::newRow("trailing zeros") << QStringLiteral("12.5000") << QStringLiteral("12.5");
    QTest::newRow("blanks and a unit") << QStringLiteral("  12.50kg") << QStringLiteral("12.5");
    QTest::newRow("negative") << QStringLiteral("-0.30") << QStringLiteral("-0.3");
    QTest::newRow("negative zero") << QStringLiteral("-0.00") << QStringLiteral("0");
    QTest::newRow("leading zeros") << QStringLiteral("+007") << QStringLiteral("7");
    QTest::newRow("point first") << QStringLiteral(".5") << QStringLiteral("0.5");
    QTest::newRow("exponent") << QStringLiteral("1.5e3") << QStringLiteral("1500");
    QTest::newRow("small exponent") << QStringLiteral("1E-7") << QStringLiteral("0.0000001");
    QTest::newRow("bare e") << QStringLiteral("12e") << QStringLiteral("12");
    QTest::newRow("no number") << QStringLiteral("abc") << QStringLiteral("0");
    QTest::newRow("sign alone") << QStringLiteral("-") << QStringLiteral("0");
    // Has more digits than a double can hold, so the result shows that the conversion works on the
    // text and does not pass through one.
    QTest::newRow("beyond a double's digits") << QStringLiteral("123456789012345678.25") << QStringLiteral("123456789012345678.25");
}

void TestExport::numberText()
{
    QFETCH(QString, text);
    QTEST(ExportNumberText(text), "number");
}

// A row gives a column's type and format with a raw value, and the kind, text and format of the
// cell that should result. An empty raw value gives an empty cell for both types.
void TestExport::cells_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cellFormat");
    const QString F = QStringLiteral("Float"), C = QStringLiteral("Char");
    QTest::newRow("number") << F << "" << "12.5000" << int(XlsCell::Number) << "12.5" << "";
    QTest::newRow("number with format") << F << "0.00" << "12.5" << int(XlsCell::Number) << "12.5" << "0.00";
    // The value exported is the one the format displays: 99.999 is shown as 100.00, which is then
    // stored as the number 100.
    QTest::newRow("format rounds") << F << "0.00" << "99.999" << int(XlsCell::Number) << "100" << "0.00";
    // The format gives 1,234,567.50; the separators have to be skipped when that is read back as a
    // number, or reading would stop after the 1.
    QTest::newRow("grouping read through") << F << "#,##0.00" << "1234567.5" << int(XlsCell::Number) << "1234567.5" << "#,##0.00";
    QTest::newRow("zero") << F << "" << "0" << int(XlsCell::Number) << "0" << "";
    QTest::newRow("null number") << F << "0.00" << "" << int(XlsCell::Empty) << "" << "";
    QTest::newRow("text") << C << "" << "A01" << int(XlsCell::Text) << "A01" << "";
    // In a text column the format shapes the text itself, and the cell carries no format of its
    // own.
    QTest::newRow("date-time format") << C << "MM-dd HH:mm" << "2026-01-02 10:20:30" << int(XlsCell::Text) << "01-02 10:20" << "";
    // The column's type decides, not the look of the value: as a number, 007 would lose its zeros.
    QTest::newRow("digits stay text") << C << "" << "007" << int(XlsCell::Text) << "007" << "";
    QTest::newRow("null text") << C << "" << "" << int(XlsCell::Empty) << "" << "";
}

// Calls the cell rule directly, without a grid. The kind is compared as an int because the data
// column holds it that way.
void TestExport::cells()
{
    QFETCH(QString, type);
    QFETCH(QString, format);
    QFETCH(QString, raw);
    ExportColumn column;
    column.FieldIndex = 0;
    column.FieldType = type;
    column.NumFormat = format;
    const XlsCell cell = ExportCell(column, raw);
    QTEST(int(cell.kind), "kind");
    QTEST(cell.text, "text");
    QTEST(cell.format, "cellFormat");
}

// Runs the export over an existing file on a grid that is sorted, filtered and partly hidden, then
// checks the dialog's arguments, the boxes in their order, the content read back and the unchanged
// grid.
void TestExport::exportWorkbook()
{
    QFETCH(QString, engine);
    NEED_XLRD();
    TagList list(engine);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("手牌.xls"));
    // The existing file is what makes the overwrite question appear; its answer is therefore
    // scripted before the one for the success message.
    writeFile(path, "an older export");
    DialogAnswer dialog(path);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);

    ExportGridFile(nullptr, list.g);

    QCOMPARE(dialog.asked.size(), 1);
    QCOMPARE(dialog.asked.first(), (QStringList{QStringLiteral("导出文件"),
                                                QStringLiteral("Excel 文件(*.xls)|*.xls|csv 文件(*.csv)|*.csv|所有文件 (*.*)|*.*"),
                                                QString(), QStringLiteral("xls"), QString()}));
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("文件已存在,是否要覆盖？"), QStringLiteral("导出成功至 ") + path}));
    QCOMPARE(boxes.shown().at(0).style, box::vbYesNo | box::vbQuestion);
    QCOMPARE(boxes.shown().at(1).style, int(box::vbInformation));
    QCOMPARE(boxes.shown().at(1).title, QStringLiteral("导出"));
    VERIFY_BOXES(boxes);

    // Rows as the grid shows them (by quantity, E05 filtered out); each
    // row's value-list text belongs to that row's record.
    const Sheet s = readWorkbook(path);
    QCOMPARE(s.log, QString());
    QCOMPARE(s.names, QStringList{QStringLiteral("Sheet1")});
    // The header uses the cleaned column names, the hidden ID is absent, and the last column's
    // name is the single blank. D04's 99.999 becomes 100, C03's missing amount stays empty, and
    // the two long notes are cut to 127 and 255 characters.
    const QVector<QStringList> expected = {
        {"手牌号", "金额元", "No", "备注", "时间", "状态", " "},
        {"D04", "=100", "=5", "", "", "未结", ""},
        {"C03", "", "=3", QString(127, QChar(0x4E2D)), "02-10 23:59", "已结", ""},
        {"A01", "=12.5", "=2", Note1, "01-02 10:20", "已结", ""},
        {"B02", "=300", "=0", QString(255, u'x'), "01-03 08:05", "未结", ""},
    };
    QCOMPARE(s.rows, expected);
    // Row 1 is D04: its amount keeps the grid's format as the cell's display format, while the
    // quantity, which has none, stays "General".
    QCOMPARE(s.formats.at(1).at(1), QStringLiteral("0.00"));
    QCOMPARE(s.formats.at(1).at(2), QStringLiteral("General"));
    // The grid itself is left as it was.
    QCOMPARE(list.g.rowCount(), 4);
    // The export must not reorder or refilter the grid the user is looking at.
    QCOMPARE(list.g.data().sortText(), QStringLiteral("Qty Desc"));
}

// The same grid as text. No file exists yet, so the success message is the only box. Unlike the
// workbook, the text keeps full captions, displayed amounts such as 100.00, and long notes without
// a cut.
void TestExport::exportText()
{
    QFETCH(QString, engine);
    NEED_PYTHON();
    TagList list(engine);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tags.csv"));
    DialogAnswer dialog(path);
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);

    ExportGridFile(nullptr, list.g);

    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("导出成功至 ") + path});
    VERIFY_BOXES(boxes);
    // What the grid shows: captions, display texts in full, the hidden column left out.
    bool bom = false;
    const QVector<QStringList> expected = {
        {"手牌号", "金额(元)", "No.", "备注", "时间", "状态", "#"},
        {"D04", "100.00", "5", "", "", "未结", ""},
        {"C03", "", "3", LongChinese, "02-10 23:59", "已结", ""},
        {"A01", "12.50", "2", Note1, "01-02 10:20", "已结", ""},
        {"B02", "300.00", "0", LongAscii, "01-03 08:05", "未结", ""},
    };
    QCOMPARE(readCsv(path, &bom), expected);
    QVERIFY(bom);
    // Checks the raw bytes as well: the note keeps its CR LF and its lone LF as entered, and the
    // last column, which is always empty, still leaves its comma before the line end.
    QVERIFY(readFile(path).contains("a,b\r\n第二行\n第三行\",01-02 10:20,已结,\r\nB02,"));
}

void TestExport::extensionDecidesFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("workbook");
    QTest::newRow(".xls") << QStringLiteral("tags.xls") << true;
    QTest::newRow(".XLS") << QStringLiteral("tags.XLS") << true;
    QTest::newRow(".Xls") << QStringLiteral("tags.Xls") << true;
    QTest::newRow(".xlsx") << QStringLiteral("tags.xlsx") << false;
    QTest::newRow(".txt") << QStringLiteral("tags.txt") << false;
    QTest::newRow(".csv") << QStringLiteral("tags.csv") << false;
    QTest::newRow("no extension") << QStringLiteral("tags") << false;
}

// The grid is given rows but no columns, and the field name then serves as the caption, which is
// why the text begins with HandCode.
void TestExport::extensionDecidesFormat()
{
    QFETCH(QString, name);
    QFETCH(bool, workbook);
    grid::DataGrid g;
    g.setRows(memoryRows({QStringLiteral("HandCode")}, {{QStringLiteral("A01")}}));
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    DialogAnswer dialog(path);
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    ExportGridFile(nullptr, g);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("导出成功至 ") + path});
    const QByteArray bytes = readFile(path);
    QCOMPARE(isWorkbook(bytes), workbook);
    if (!workbook) QCOMPARE(bytes, QByteArray("\xEF\xBB\xBFHandCode\r\nA01\r\n"));
}

// Ways an export ends before anything is written. The overwrite question comes before the check
// for records, so the rows without records expect both boxes. An answer of 0 means that no
// question is asked.
void TestExport::oldFileStays_data()
{
    QTest::addColumn<QString>("rows");       // "two", "none", "filtered", "unbound"
    QTest::addColumn<bool>("cancel");        // the dialog is cancelled
    QTest::addColumn<int>("overwrite");      // the answer to the overwrite question
    QTest::addColumn<QStringList>("texts");
    const QString exists = QStringLiteral("文件已存在,是否要覆盖？");
    const QString none = QStringLiteral("没有记录！");
    QTest::newRow("dialog cancelled") << "two" << true << 0 << QStringList{};
    QTest::newRow("overwrite refused") << "two" << false << int(box::vbNo) << QStringList{exists};
    QTest::newRow("no records") << "none" << false << int(box::vbYes) << QStringList{exists, none};
    QTest::newRow("filter passes none") << "filtered" << false << int(box::vbYes) << QStringList{exists, none};
    QTest::newRow("no rows bound") << "unbound" << false << int(box::vbYes) << QStringList{exists, none};
}

// In each case the earlier file must keep its content, and no other file may appear beside it.
void TestExport::oldFileStays()
{
    QFETCH(QString, rows);
    QFETCH(bool, cancel);
    QFETCH(int, overwrite);
    QFETCH(QStringList, texts);
    grid::DataGrid g;
    const QStringList fields = {QStringLiteral("HandCode"), QStringLiteral("Amount")};
    if (rows == QLatin1String("two") || rows == QLatin1String("filtered"))
        g.setRows(memoryRows(fields, {{QStringLiteral("A01"), 1}, {QStringLiteral("A02"), 2}}));
    // For "unbound" none of these conditions holds, so the grid never receives a record set;
    // "none" gives it one with fields but no rows.
    if (rows == QLatin1String("none")) g.setRows(memoryRows(fields, {}));
    if (rows == QLatin1String("filtered")) g.setFilter(QStringLiteral("False"), [](const db::Row&) { return false; });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tags.xls"));
    writeFile(path, "the last export");
    DialogAnswer dialog(cancel ? QString() : path);
    ScriptedBoxes boxes;
    // Scripts exactly the boxes the row expects. A second expected text is the "no records"
    // message, which takes an OK.
    if (overwrite) boxes.answer(overwrite);
    if (texts.size() > 1) boxes.answer(box::vbOK);

    ExportGridFile(nullptr, g);

    QCOMPARE(boxes.texts(), texts);
    VERIFY_BOXES(boxes);
    if (texts.size() > 1) QCOMPARE(boxes.last().style, int(box::vbInformation));
    QCOMPARE(readFile(path), QByteArray("the last export"));
    // Also catches a temporary file left behind in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tags.xls")});
}

// Both formats meet both kinds of failure.
void TestExport::writeFailure_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("name");
    QTest::newRow("folder not writable, workbook") << "read-only" << "tags.xls";
    QTest::newRow("folder not writable, text") << "read-only" << "tags.csv";
    QTest::newRow("disk full, workbook") << "full" << "tags.xls";
    QTest::newRow("disk full, text") << "full" << "tags.csv";
}

// A failed write has to end in one error box that names the path, with the earlier export intact
// and no partial file beside it.
void TestExport::writeFailure()
{
    QFETCH(QString, how);
    QFETCH(QString, name);
    grid::DataGrid g;
    QList<QVariantList> values;
    // The notes alone take 60,000 bytes as UTF-8 (500 rows of 40 characters at three bytes), far
    // beyond the 1 KiB limit set below.
    for (int i = 0; i < 500; ++i) values << QVariantList{QStringLiteral("A%1").arg(i), QString(40, QChar(0x4E2D))};
    g.setRows(memoryRows({QStringLiteral("HandCode"), QStringLiteral("Note")}, values));

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    writeFile(path, "the last export");
    DialogAnswer dialog(path);
    ScriptedBoxes boxes;
    boxes.answer(box::vbYes).answer(box::vbOK);

    if (how == QLatin1String("read-only")) {
        // Bars creating files in the folder, while the old file itself stays writable. The failure
        // expected here therefore depends on the export writing a new file in that folder first
        // and not opening the old one directly.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        // Root may write in spite of the permission bits, so the test asks the system and does not
        // rely on having set them.
        if (::access(qPrintable(dir.path()), W_OK) == 0) {
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("folder permissions do not bind this user (root); the disk-full rows fail the write instead");
        }
        ExportGridFile(nullptr, g);
        // Restored before any check can leave the test, because the temporary folder could not be
        // emptied without write permission.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        // Files may not grow past 1 KiB while the export runs: the write fails
        // as it would on a full disk.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process when a file grows past the limit. Ignored, it
        // lets the write call return an error, which is what the export has to handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft
        // one again without privileges.
        small.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        ExportGridFile(nullptr, g);
        // The limit holds for the whole process, test output to a file included, so it is lifted
        // right after the export and before the checks.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }

    QCOMPARE(boxes.texts().size(), 2);
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("出错:\r\n")), qPrintable(boxes.last().text));
    QVERIFY(boxes.last().text.contains(path));
    QCOMPARE(boxes.last().style, int(box::vbCritical));
    QCOMPARE(boxes.last().title, QStringLiteral("导出"));
    VERIFY_BOXES(boxes);
    QCOMPARE(readFile(path), QByteArray("the last export"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
}

// A sheet holds 65,536 rows and the header takes one, which leaves 65,535 for records. The rows
// test that number, one more, and a text file beyond it.
void TestExport::manyRows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::newRow("a full sheet") << 65535 << "many.xls" << true;
    QTest::newRow("one row more than a sheet holds") << 65536 << "many.xls" << false;
    QTest::newRow("text has no such limit") << 70000 << "many.csv" << true;
}

// Exports numbered rows and compares them one by one, so a lost, repeated or misplaced row is
// found by its number. The refused case must leave no file.
void TestExport::manyRows()
{
    QFETCH(int, count);
    QFETCH(QString, name);
    QFETCH(bool, written);
    const bool workbook = name.endsWith(QLatin1String(".xls"));
    // The refused workbook has nothing to read back, so that row runs without the Python module.
    if (workbook && written) NEED_XLRD();
    if (!workbook) NEED_PYTHON();
    QList<QVariantList> values;
    for (int i = 1; i <= count; ++i) values << QVariantList{i, QStringLiteral("第%1行").arg(i)};
    grid::DataGrid g;
    g.setRows(memoryRows({QStringLiteral("N"), QStringLiteral("Name")}, values));
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    DialogAnswer dialog(path);
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);

    ExportGridFile(nullptr, g);

    VERIFY_BOXES(boxes);
    if (!written) {
        QCOMPARE(boxes.last().style, int(box::vbCritical));
        // The message must give the limit and the actual count and point to csv as the way out.
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("出错:\r\n")) && boxes.last().text.contains(QStringLiteral("65535"))
                     && boxes.last().text.contains(QStringLiteral("65536")) && boxes.last().text.contains(QStringLiteral("csv")),
                 qPrintable(boxes.last().text));
        QVERIFY(!QFile::exists(path));
        return;
    }
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("导出成功至 ") + path});
    QVector<QStringList> rows;
    if (workbook) {
        const Sheet s = readWorkbook(path);
        QCOMPARE(s.log, QString());
        rows = s.rows;
    } else {
        rows = readCsv(path);
    }
    QCOMPARE(rows.size(), count + 1);
    QCOMPARE(rows.first(), (QStringList{QStringLiteral("N"), QStringLiteral("Name")}));
    // Numbers read from the workbook carry the "=" mark; in text they are plain digits.
    const QString numberMark = workbook ? QStringLiteral("=") : QString();
    // Row 0 is the header, so row i holds record i.
    for (int i = 1; i <= count; ++i) {
        const QStringList want = {numberMark + QString::number(i), QStringLiteral("第%1行").arg(i)};
        // A plain comparison with QFAIL puts the row's number and content in the message, which a
        // bare comparison of two lists would not give.
        if (rows.at(i) != want) QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(i).arg(rows.at(i).join(u'|'))));
    }
}

// One column more than a sheet can take, 257 against 256, with a single record. As with too many
// rows, the export ends in an error that gives both numbers and creates no file.
void TestExport::tooManyColumns()
{
    QStringList fields;
    QVariantList values;
    for (int i = 0; i < XlsWorkbook::MaxColumns + 1; ++i) {
        fields << QStringLiteral("F%1").arg(i);
        values << i;
    }
    grid::DataGrid g;
    g.setRows(memoryRows(fields, {values}));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.xls"));
    DialogAnswer dialog(path);
    ScriptedBoxes boxes;
    boxes.answer(box::vbOK);
    ExportGridFile(nullptr, g);
    VERIFY_BOXES(boxes);
    QCOMPARE(boxes.last().style, int(box::vbCritical));
    QVERIFY2(boxes.last().text.contains(QStringLiteral("256")) && boxes.last().text.contains(QStringLiteral("257")),
             qPrintable(boxes.last().text));
    QVERIFY(!QFile::exists(path));
}

// Turns a filter written with bars into Qt's form: the pattern inside the label is not repeated,
// semicolons between patterns become blanks, and *.* becomes *, since *.* as a wildcard would miss
// names without a point.
void TestExport::dialogFilter()
{
    QCOMPARE(QtFileFilter(QStringLiteral("Excel 文件(*.xls)|*.xls|csv 文件(*.csv)|*.csv|所有文件 (*.*)|*.*")),
             QStringLiteral("Excel 文件 (*.xls);;csv 文件 (*.csv);;所有文件 (*)"));
    QCOMPARE(QtFileFilter(QStringLiteral("Text|*.txt;*.csv")), QStringLiteral("Text (*.txt *.csv)"));
}

// The extension is added only if the file name itself has none. A point in a folder name does not
// count, a point at the end is not doubled, and the empty path of a cancelled dialog stays empty
// so that callers still recognize it.
void TestExport::defaultExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("withExtension");
    QTest::newRow("none") << "/tmp/tags" << "/tmp/tags.xls";
    QTest::newRow("own extension") << "/tmp/tags.csv" << "/tmp/tags.csv";
    QTest::newRow("point in a folder name") << "/tmp/v1.2/tags" << "/tmp/v1.2/tags.xls";
    QTest::newRow("ends in a point") << "/tmp/tags." << "/tmp/tags.xls";
    QTest::newRow("cancelled") << "" << "";
}

void TestExport::defaultExtension()
{
    QFETCH(QString, path);
    QTEST(WithDefaultExtension(path, QStringLiteral("xls")), "withExtension");
}

// The filter number is a position in the list of filters. A name typed without an extension takes
// that of the chosen filter; "every file" offers none, so the default xls applies. A typed
// extension is kept.
void TestExport::dialogAppendsExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("no extension") << "tags" << 0 << "tags.xls";
    QTest::newRow("text filter chosen") << "tags" << 1 << "tags.csv";
    QTest::newRow("every file: the default") << "tags" << 2 << "tags.xls";
    QTest::newRow("extension typed") << "tags.txt" << 0 << "tags.txt";
}

// Uses the real dialog, without the hook. Showing it blocks until it closes, so the typing is
// queued beforehand on a timer and runs inside the dialog's own event loop.
void TestExport::dialogAppendsExtension()
{
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QTemporaryDir dir;
    // Type the name into the real dialog and press Enter.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->selectNameFilter(QtFileFilter(QStringLiteral("Excel 文件(*.xls)|*.xls|csv 文件(*.csv)|*.csv|所有文件 (*.*)|*.*"))
                                     .split(QStringLiteral(";;")).at(filter));
        // Selecting a filter from code does not emit the signal a user's choice would, so it is
        // emitted here for whatever listens to it.
        QMetaObject::invokeMethod(dialog, "filterSelected", Q_ARG(QString, dialog->selectedNameFilter()));
        // The object name Qt gives the name field of its own file dialog; a native dialog has no
        // such child.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setFocus();
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    const QString path = ShowFileDialog(nullptr, QStringLiteral("导出文件"),
                                          QStringLiteral("Excel 文件(*.xls)|*.xls|csv 文件(*.csv)|*.csv|所有文件 (*.*)|*.*"),
                                          QString(), QStringLiteral("xls"), dir.path());
    QTEST(QFileInfo(path).fileName(), "chosen");
    // Both sides are made absolute, so only the folder is compared and not the way it is written.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
}

// Creates the application object the grids and the dialog need before the tests run.
QTEST_MAIN(TestExport)
#include "tst_export.moc"
