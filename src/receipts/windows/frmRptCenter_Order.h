#pragma once

#include "platform/grid/windows/DataGrid.h"

#include <QDialog>

class QAction;
class QToolBar;

// "原始开单查询": the lines the order stations took for the settled bill
// whose BillID is in PassValue, to compare the bill with what was first
// ordered for it. Only reads.
class frmRptCenter_Order : public QDialog {
    Q_OBJECT
public:
    explicit frmRptCenter_Order(QWidget* parent = nullptr);

    QToolBar* Toolbar = nullptr;
    QAction* Print = nullptr;           // "   打    印    "
    QAction* Quit = nullptr;            // "退    出"
    grid::DataGrid* TDBOrders = nullptr;

    void LoadOrderLines();
    void Print_Click();

    static void registerWindow();

private:
    void headerClicked(int column);

    QString BillCode;
    grid::HeaderSort Sort;
};
