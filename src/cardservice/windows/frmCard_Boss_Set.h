#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class CardReadRequest;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace cardservice {

// "设置主附卡": binds one or more issued cards (secondary cards) to one
// issued card read from the reader (the master). The master box takes only
// cards read; the secondary box takes typed numbers too. A card presented
// to the reader fills the box that last had the focus.
class frmCard_Boss_Set : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_Boss_Set(QWidget* parent = nullptr);
    ~frmCard_Boss_Set() override;

    static void registerWindow();

    QLineEdit* TxtSet_Boss = nullptr;
    QLineEdit* TxtSet_Odd = nullptr;
    QListWidget* ListSet_Odd = nullptr;
    QPlainTextEdit* TxtBossInfo = nullptr;
    QPushButton* CmdBossRead = nullptr;
    QPushButton* CmdSet_Odd = nullptr;
    QPushButton* CmdSet_Save = nullptr;
    QPushButton* CmdQuit = nullptr;
    CardReadRequest* Timer1 = nullptr;   // the "设置主附卡" request, polled every 500 ms

    // The card last read into the master box ("" when none).
    QString ReadBossCardNo;
    // The box a card from the reader fills: 1 master, 2 secondary, -1 none.
    int ReadTarget = -1;

    // The supervisor dialog and the card dialog; tests put stand-ins here.
    // Each returns a user code / card number, "" when closed.
    std::function<QString()> Affirm;
    std::function<QString()> ReadCard;

    // mode 0: as the master, 1: as a secondary card; a refusal is shown.
    bool CheckCard(int mode, const QString& cardNo);
    void ShowBossInfo(const QString& cardNo);
    void StartReadCard();

    void CmdBossRead_Click();
    void TxtSet_Boss_Enter();
    void TxtSet_Odd_Enter();   // also the button "选择"
    void ListSet_Odd_DblClick(int row);
    void CmdSet_Save_Click();
    // After a binding written (or found written): told, the confirmation.
    void bound(qint64 masterRow);
    // A card's chip identifier from the reader.
    void CardRead(const QString& chip);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void say(const QString& text);
    void sayFailed(const QString& what, const QString& reason);
    bool activated_ = false;
};

} // namespace cardservice
