#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// "自设密码": a user replaces the administrator's password by an own one,
// stored scrambled in Users.OwnerPwd. Opened from the login window.
class frmOwnPwd : public QDialog {
    Q_OBJECT
public:
    explicit frmOwnPwd(QWidget* parent = nullptr);

    QLineEdit* Text1[4]; // user code, present password, new password, repeated
    QPushButton* cmdOK;     // "确 认"
    QPushButton* cmdCancel; // "取 消"

    void cmdOK_Click();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};
