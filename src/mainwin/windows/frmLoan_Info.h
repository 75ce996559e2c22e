#pragma once

#include "platform/db/RecordSet.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QStatusBar;
class QTableView;
class QLabel;

// "出借管理": guests' cash loans booked against their hand tags; a negative
// amount is money handed back. Lists loans by time, tag, lender and state
// with their total.
class frmLoan_Info : public QDialog {
    Q_OBJECT
public:
    explicit frmLoan_Info(QWidget* parent = nullptr);

    // Entry frame "新增出借记录".
    QLineEdit* TxtHandCode = nullptr;
    QLineEdit* TxtMoney = nullptr;
    QLineEdit* TxtWaiter_Code = nullptr;
    QPushButton* Command1 = nullptr; // 新增确认
    // Filter frame.
    QCheckBox* Check1 = nullptr;     // 时间
    QDateTimeEdit* DTP1[2] = {};
    QLineEdit* Text1 = nullptr;
    QComboBox* Combo1 = nullptr;     // 出借人
    QRadioButton* Option1[3] = {};   // 全部, 已还, 未还
    QPushButton* Command2 = nullptr; // 查 询
    QTableView* TDBGrid1 = nullptr;
    QStandardItemModel* model = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;        // 当前记录
    QLabel* Panel2 = nullptr;        // 合计金额

    void Command1_Click();
    void Command2_Click();
    void ListOpenLoans(const QString& handCode);
    void ShowLoanTotal();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void bind(const db::RecordSet& rows);
    void showRowPosition();
    void sortBy(int column);

    db::RecordSet rows_;
    QStringList lenders_;
    bool handChanged_ = false;
    int sortColumn_ = -1;
    bool sortAsc_ = true;
};
