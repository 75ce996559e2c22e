#pragma once

#include <QDialog>
#include <QString>

class CardReadRequest;
class QPushButton;
class QTextEdit;

// "贵宾卡指纹管理": binds fingerprints to a VIP card and removes them. The
// card is identified first (card reader, typed number or a stored
// fingerprint); the window then shows its holder and fingerprints, and
// enrols one more or deletes all of them. The only writer of FingerInfo.
class frmCard_Finger_Edit : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_Finger_Edit(QWidget* parent = nullptr);

    QTextEdit* Text1 = nullptr;         // the card and its fingerprints
    QPushButton* CmdFinger = nullptr;   // 指纹确认
    QPushButton* CmdInputCard = nullptr; // 录入卡号
    QPushButton* CmdAdd = nullptr;      // 登记指纹
    QPushButton* CmdCancel = nullptr;   // 删除指纹
    QPushButton* CmdQuit = nullptr;     // 退 出
    CardReadRequest* Timer1 = nullptr;  // the "读卡" request, polled every 500 ms

    // The card loaded, "" when none.
    const QString& currentCard() const { return cardNo_; }

    void CmdFinger_Click();
    void CmdInputCard_Click();
    void CmdAdd_Click();
    void CmdCancel_Click();

    // Loads the card `cardNo`, or when that is empty chip `chipNo`; asks
    // its password when `askPassWord` and it has one.
    void LoadCard(const QString& cardNo, const QString& chipNo, bool askPassWord);

    static void registerWindow();

private:
    void registerRead();
    bool passWordAccepted(const QString& passWord);
    void reportError(const std::exception& e);

    QString cardNo_;
};

namespace cards {
// Registers frmCard_Finger_Edit with the windows opened by name.
void RegisterCardFingerEditWindow();
} // namespace cards
