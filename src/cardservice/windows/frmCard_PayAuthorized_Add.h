#pragma once

#include "cardservice/CardPreAuth.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cardservice {

// "结帐预授权": binds one card, read through the card-read dialog, to a
// hand tag (CardPreAuth.h). Opened modally and empty by the list of
// pre-authorisations; closes after a binding or on "退 出".
class frmCard_PayAuthorized_Add : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_PayAuthorized_Add(QWidget* parent = nullptr);

    QLabel* LabCardNo = nullptr;        // the card read
    QLineEdit* TxtHandCode = nullptr;   // 手牌号
    QPushButton* Command1 = nullptr;    // "读卡"
    QPushButton* Command2[2] = {};      // "确 认", "退 出"

    // The password prompt (frmCard_Input_PassWord); a test puts a stand-in here.
    AskPassWord AskCardPassWord;

    void Command1_Click();
    void Command2_Click(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace cardservice
