#pragma once

#include <QDialog>

class CardReadRequest;
class QLabel;
class QPushButton;

// "选择使用贵宾卡(请刷卡)": the card-management windows' card number reader.
// The card is presented to the card reader (or the visual-card program),
// typed by a cashier allowed to, or identified by fingerprint; its number
// and balances are shown for the cashier to confirm. It checks nothing else
// about the card: that is the business of the window that opened it.
//
// The caller empties PassValue, shows the dialog modally and takes the card
// number from PassValue: the number confirmed, "" when cancelled (the close
// box leaves PassValue as it was).
class frmReadCard : public QDialog {
    Q_OBJECT
public:
    explicit frmReadCard(QWidget* parent = nullptr);
    ~frmReadCard() override;

    QLabel* Label2[4] = {};          // 卡 号：, 金额结余：, 赠送结余：, 积 分：
    QLabel* Label3[4] = {};          // the card shown: number, balance, gift balance, points
    QPushButton* Command1[2] = {};   // 确 认, 取 消
    QPushButton* CmdInputCard = nullptr;
    QPushButton* CmdFinger = nullptr;
    CardReadRequest* Timer1 = nullptr; // the "查询" request, polled every 500 ms

    void Command1_Click(int index);
    void CmdInputCard_Click();
    void CmdFinger_Click();
    // Shows the card of `cardNo`, or when that is empty of chip `chipNo`.
    void ShowCard(const QString& cardNo, const QString& chipNo);

private:
    void registerReads();
    void reportError(const std::exception& e);
};
