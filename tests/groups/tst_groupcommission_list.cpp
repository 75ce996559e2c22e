// The commission list's statements, its footers and colouring, and the
// commission report of one booking or of the range.
#include "CommissionVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"

#include "groups/GroupCommissionList.h"
#include "platform/printing/Printing.h"

#include <QTest>
#include <QTextDocument>

using namespace groups;

namespace {

// Reports previewed while it lives, as plain text.
struct CaughtReports {
    // Installs a preview handler that stores each report's plain text instead of showing it. The
    // lambda captures this, so the object must not be copied or moved while it is installed.
    CaughtReports()
    {
        // The destructor leaves the folder as it is. report() ends with it pointing at
        // /nonexistent, and this line puts it right for the next engine's row.
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        old = report::setPreviewHandler(
            [this](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget&) { shown << doc.toPlainText(); });
    }
    // The handler in place before has to come back here, since the captured this is gone after
    // destruction.
    ~CaughtReports() { report::setPreviewHandler(old); }
    report::PrintDevice old;
    QStringList shown;
};

// Keeps the rows' order, so comparing the result checks the sorting as well as the selection.
QStringList numbers(const db::RecordSet& rs)
{
    QStringList r;
    for (const db::Row& row : rs) r << row.text(QStringLiteral("BookingNo"));
    return r;
}

// Compared with the whole box text, so line breaks and leading spaces count too.
const QString Question = QStringLiteral("请选择打印单记录还是多记录\r\n\r\n"
                                        "   点击 “是” 打印当前选定的记录\r\n"
                                        "   点击 “否” 打印所有的提成记录\r\n"
                                        "   点击 “取消” 即不打印");

} // namespace

// A slot with a _data partner runs once for each row that partner adds. The engine rows repeat a
// test on each database engine, while defaultRange and unsettledRows work on plain values and need
// no database.
class TestGroupCommissionList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultRange();
    void listAndTotals_data() { ENGINE_DATA(); }
    void listAndTotals();
    void unsettledRows_data();
    void unsettledRows();
    void report_data() { ENGINE_DATA(); }
    void report();
};

void TestGroupCommissionList::defaultRange()
{
    // The range reaches twelve hours to either side of the given time, with the seconds dropped:
    // 08:15:42 on 1 March gives 20:15 the evening before, here across a month's end, to 20:15 the
    // same day.
    const GroupTCListFilter f = DefaultGroupTCFilter(QStringLiteral("2026-03-01 08:15:42"));
    QCOMPARE(f.from, QStringLiteral("2026-02-28 20:15"));
    QCOMPARE(f.to, QStringLiteral("2026-03-01 20:15"));
    QCOMPARE(f.groupName, AllGroups);
}

