/*
 * Lets the cashier name a file and writes the grid's contents to it as a workbook or as text.
 * ExportGridFile gets the path from ShowFileDialog, which asks the installed hook or else
 * realDialog, then builds the whole output in memory and hands it to saveWhole. Refusals for
 * content that does not fit come before anything is written. The "|"-separated filter is parsed in
 * filterEntries alone, so the dialog's filter names and the default extensions follow the same
 * order.
 */
#include "receipts/windows/ExportGridFile.h"

#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"
#include "receipts/queries/ExportPlan.h"
#include "receipts/queries/XlsWorkbook.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace receipts {

namespace {

const QString Title = QStringLiteral("导出");

// A static inside the function is built on first use, so a hook can be set at any point of the
// program's start. SetFileDialogHook and ShowFileDialog share this one object.
FileDialogHook& dialogHook()
{
    static FileDialogHook hook;
    return hook;
}

struct FilterEntry {
    QString description;   // without its own "(pattern)"
    QString patterns;      // blank-separated, as Qt takes them
};

// "Excel 文件(*.xls)|*.xls|所有文件 (*.*)|*.*" gives {"Excel 文件", "*.xls"} and {"所有文件", "*"}. A last
// description without a pattern is dropped, and "*.xls; *.csv" becomes "*.xls *.csv".
QVector<FilterEntry> filterEntries(const QString& filter)
{
    QVector<FilterEntry> entries;
    const QStringList parts = filter.split(u'|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts.at(i + 1).split(u';', Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            patterns.append(t == QLatin1String("*.*") ? QStringLiteral("*") : t);
        }
        QString description = parts.at(i).trimmed();
        // QtFileFilter adds the patterns in brackets again, so a bracket at the end is cut here or
        // it would show twice. Brackets elsewhere in the description stay.
        const qsizetype open = description.lastIndexOf(u'(');
        if (open >= 0 && description.endsWith(u')')) description = description.left(open).trimmed();
        entries.append({description, patterns.join(u' ')});
    }
    return entries;
}

// The extension of a filter's only pattern ("*.csv" gives "csv"), "" for
// several patterns or every file.
QString filterExtension(const FilterEntry& entry)
{
    static const QRegularExpression one(QStringLiteral("^\\*\\.([A-Za-z0-9]+)$"));
    const QRegularExpressionMatch m = one.match(entry.patterns);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString realDialog(QWidget* owner, const QString& title, const QString& filter, const QString& initialName,
                   const QString& defaultExt, const QString& initialDir)
{
    const QVector<FilterEntry> entries = filterEntries(filter);
    QFileDialog dialog(owner, title, initialDir);
    // Qt wants this option set before the dialog's other properties.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QtFileFilter(filter));
    dialog.setDefaultSuffix(defaultExt);
    if (!initialName.isEmpty()) dialog.selectFile(initialName);
    // A name typed without an extension gets the chosen filter's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& chosen) {
        // These names are built from the same entries, so a position here is a position in
        // `entries`. The "*" filter has no single extension and falls back to defaultExt. The
        // captured references hold because the dialog ends with this function.
        const QStringList names = QtFileFilter(filter).split(QStringLiteral(";;"));
        const qsizetype i = names.indexOf(chosen);
        const QString ext = i >= 0 && i < entries.size() ? filterExtension(entries.at(i)) : QString();
        dialog.setDefaultSuffix(ext.isEmpty() ? defaultExt : ext);
    });
    if (dialog.exec() != QDialog::Accepted) return {};
    const QString chosen = dialog.selectedFiles().value(0);
    return chosen.isEmpty() ? QString() : WithDefaultExtension(chosen, dialog.defaultSuffix());
}

void failed(const QString& why)
{
    box::MsgBox(QStringLiteral("出错:\r\n") + why, box::vbOKOnly | box::vbCritical, Title);
}

