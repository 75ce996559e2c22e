#pragma once

// "客人押金管理": the deposits by time window, status, operator and tag with
// their totals. Its keys open the taking and refund windows (by name), the
// payment lines of the current deposit, reprint its receipt and print the
// list. Opened modally and empty from the main window's menu.
#include "handtags/DepositList.h"
#include "handtags/windows/TagListWindow.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;

namespace handtags {

class frmHandCode_Deposit : public TagListWindow {
    Q_OBJECT
public:
    explicit frmHandCode_Deposit(QWidget* parent = nullptr);

    QCheckBox* Check1 = nullptr;          // 登记时间
    QDateTimeEdit* DTP1[2] = {};          // the time window
    QLineEdit* Text1 = nullptr;           // 手牌号
    QComboBox* Combo1 = nullptr;          // 状态
    QComboBox* Combo2 = nullptr;          // 操作员
    grid::DataGrid* TDBDeposit = nullptr; // the frame's grid
    QStringList UserCodes;                // the code of each Combo2 entry

    // QueryDeposits: the list under the filters as they stand, and its footers.
    void Query() override;
    // The keys "RecvList" and "PrintInfo": nothing without a current row.
    void ShowRecvList();
    void PrintInfo();
    // The filter the boxes hold (the server's clock read for the untimed list).
    DepositListFilter filter() const;

private:
    void openAndRequery(const QString& window);
};

} // namespace handtags
