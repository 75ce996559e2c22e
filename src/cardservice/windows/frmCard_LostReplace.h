#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cardservice {

// "贵宾卡遗失补卡操作": a lost card, read with its password, replaced by a
// blank card, read too; any number of replacements until closed, each
// confirmed by its report.
class frmCard_LostReplace : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_LostReplace(QWidget* parent = nullptr);

    static void registerWindow();

    QLabel* LabSourceCard = nullptr;
    QLabel* LabTagCard = nullptr;
    QPushButton* Command1[2] = {};   // 读卡: lost, replacement
    QLineEdit* TxtRemark = nullptr;
    QPushButton* Command2[2] = {};   // 确认补卡, 退 出

    // The dialogs the window opens; a test puts stand-ins here.
    std::function<QString()> ReadCard;                          // frmReadCard: the number, "" when cancelled
    std::function<QString(const QString& prompt)> AskPassWord;  // frmCard_Input_PassWord
    std::function<QString()> Affirm;                            // frmAffirm: the user code, "" when closed

    void Command1_Click(int index);
    void Command2_Click(int index);
};

} // namespace cardservice
