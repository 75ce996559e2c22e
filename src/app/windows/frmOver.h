#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class SignInFields;
class UC_Login;

// "收银交接班": locks the station at the end of a shift until a user logs in.
// The same cashier only unlocks it; another cashier takes the station over:
// the outgoing login is closed, the incoming one written, and the login
// state replaced.
class frmOver : public QDialog {
    Q_OBJECT
public:
    explicit frmOver(QWidget* parent = nullptr);

    QLineEdit* Text1[2];    // user code, password
    QPushButton* CmdOK;     // "确认"
    QPushButton* CmdCancel; // "重填"
    UC_Login* UC_Login1;

    bool mayClose() const { return mayClose_; }
    bool handedOver() const { return handedOver_; }

    void CmdOK_Click();
    void CmdCancel_Click();

public Q_SLOTS:
    // Refused until a login succeeded: the station stays locked.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void finish();

    SignInFields* fields_;
    bool mayClose_ = false;
    bool handedOver_ = false;
};
