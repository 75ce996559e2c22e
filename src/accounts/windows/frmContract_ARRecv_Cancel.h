#pragma once

#include <QDialog>
#include <functional>

class QTableWidget;

namespace accounts {

// "合约单位挂帐收款撤消": the cashier's standing collections of the last
// hours, newest first; each row's buttons reverse the collection or print
// its receipt again. The supervisor dialog is a member tests replace.
class frmContract_ARRecv_Cancel : public QDialog {
    Q_OBJECT
public:
    enum Column { ColCancel = 0, ColPrint = 1, ColContract = 2, ColMoney = 3, ColTime = 4, ColId = 5 };

    explicit frmContract_ARRecv_Cancel(QWidget* parent = nullptr);

    QTableWidget* TDBGrid1 = nullptr;
    std::function<QString()> Affirm;

    void LoadARRecvList();
    // A row's button: ColPrint reprints, any other button column reverses.
    void TDBGrid1_ButtonClick(int row, int column);

    static void registerWindow();
};

} // namespace accounts
