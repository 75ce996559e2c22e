#pragma once

#include "platform/grid/windows/DataGrid.h"
#include "receipts/queries/OtherOrdersQuery.h"

#include <QDialog>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QStatusBar;
class QToolBar;

// "查询其它子系统结帐提交记录": the bills other sub-systems submitted for
// checkout, looked up by submission and settlement time, sub-system,
// collection status and settling cashier, with their total. From the current
// row the cashier opens the submitted lines or the settled bill. Only reads.
class frmQuery_OtherOrders : public QDialog {
    Q_OBJECT
public:
    explicit frmQuery_OtherOrders(QWidget* parent = nullptr);

    QGroupBox* Frame1 = nullptr;        // 查找条件
    QCheckBox* Check1 = nullptr;        // 发送日期
    QDateTimeEdit* DTP1 = nullptr;
    QDateTimeEdit* DTP2 = nullptr;
    QCheckBox* Check2 = nullptr;        // 收款日期
    QDateTimeEdit* DTP3 = nullptr;
    QDateTimeEdit* DTP4 = nullptr;
    QComboBox* Combo3 = nullptr;        // 子系统
    QComboBox* Combo1 = nullptr;        // 收款状态
    QComboBox* Combo2 = nullptr;        // 收款人
    QToolBar* Toolbar = nullptr;
    grid::DataGrid* TDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;           // current row / rows

    // The toolbar's button of a key: "Query", "QueryList", "PayInfo", "Print", "Quit".
    QAction* button(const QString& key) const;

    // Runs the query with the filters as they stand and shows the list and its total.
    void QueryOtherOrders();
    void QueryList_Click();   // 查看明细
    void PayInfo_Click();     // 结帐明细
    void Print_Click();

    // The user codes in the order of the cashier box (index 0: "(全部)").
    const QStringList& recvUserCodes() const { return RecvUserCodes; }

    static void registerWindow();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void setUpGrid();
    void rowChanged();
    void headerClicked(int column);
    void reportFailure(const QString& what, const QString& reason);

    QStringList RecvUserCodes;
    bool FirstActivate = true;
    grid::HeaderSort Sort;
};

// " 子系统开单明细记录": the lines a sub-system submitted for one bill, named
// by PassValue2 (the sub-system) and PassValue (its bill id).
class frmQuery_OtherOrders_List : public QDialog {
    Q_OBJECT
public:
    explicit frmQuery_OtherOrders_List(QWidget* parent = nullptr);

    grid::DataGrid* TDBGrid1 = nullptr;
};

namespace receipts {
// Makes "frmQuery_OtherOrders" and "frmRptCenter_Order" available by name.
void RegisterOtherQueryWindows();
} // namespace receipts
