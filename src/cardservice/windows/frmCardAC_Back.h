#pragma once

#include <QDialog>
#include <QString>
#include <functional>

namespace grid { class DataGrid; }

namespace cardservice {

// "撤消贵宾卡发行/充值操作": the cashier's card operations of the last hours,
// the amount received in the last 12 hours under 收款金额, and per row the
// buttons 撤消 (reverse the record) and 重新打印 (reprint its receipt).
class frmCardAC_Back : public QDialog {
    Q_OBJECT
public:
    explicit frmCardAC_Back(QWidget* parent = nullptr);

    static void registerWindow();

    grid::DataGrid* TDBCard = nullptr;

    // The supervisor dialog (frmAffirm); a test puts a stand-in here.
    std::function<QString()> Affirm;

    // Lists the records (reading errors reach the caller), then the footer.
    void LoadRecords();
    void ShowReceivedTotal();
    // A button column clicked on the current row: 0 reverses, 1 reprints.
    void TDBCard_ButtonClick(int column);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadShowingErrors();
    bool loaded_ = false;
};

} // namespace cardservice
