#pragma once

#include "accounts/ContractSelect.h"
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace accounts {

// "合约单位选择": the cashier picks the contract company a bill is charged
// to, or whose receivables are collected. Opening it resets SelContractID
// and SelContractName; a double click on a company's row sets them and
// closes it. Closed any other way it leaves 0 and "".
class frmContract_Select : public QDialog {
    Q_OBJECT
public:
    explicit frmContract_Select(QWidget* parent = nullptr);

    QFrame* Frame1 = nullptr;
    QLineEdit* Text1[2] = {};   // 合约号, 单位名称
    QPushButton* Command1 = nullptr; // 查 询
    grid::DataGrid* TDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;   // "row/rows"

    // The search with the boxes as typed; a quote is refused and the grid
    // keeps what it showed.
    void QueryContracts();
    // Chooses the company of shown row `row` and closes the dialog; nothing
    // for a row without an ID.
    void ChooseRow(int row);
    void HeaderClick(int column);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void positionChanged();
    bool firstActivation_ = true;
    grid::HeaderSort sort_;
};

} // namespace accounts
