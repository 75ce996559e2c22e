#pragma once

// One settled bill in full, read once as the window opens: its order lines
// with their totals on the left, the text of its price mode, cashier,
// payments, tips, card use and deposits on the right. Changes nothing.
// The bill id comes in PassValue, which the window leaves as it is, so the
// order-station lines opened from here find the same bill.
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class frmBillDetail : public QDialog {
    Q_OBJECT
public:
    explicit frmBillDetail(QWidget* parent = nullptr);

    grid::DataGrid* tdbgrdItem = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* TxtPayRemark = nullptr;
    QPushButton* Command1 = nullptr;

    // The panel's text as composed (lines separated by CRLF).
    QString payRemark() const { return payRemark_; }

    static void registerWindow();

private:
    void setUpColumns();
    void load();
    void headerClick(int column);
    void showOrderLines();

    QString payRemark_;
    grid::HeaderSort sort_;
};

namespace receipts {
// Registers frmBillDetail by name with the main window's task windows.
void RegisterBillDetailWindow();
} // namespace receipts
