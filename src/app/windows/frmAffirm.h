#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class SignInFields;
class UC_Login;

// "权限确认": a supervisor confirms an operation the cashier's role may not do,
// by user code and password or by operator card. On return AffirmUserCode
// holds the confirming user's code, or "" when the dialog was closed.
class frmAffirm : public QDialog {
    Q_OBJECT
public:
    explicit frmAffirm(QWidget* parent = nullptr);

    QLineEdit* Text1[2];     // user code, password
    QPushButton* CmdOK;      // "确  认"
    QPushButton* CmdCancel;  // "关  闭"
    UC_Login* UC_Login1;

    void CmdOK_Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    SignInFields* fields_;
};

// The restricted operation's check: the cashier's own role when it is in the
// list, otherwise a supervisor through frmAffirm whose role is. Returns the
// authorising user's code, or "" when refused ("你无确认的权限" is shown
// with `caption` as title) or when the dialog was closed. Whether an empty
// list is checked at all is the caller's decision; so is registering the
// caller's own card-reader request again afterwards. A database error
// reaches the caller.
QString AuthoriseByRole(const QString& roleList, bool backOfficeFlag, const QString& caption,
                        QWidget* parent = nullptr);
