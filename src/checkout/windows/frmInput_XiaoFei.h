#pragma once

#include "platform/db/RecordSet.h"

#include <QDialog>

namespace db { class Database; }
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QStatusBar;
class QTableView;

// "技师小费录入": tips a guest gave a technician before checkout, recorded
// against the hand tag and the technician; lists them with filters and
// cancels those not yet settled. Its only output is XiaoFei_Temp rows.
class frmInput_XiaoFei : public QDialog {
    Q_OBJECT
public:
    // `userCode`: the cashier who records and cancels.
    frmInput_XiaoFei(db::Database& conn, const QString& userCode, QWidget* parent = nullptr);

    // Filter frame.
    QCheckBox* Check1 = nullptr;       // 时间
    QDateTimeEdit* DTP1[2] = {};
    QLineEdit* Text1 = nullptr;        // 手牌号
    QLineEdit* Text2 = nullptr;        // 技师号
    QRadioButton* Option1[3] = {};     // 全部, 已收, 未收
    QPushButton* Command1 = nullptr;   // 查 询
    // Entry frame.
    QLineEdit* TxtHandCode = nullptr;
    QLineEdit* TxtEmpCode = nullptr;
    QLineEdit* TxtItemMoney = nullptr;
    QLineEdit* TxtRemark = nullptr;
    QPushButton* Command2 = nullptr;   // 保 存
    QPushButton* Command3 = nullptr;   // 取 消
    QTableView* TDBXiaoFei = nullptr;
    QStandardItemModel* model = nullptr;
    QLabel* LabTotal = nullptr;        // the 金额 column's footer
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;          // 当前记录

    const db::RecordSet& rows() const { return rows_; }

    void Command1_Click();
    void Command2_Click();
    // The "撤消" button of a row of the list.
    void CancelRow(int row);

    // Makes the main window's "InputXiaoFei" toolbar button open this window
    // on the shared connection for the logged-in cashier.
    static void registerWindow(QWidget* mainWindow);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void bind(const db::RecordSet& rows);
    void showRowPosition();
    void proposeTip();

    db::Database& conn_;
    QString userCode_;
    db::RecordSet rows_;
};
