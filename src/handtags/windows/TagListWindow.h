#pragma once

// The frame every hand-tag list shares: a filter strip Frame1 ("查询条件") holding the
// window's own filter boxes and the toolbar Toolbar1, the read-only grid
// TDBGrid1 and the status bar StatusBar1, whose first panel shows the current
// row as "row/rows" ("0/0" when empty). A list runs its query at the first
// activation and on its query key, never because a filter changed; a header
// click sorts the loaded rows by the column's field, ascending first and
// toggling on further clicks of the same column; a refused sort is ignored.
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>
#include <QGroupBox>
#include <functional>

class QAction;

class QHBoxLayout;
class QLabel;
class QStatusBar;
class QToolBar;

namespace handtags {

class TagListWindow : public QDialog {
    Q_OBJECT
public:
    explicit TagListWindow(const QString& objectName, const QString& caption, QWidget* parent = nullptr);
    ~TagListWindow() override;

    QGroupBox* Frame1 = nullptr;   // "查询条件"
    QToolBar* Toolbar1 = nullptr;
    grid::DataGrid* TDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;    // "row/rows"

    // Runs the list's query with the filter boxes as they stand.
    virtual void Query() = 0;

    // A toolbar key: its object name is `key`; triggering it runs `slot`.
    QAction* addKey(const QString& key, const QString& caption, std::function<void()> slot);
    QAction* key(const QString& key) const;

    // Binds the rows of a query (the current row becomes the first) and
    // updates the position panel.
    void setRows(db::RecordSet rows);

    // The grid's print preview: the row colouring is off while it shows, the
    // page header is the grid's caption.
    void PrintList();

    // Sorts the loaded rows by the field of column `column`.
    void HeaderClick(int column);

protected:
    // The filter strip's layout: a window adds its labels and boxes here;
    // the toolbar stands on the row below it.
    QHBoxLayout* filterLayout() const { return strip_; }
    // Adds a caption label with `buddy` to the strip.
    QLabel* addLabel(const QString& text, QWidget* buddy = nullptr);
    // The row colouring of a list that has one (set at the first activation
    // and again after a print preview).
    virtual grid::DataGrid::CellStyle rowStyle() { return {}; }
    void showEvent(QShowEvent* e) override;
    void positionChanged();

private:
    QHBoxLayout* strip_ = nullptr;
    grid::HeaderSort sort_;
    bool queried_ = false;
    bool toolbarPlaced_ = false;
};

} // namespace handtags
