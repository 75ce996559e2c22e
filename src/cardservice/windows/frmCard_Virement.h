#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cardservice {

// "贵宾卡转帐": money, gift money and points from a source card, read with
// its password, to a target card, read or typed; any number of transfers
// until closed, each confirmed by its report.
class frmCard_Virement : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_Virement(QWidget* parent = nullptr);

    static void registerWindow();

    QLabel* LabSourceCard = nullptr;
    QPushButton* Command1[2] = {};   // 读卡: source, target
    QLineEdit* TxtTagCard = nullptr;
    QCheckBox* CheckALL = nullptr;
    QLineEdit* TxtCardMoney = nullptr;
    QLineEdit* TxtGiftMoney = nullptr;
    QLineEdit* TxtCardJiFen = nullptr;
    QPushButton* Command2[2] = {};   // 确认转帐, 退 出
    QLabel* Label2[5] = {};

    // The dialogs the window opens; a test puts stand-ins here.
    std::function<QString()> ReadCard;                          // frmReadCard: the number, "" when cancelled
    std::function<QString(const QString& prompt)> AskPassWord;  // frmCard_Input_PassWord
    std::function<QString()> Affirm;                            // frmAffirm: the user code, "" when closed

    void Command1_Click(int index);
    void CheckALL_Click();
    void Command2_Click(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace cardservice
