#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace cardservice {

// "贵宾卡暂停使用": pauses one card, its number typed or read through the
// card-read dialog, with the reason (CardPause.h). Opened modally and empty
// by the paused-cards window; closes after a pause or on "取 消".
class frmCard_Pause_Add : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_Pause_Add(QWidget* parent = nullptr);

    QLineEdit* TxtCardNo = nullptr;     // 卡号
    QLineEdit* TxtRemark = nullptr;     // 原因
    QPushButton* CmdRead = nullptr;     // "读卡"
    QPushButton* Command1[2] = {};      // "确 认", "取 消"

    // The supervisor dialog (frmAffirm); a test puts a stand-in here.
    std::function<QString()> Affirm;

    void CmdRead_Click();
    void Command1_Click(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

} // namespace cardservice
