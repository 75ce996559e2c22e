#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <stdexcept>

namespace report {

// A report that could not be made or printed; reason() is what the cashier
// reads after "原因：".
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& reason) : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// The first half of the box about a print that failed, which goes on with
// "\n" and the reason: of a receipt or report printed after an operation
// (ReportPrintFailedText), and of a confirmation print or a reprint
// (PrintFailedText). Every folder that prints says it with these.
inline const QString ReportPrintFailedText = QStringLiteral("打印时出错，未能打印报表。原因：");
inline const QString PrintFailedText = QStringLiteral("系统出错，未能完成打印。原因：");

// What a template is filled with: named values and named lists of rows. Every
// value is plain text; the template never receives markup from the data.
using Fields = QHash<QString, QString>;
struct ReportData {
    Fields values;
    QHash<QString, QList<Fields>> lists;
};

// Templates are HTML files of our own with a few marks:
//   {{name}}                 the value, HTML-escaped; a line break prints as one
//   {{#name}} … {{/name}}    a list: the body once per row (the row's values
//                            first, then the outer ones); a value: the body
//                            once when the value is not empty
//   {{^name}} … {{/name}}    the body once when the list or value is empty
// A mark without a value prints nothing. Unbalanced sections are an error.
QString render(const QString& templateText, const ReportData& data);

// The folder of templates, "report" beside the program (setReportFolder
// replaces it, e.g. for tests that run from another folder).
QString reportFolder();
void setReportFolder(const QString& folder);
// The text of a template of that folder; ReportError when it cannot be read.
QString loadTemplate(const QString& fileName);

// Plain text as HTML: markup characters escaped, every line break a <br/>.
QString escape(const QString& text);

} // namespace report
