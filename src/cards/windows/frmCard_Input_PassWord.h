#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// "密码输入": the one dialog through which every card task asks for a
// password. It only collects text; the caller compares it with the stored
// password. Its contract is InputPassWord (CardDialogVars.h): the prompt
// in, the typed password (trimmed) out, empty when cancelled.
class frmCard_Input_PassWord : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_Input_PassWord(QWidget* parent = nullptr);

    QLabel* Label1;       // the prompt
    QLineEdit* Text1;     // the password, shown as "*"
    QPushButton* Command1; // "确定"
    QPushButton* Command2; // "取消"

    void Command1_Click();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

namespace cards {

// Puts `prompt` into InputPassWord, shows the password dialog modally and
// returns what it left there: the password trimmed, empty when cancelled.
QString InputCardPassWord(const QString& prompt);

// Registers the dialog by its name with the task windows.
void RegisterPassWordWindow();

} // namespace cards