// Writes the file beside the old one and puts it in the old one's place
// only once it is complete: a failure leaves the old file as it was.
bool saveWhole(const QString& path, const QByteArray& bytes, QString* why)
{
    QSaveFile file(path);
    // The order matters: commit, which puts the new file in place, is reached only after every
    // byte was accepted. The error text is taken before the writing is cancelled.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *why = QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace

// The old hook is handed back so that a caller can put it in place again afterwards.
FileDialogHook SetFileDialogHook(FileDialogHook hook)
{
    FileDialogHook old = std::move(dialogHook());
    dialogHook() = std::move(hook);
    return old;
}

QString QtFileFilter(const QString& filter)
{
    QStringList names;
    for (const FilterEntry& e : filterEntries(filter)) names.append(e.description + QStringLiteral(" (") + e.patterns + u')');
    return names.join(QStringLiteral(";;"));
}

// Any suffix counts as an extension: with "xls", "bills" and "bills." both become "bills.xls",
// while "bills.v2" stays as it is.
QString WithDefaultExtension(const QString& path, const QString& ext)
{
    if (ext.isEmpty() || path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path.endsWith(u'.') ? path + ext : path + u'.' + ext;
}

QString ShowFileDialog(QWidget* owner, const QString& title, const QString& filter, const QString& initialName,
                       const QString& defaultExt, const QString& initialDir)
{
    if (dialogHook()) return dialogHook()(owner, title, filter, initialName, defaultExt, initialDir);
    return realDialog(owner, title, filter, initialName, defaultExt, initialDir);
}

void ExportGridFile(QWidget* owner, grid::DataGrid& grid)
{
    const QString path = ShowFileDialog(owner, QStringLiteral("导出文件"),
                                        QStringLiteral("Excel 文件(*.xls)|*.xls|csv 文件(*.csv)|*.csv|所有文件 (*.*)|*.*"),
                                        QString(), QStringLiteral("xls"), QString());
    if (path.isEmpty()) return;
    // Asked about the final path, after an extension may have been added to the typed name.
    if (QFileInfo::exists(path)
        && box::MsgBox(QStringLiteral("文件已存在,是否要覆盖？"), box::vbYesNo | box::vbQuestion, Title) != box::vbYes)
        return;

    // Hidden columns are copied too, with their flag, so an index in this list is also the grid's
    // column index.
    QVector<ExportSourceColumn> columns;
    for (int i = 0; i < grid.columnCount(); ++i) {
        const grid::GridColumn& c = grid.column(i);
        columns.append({c.caption, c.dataField, c.numberFormat, c.visible, c.translate});
    }
    const ExportDisplayText displayText = [&grid](int column, int row) { return grid.displayText(column, row); };

    QByteArray bytes;
    // The last four characters decide, whichever filter was chosen: "bills.XLS" becomes a
    // workbook, "bills.xlsx" and "bills.txt" get comma-separated text.
    if (path.right(4).toLower() == QLatin1String(".xls")) {
        // The rows as the grid shows them, sorted and filtered; the walk
        // reads every cell of a row from the same record of this copy, and
        // display texts from the grid's row at the same position.
        const grid::GridData rows = grid.data();
        if (rows.fields().isEmpty() || rows.count() < 1) {
            box::MsgBox(QStringLiteral("没有记录！"), box::vbOKOnly | box::vbInformation, Title);
            return;
        }
        // Values come from the copy and display texts from the grid by row position; with
        // different counts a row could mix two records.
        if (rows.count() != grid.rowCount()) {
            failed(QStringLiteral("表格显示的记录与数据不一致，请重新查询后再导出。"));
            return;
        }
        const QVector<ExportColumn> plan = ExportColumnPlan(rows, columns);
        if (plan.isEmpty()) {
            failed(QStringLiteral("表格没有显示的列，没有可导出的内容。"));
            return;
        }
        if (plan.size() > XlsWorkbook::MaxColumns) {
            failed(QStringLiteral("Excel 97-2003 工作表最多 %1 列，表格显示了 %2 列，请导出为 csv 文件。")
                       .arg(XlsWorkbook::MaxColumns).arg(plan.size()));
            return;
        }
        // One row goes to the captions, so exactly MaxRows - 1 records still fit.
        if (rows.count() > XlsWorkbook::MaxRows - 1) {
            failed(QStringLiteral("Excel 97-2003 工作表最多 %1 行（首行为列名，记录最多 %2 行），"
                                  "表格有 %3 行记录，请导出为 csv 文件。")
                       .arg(XlsWorkbook::MaxRows).arg(XlsWorkbook::MaxRows - 1).arg(rows.count()));
            return;
        }
        XlsWorkbook book;
        FillExportWorkbook(book, rows, plan, displayText);
        bytes = book.bytes();
    } else {
        // Works from display texts alone, so the workbook's limits do not apply, nor does the test
        // for an empty list.
        bytes = ExportCsv(columns, grid.rowCount(), displayText);
    }

    QString why;
    // The first point at which the disk is written; every return above leaves an existing file
    // untouched.
    if (!saveWhole(path, bytes, &why)) {
        failed(why);
        return;
    }
    box::MsgBox(QStringLiteral("导出成功至 ") + path, box::vbOKOnly | box::vbInformation, Title);
}

} // namespace receipts
