#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class CardReadRequest;
class QLabel;
class QPushButton;
class QTimer;

namespace cardservice {

// "设置贵宾卡使用密码": sets, changes or clears the password of an issued
// card presented at the reader ("设置密码" requests) or typed by number or
// phone. The old password is confirmed first, with three tries; the write
// goes only to the card whose password was confirmed, and only while that
// password is unchanged.
class frmCard_SetPassWord : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_SetPassWord(QWidget* parent = nullptr);

    QLabel* Label3 = nullptr; // card number
    QLabel* Label4 = nullptr; // "有" / "无"
    QPushButton* Command2 = nullptr; // 录入卡号
    QPushButton* Command1 = nullptr; // 设置密码
    QPushButton* Command3 = nullptr; // 清除密码
    CardReadRequest* Request = nullptr;
    QTimer& Timer1();

    void StartReadCard();
    void Timer1_Timer();
    void Command2_Click();
    void Command1_Click();
    void Command3_Click();
    void ClearCardInfo();

    // The password prompt (frmCard_Input_PassWord); tests script it.
    std::function<QString(const QString& prompt)> AskPassWord;
    // The supervisor dialog (frmAffirm); returns AffirmUserCode.
    std::function<QString()> Affirm;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void cardRead(const QString& chip);
    void showCard(const QString& cardNo, bool hasPassWord);
    // The old password confirmed in three tries: its text, or no value when
    // the command ends.
    std::optional<QString> confirmOld(const QString& stored);
    bool loaded_ = false;
};

} // namespace cardservice
