#pragma once

#include "platform/grid/windows/DataGrid.h"

#include <QDialog>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QToolBar;

namespace cardservice {

// "贵宾卡  主附卡管理": every secondary card with its master, optionally
// narrowed to one card, and the way into binding, release and the history
// of changes. Writes nothing itself.
class frmCard_Boss : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_Boss(QWidget* parent = nullptr);

    static void registerWindow();

    QGroupBox* Frame1 = nullptr;
    QLineEdit* TxtCardNo = nullptr;
    grid::DataGrid* TDBGrid1 = nullptr;
    QToolBar* Toolbar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel1 = nullptr;   // first panel: the row's position "n/N"

    // The toolbar's buttons by position, 1 to 5.
    QAction* button(int position) const;
    void Toolbar1_ButtonClick(int position);

    // Lists the bindings (narrowed to the card box's number when it is not
    // blank) in the default order; a database error is shown.
    void QueryBossList();
    // A header click: sorts by the column, alternating its direction.
    void TDBGrid1_HeadClick(int column);
    QString SortField;
    QString SortOrder;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPosition();
    grid::HeaderSort sort_;
    bool activated_ = false;
};

} // namespace cardservice
