#pragma once

#include "cardservice/TopUpTransaction.h"
#include "cardservice/TopUpWindow.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class CardReadRequest;
class MulitiPC_Control;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace cardservice {

class CardPayPanel;

// "贵宾卡充值": tops up an issued VIP card by a template or by an amount. The
// card comes typed, from the card reader ("充值" requests), the visual-card
// reader, a fingerprint, or preset by the window that opened it; the window
// refuses cards it may not top up, says when a secondary card's top-up goes
// to its master card, and hosts the payment panel shared with the issue.
class frmCardAC : public QDialog {
    Q_OBJECT
public:
    explicit frmCardAC(QWidget* parent = nullptr);
    ~frmCardAC() override;

    // The card number the next window opened by name starts with (looked up
    // at its first activation). The issue window sets it before opening
    // "frmCardAC"; the checkout's card dialog hands it over in PassValue.
    static void PresetCardNo(const QString& cardNo);

    // ---- card ----
    QLineEdit* Text1 = nullptr;
    // 0 type name, 1 balance, 2 gift balance, 3 validity, 4 credited card,
    // 5 holder.
    QLabel* Label3[6] = {};
    QLabel* CreditCaption = nullptr; // "入帐卡号：", shown with Label3[4]
    // ---- template ----
    QGroupBox* FrameTemplate = nullptr;
    QComboBox* Combo1 = nullptr;
    QLabel* Label4[2] = {}; // [1]: the template's price
    QPlainTextEdit* Text2 = nullptr;
    // ---- amount ----
    QGroupBox* FrameAmount = nullptr;
    QLineEdit* TxtCustom_AcMoney = nullptr;
    QLineEdit* TxtCustom_GiftMoney = nullptr;
    QLabel* GiftCaption = nullptr;
    QRadioButton* Option1[2] = {}; // by template, by amount
    // ---- payment (frame "收款操作"): the panel shared with the issue ----
    QGroupBox* FramePay = nullptr;
    CardPayPanel* Panel = nullptr;
    // ---- commit ----
    QLineEdit* TxtRemark = nullptr;
    QCheckBox* Check3[2] = {}; // 打印充值报表, 打印卡内容
    QPushButton* Command3 = nullptr;
    // ---- buttons ----
    QPushButton* Command1 = nullptr;      // 查 询
    QPushButton* CmdReadMagnet = nullptr; // 读可视卡
    QPushButton* CmdFinger = nullptr;     // 指纹验证
    QPushButton* Command2 = nullptr;      // 查看赠送项目明细

    CardReadRequest* Request = nullptr;
    QTimer& Timer1();

    // One Card_AC_Template.ID per entry of Combo1.
    QList<qint32> TemplateIDs;
    // The master card the top-up is credited to; "" for the card typed.
    QString CreditCardNo;

    // First activation: the opener's number is looked up once.
    void Form_Activate();
    // The card look-up of the number in Text1.
    void LoadCard();
    void ClearWindow();
    void Combo1_Click();
    void Option1_Click(int index);
    bool AcCheck();
    void StartReadCard();
    void Timer1_Timer();
    void CmdReadMagnet_Click();
    void CmdFinger_Click();
    void Command2_Click();
    void Check3_Click(int index);
    void Command3_Click();
    // After a top-up written (or found written): cleared, told, the receipt.
    void toppedUp(const TopUpResult& done);
    // Closing removes the workstation's visual-card requests.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The top-up's press, as the cashier made it: true once a top-up went in.
    bool topUp();
    // An operation on the card shown, kept as not known, found in: the
    // window is cleared as after a top-up answered at once, and shows the
    // card as it now is. One found in during a press shows once the press is
    // over, unless it topped up: the press goes on with the cashier's entries.
    void foundIn(db::Database& db, const KeptCommit& kept);
    void showCardAsItIs(db::Database& db);
    // The card's type, balances and validity as `card` holds them.
    void showDetails(db::Database& db, const TopUpCard& card);
    void cardRead(const QString& identifier);
    void recompute();
    void setPanelEnabled(bool on);
    bool templateMode() const;
    bool activated_ = false;
    bool clearing_ = false;
    bool pressing_ = false;
    bool foundInMeanwhile_ = false;
    FoundInWatch foundInWatch_{[this](db::Database& db, const KeptCommit& kept) { foundIn(db, kept); }};
};

// Registers the window by its name, "frmCardAC".
void RegisterTopUpWindow();

} // namespace cardservice