void TestGroupCommissionList::listAndTotals()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    // Both ends of the range are whole minutes, both included.
    v.bookingAt("G01", "阳光旅行团", "2026-03-01 08:00:00");
    // The range below ends at 20:00, which takes in that whole minute up to 20:00:59. G05, one
    // second later, is out, as is G04, one second before the start.
    v.bookingAt("G02", "阳光旅行团", "2026-03-01 20:00:59");
    v.bookingAt("G03", "O'Neil 团", "2026-03-01 12:00:00");
    v.bookingAt("G04", "阳光旅行团", "2026-03-01 07:59:59");
    v.bookingAt("G05", "阳光旅行团", "2026-03-01 20:01:00");
    // Within the range by its time, but without a booking number, so the list must leave it out.
    v.bookingAt("", "阳光旅行团", "2026-03-01 12:00:00");
    v.account("G01", "100", "90", "60", "10", "5");
    v.account("G03", "50.5", "50.5", QString());
    // The empty name must not be offered, and the other two are inserted in the reverse of the
    // order expected back.
    v.db().exec("INSERT INTO Group_Guest (GroupName) VALUES ('阳光旅行团'), (''), ('O''Neil 团')");

    QCOMPARE(GroupGuestNames(v.db()), (QStringList{"O'Neil 团", "阳光旅行团"}));

    GroupTCListFilter f{"2026-03-01 08:00", "2026-03-01 20:00", AllGroups};
    const db::RecordSet all = QueryGroupTC(v.db(), f);
    // The order does not follow the time of day: G02 at 20:00:59 comes after G03 at 12:00.
    QCOMPARE(numbers(all), (QStringList{"G03", "G02", "G01"}));
    QVERIFY(all.at(1).isNull("ShouldTC_Money"));   // no account: empty amounts
    QCOMPARE(all.at(2).text("UserCode"), TestVenue::CashierCode);
    // G02's Null amounts and G03's missing paid amount add nothing: 100 + 50.5 = 150.5 due, 90 +
    // 50.5 = 140.5 after deduction, and 60 paid from G01 alone.
    const GroupTCTotals sums = SumGroupTC(all);
    QCOMPARE(sums.should, Money::parse("150.5"));
    QCOMPARE(sums.tc, Money::parse("140.5"));
    QCOMPARE(sums.paid, Money::fromInt(60));
    QCOMPARE(sums.sub, Money::fromInt(10));
    QCOMPARE(sums.free, Money::fromInt(5));

    // "" is every group as "(全部)" is; a quote is part of the name.
    f.groupName = "";
    QCOMPARE(numbers(QueryGroupTC(v.db(), f)), (QStringList{"G03", "G02", "G01"}));
    f.groupName = "O'Neil 团";
    QCOMPARE(numbers(QueryGroupTC(v.db(), f)), QStringList{"G03"});

    // A booking dated without a time (as the back office may write it) is in
    // a range from that day's midnight, and in no later one.
    v.bookingAt("G06", "阳光旅行团", "2026-03-01");
    f = {"2026-03-01 00:00", "2026-03-01 07:59", AllGroups};
    // G04 at 07:59:59 still belongs to the closing minute 07:59.
    QCOMPARE(numbers(QueryGroupTC(v.db(), f)), (QStringList{"G06", "G04"}));
    f = {"2026-03-01 00:01", "2026-03-01 07:59", AllGroups};
    QCOMPARE(numbers(QueryGroupTC(v.db(), f)), QStringList{"G04"});

    // An empty range: no rows, every total 0.
    f = {"2025-01-01 00:00", "2025-01-01 23:59", AllGroups};
    const db::RecordSet none = QueryGroupTC(v.db(), f);
    QVERIFY(none.isEmpty());
    QCOMPARE(SumGroupTC(none).should.toString(), QStringLiteral("0"));
}

// A row is unsettled when the commission and the paid amount differ as numbers, in either
// direction. Null counts as 0, so 100 against Null is open while 0 against Null is not, and
// 100.0000 equals 100.
void TestGroupCommissionList::unsettledRows_data()
{
    QTest::addColumn<QVariant>("tc");
    QTest::addColumn<QVariant>("paid");
    QTest::addColumn<bool>("unsettled");
    QTest::newRow("no account") << QVariant() << QVariant() << false;
    QTest::newRow("counted, not paid") << QVariant("100") << QVariant("0") << true;
    QTest::newRow("counted, paid Null") << QVariant("100") << QVariant() << true;
    QTest::newRow("paid in full") << QVariant("100") << QVariant("100.0000") << false;
    QTest::newRow("overpaid") << QVariant("100") << QVariant("110") << true;
    QTest::newRow("nothing earned") << QVariant("0") << QVariant() << false;
}

void TestGroupCommissionList::unsettledRows()
{
    QFETCH(QVariant, tc);
    QFETCH(QVariant, paid);
    QFETCH(bool, unsettled);
    // The row is built by hand from just the two amounts the rule needs.
    QCOMPARE(GroupTCUnsettled(db::Row(db::ColumnIndex::of({"tc_money", "pay_money"}), {tc, paid})), unsettled);
}

