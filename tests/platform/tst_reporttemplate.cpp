/*
 * Checks that report templates render to the expected HTML and that HTML printed to a PDF can be
 * read back as text. The rendering rows share one set of values and lists built in render(), so a
 * row in render_data() can be read only beside that data. Malformed templates and a PDF that
 * cannot be written must both end in a ReportError.
 */
#include "PdfText.h"
#include "platform/printing/Printing.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace report;

class TstReportTemplate : public QObject {
    Q_OBJECT
private slots:
    void render_data();
    void render();
    void unbalancedSectionIsAnError();
    void pdfHoldsChineseText();
    void unwritablePdfIsAnError();
};

void TstReportTemplate::render_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("expected");
    QTest::newRow("value is escaped, not markup") << "<p>{{name}}</p>" << "<p>王&lt;b&gt;&quot;丽&quot; &amp; 'x'</p>";
    QTest::newRow("line breaks") << "{{lines}}" << "一<br/>二<br/><br/>三";
    QTest::newRow("unknown value prints nothing") << "[{{nothing}}]" << "[]";
    // A row has no name of its own, so {{name}} inside the section comes from the outer values.
    // Row values are escaped like outer ones: <68> prints as &lt;68&gt;.
    QTest::newRow("list rows, outer values inside") << "{{#rows}}{{item}}={{amount}}@{{name}};{{/rows}}"
                                                    << "可乐=10@王&lt;b&gt;&quot;丽&quot; &amp; 'x';浴资=&lt;68&gt;@王&lt;b&gt;&quot;丽&quot; &amp; 'x';";
    // Only the first row holds hand, so its section prints [A01] once and the second row adds
    // nothing.
    QTest::newRow("row value shadows outer") << "{{#rows}}{{#hand}}[{{hand}}]{{/hand}}{{/rows}}" << "[A01]";
    QTest::newRow("empty list") << "{{#none}}x{{/none}}{{^none}}无{{/none}}" << "无";
    QTest::newRow("value sections") << "{{#name}}有{{/name}}{{^empty}}空{{/empty}}{{#empty}}x{{/empty}}" << "有空";
    // The first {{/rows}} must close the inner section, not the outer one. The inner one prints
    // nothing, and the outer one prints "a" for each of the two rows.
    QTest::newRow("nested same name") << "{{#rows}}{{#rows}}{{/rows}}a{{/rows}}" << "aa";
}

void TstReportTemplate::render()
{
    QFETCH(QString, templ);
    QFETCH(QString, expected);
    ReportData d;
    d.values[QStringLiteral("name")] = QStringLiteral("王<b>\"丽\" & 'x'");
    // Both kinds of line ending count as one break, so the \r\n followed by \n gives two <br/>,
    // not three.
    d.values[QStringLiteral("lines")] = QStringLiteral("一\n二\r\n\n三");
    d.values[QStringLiteral("empty")] = QString();
    d.lists[QStringLiteral("rows")] = {{{QStringLiteral("item"), QStringLiteral("可乐")}, {QStringLiteral("amount"), QStringLiteral("10")},
                                        {QStringLiteral("hand"), QStringLiteral("A01")}},
                                       {{QStringLiteral("item"), QStringLiteral("浴资")}, {QStringLiteral("amount"), QStringLiteral("<68>")}}};
    d.lists[QStringLiteral("none")] = {};
    QCOMPARE(report::render(templ, d), expected);
}

void TstReportTemplate::unbalancedSectionIsAnError()
{
    // A section left open, one closed without being opened, and a tag without its closing braces.
    // The data is empty, so the template's form alone must raise the error.
    for (const char* t : {"{{#rows}}x", "x{{/rows}}", "{{name"}) {
        bool thrown = false;
        try {
            report::render(QString::fromUtf8(t), {});
        } catch (const ReportError&) {
            thrown = true;
        }
        QVERIFY2(thrown, t);
    }
}

void TstReportTemplate::pdfHoldsChineseText()
{
    QTemporaryDir dir;
    PrintTarget t;
    t.destination = Destination::Pdf;
    t.pdfFile = dir.filePath(QStringLiteral("a.pdf"));
    ReportData d;
    d.values[QStringLiteral("v")] = QStringLiteral("合计 <128.5>");
    printHtml(report::render(QStringLiteral("<p>结帐单</p><p>{{v}}</p>"), d), t);
    const QString text = pdfText(t.pdfFile);
    QVERIFY2(text.contains(QStringLiteral("结帐单")), qPrintable(text));
    // render() escapes the angle brackets and the printed page must show them again as plain
    // characters.
    QVERIFY2(text.contains(QStringLiteral("合计 <128.5>")), qPrintable(text));
}

void TstReportTemplate::unwritablePdfIsAnError()
{
    PrintTarget t;
    t.destination = Destination::Pdf;
    t.pdfFile = QStringLiteral("/nonexistent-folder/x.pdf");
    bool thrown = false;
    try {
        printHtml(QStringLiteral("<p>x</p>"), t);
    } catch (const ReportError& e) {
        // An error without a reason counts as a failure here, just like no error.
        thrown = !e.reason().isEmpty();
    }
    QVERIFY(thrown);
}

QTEST_MAIN(TstReportTemplate)
#include "tst_reporttemplate.moc"
