#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

// "入帐部门选择": the cashier picks the workstation's accounting department.
// Out: PassValue2 = the chosen name; left as it was when cancelled.
class frmSelectAcDepart : public QDialog {
    Q_OBJECT
public:
    explicit frmSelectAcDepart(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QPushButton* Command1 = nullptr; // 确 认
    QPushButton* Command2 = nullptr; // 取 消

    void Command1_Click();
    void Command2_Click();

    // Registers this window as the main window's department picker
    // (mainwin::setDepartmentPicker).
    static void registerPicker();
};