void TestGroupCommissionList::report()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    CommissionVenue v(t.share());
    CaughtReports reports;
    v.bookingAt("G01", "阳光旅行团", "2026-03-01 10:00:00", "李导");
    v.bookingAt("G02", "海风旅行社", "2026-03-01 11:00:00", "王导");
    v.bookingAt("G03", "阳光旅行团", "2026-03-01 12:00:00");   // never counted
    v.bookingAt("G04", "阳光旅行团", "2026-03-02 12:00:00");   // outside the range
    // The figures agree with the two lines below: 1 * 40 + 3 * 2 = 46 due, less 10 deducted leaves
    // 36.
    v.account("G01", "46", "36", "0", "10");
    v.summaryLine("G01", "中式足疗(2)", 1, "40");
    v.summaryLine("G01", "可乐(1)", 3, "2");
    v.account("G02", "20", "20");
    v.summaryLine("G02", "中式足疗(1)", 1, "20");
    v.account("G04", "20", "20");
    v.summaryLine("G04", "浴资(1)", 1, "20");
    const GroupTCListFilter f{"2026-03-01 00:00", "2026-03-01 23:59", AllGroups};
    const QString user = TestVenue::CashierCode + "  " + TestVenue::CashierName;
    const db::RecordSet rows = QueryGroupTC(v.db(), f);
    // Looks a row up by number because its position depends on the list's order. It returns a
    // copy, which the callers keep in a local so that the pointer they pass stays valid during the
    // call.
    const auto rowOf = [&](const QString& no) {
        for (const db::Row& r : rows)
            if (r.text("BookingNo") == no) return r;
        return db::Row();
    };

    // Yes prints the current booking: its lines, account and the printer.
    {
        ScriptedBoxes boxes;
        // Answers are queued before the call and used in the order the boxes appear.
        boxes.answer(box::vbYes);
        const db::Row g01 = rowOf("G01");
        QVERIFY(PrintGroupTCList(v.db(), f, &g01, user));
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.shown().first().text, Question);
        QCOMPARE(boxes.shown().first().style, box::vbYesNoCancel | box::vbQuestion);
        QCOMPARE(reports.shown.size(), 1);
        // Taking the report out empties the list, so later checks see just what was printed after
        // this one.
        const QString text = reports.shown.takeFirst();
        for (const char* part : {"G01", "阳光旅行团", "李导", "中式足疗(2)", "可乐(1)", "应提：46", "内扣：10", "实提：36",
                                 "打印人：101  王丽娟"})
            QVERIFY2(text.contains(QString::fromUtf8(part)), part);
        // Count, price and amount of one line, 3 * 2 = 6. The pattern allows any white space
        // between them, as the table's cells are flattened to plain text.
        QVERIFY(text.contains(QRegularExpression("可乐\\(1\\)\\s+3\\s+2\\s+6")));
        QVERIFY(!text.contains("G02"));
    }
    // A booking never counted is refused with Yes, and printed with the range.
    {
        ScriptedBoxes boxes;
        // Yes answers the question, OK closes the refusal that follows it.
        boxes.answer(box::vbYes).answer(box::vbOK);
        const db::Row g03 = rowOf("G03");
        QVERIFY(!PrintGroupTCList(v.db(), f, &g03, user));
        VERIFY_BOXES(boxes);
        QCOMPARE(boxes.last().text, QStringLiteral("当前记录并没有统计提成，请统计后再打印"));
        QCOMPARE(boxes.last().title, GroupTCListCaption);
        QVERIFY(reports.shown.isEmpty());

        // With No the current row plays no part, so G03 being uncounted does not stop the
        // printing.
        boxes.answer(box::vbNo);
        QVERIFY(PrintGroupTCList(v.db(), f, &g03, user));
        VERIFY_BOXES(boxes);
        const QString text = reports.shown.takeFirst();
        QVERIFY(text.contains("G01") && text.contains("G02"));
        QVERIFY(!text.contains("G03") && !text.contains("G04"));   // no lines; outside
        QVERIFY(text.contains("2026-03-01 00:00 至 2026-03-01 23:59"));

        boxes.answer(box::vbCancel);
        QVERIFY(!PrintGroupTCList(v.db(), f, &g03, user));
        VERIFY_BOXES(boxes);
        QVERIFY(reports.shown.isEmpty());
    }
    // The range of one group.
    {
        ScriptedBoxes boxes;
        boxes.answer(box::vbNo);
        const db::Row g01 = rowOf("G01");
        // The filter's group decides what is printed, even though the current row, G01, belongs to
        // another group.
        QVERIFY(PrintGroupTCList(v.db(), {f.from, f.to, "海风旅行社"}, &g01, user));
        VERIFY_BOXES(boxes);
        const QString text = reports.shown.takeFirst();
        QVERIFY(text.contains("G02") && !text.contains("G01"));
    }
    // A template that cannot be read is told; nothing else happens.
    {
        ScriptedBoxes boxes;
        boxes.answer(box::vbYes).answer(box::vbOK);
        // Has to stay in the last block, since a report printed after it in this test would not
        // find its template.
        report::setReportFolder(QStringLiteral("/nonexistent"));
        const db::Row g01 = rowOf("G01");
        QVERIFY(!PrintGroupTCList(v.db(), f, &g01, user));
        VERIFY_BOXES(boxes);
        // The reason after the line break depends on the failure, so just the fixed beginning is
        // compared.
        QVERIFY(boxes.last().text.startsWith(QStringLiteral("打印报表时出错！原因：\n")));
        QCOMPARE(boxes.last().iconOf(), int(box::vbCritical));
    }
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestGroupCommissionList)
#include "tst_groupcommission_list.moc"
