#pragma once

// Saving what a data grid shows to a file the cashier names: an Excel
// 97-2003 workbook when the name ends in ".xls" (any letter case), otherwise
// comma-separated text. Everything the cashier learns comes as a message box
// titled "导出".
#include <QString>
#include <functional>

class QWidget;
namespace grid { class DataGrid; }

namespace receipts {

// Asks for the file and writes it. A workbook holds the grid's rows as
// shown (sorted and filtered), its visible columns in the grid's order,
// numbers of numeric fields as numbers and everything else as text of at
// most 255 display columns; the text file holds the captions and display
// texts of the visible columns. An existing file is replaced only once the
// new one has been written in full.
void ExportGridFile(QWidget* owner, grid::DataGrid& grid);

// The save dialog: `filter` holds description and pattern pairs, all
// separated by "|" ("Excel 文件(*.xls)|*.xls|所有文件 (*.*)|*.*"); a name typed
// without an extension gets `defaultExt` (or the chosen filter's). Returns
// the chosen path, "" when the cashier cancelled.
QString ShowFileDialog(QWidget* owner, const QString& title, const QString& filter, const QString& initialName,
                       const QString& defaultExt, const QString& initialDir);

// Stands in for the save dialog (tests answer it as they answer message
// boxes); an empty hook brings the dialog back. Returns the previous hook.
using FileDialogHook = std::function<QString(QWidget* owner, const QString& title, const QString& filter,
                                             const QString& initialName, const QString& defaultExt,
                                             const QString& initialDir)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);

// The "|"-separated filter as Qt's dialog takes it ("Excel 文件 (*.xls);;…");
// a pattern of every file ("*.*") becomes "*".
QString QtFileFilter(const QString& filter);

// `path` with "." and `ext` appended when its file name has no extension.
QString WithDefaultExtension(const QString& path, const QString& ext);

} // namespace receipts
