#pragma once

#include "app/CardReadRequest.h"
#include "cardservice/CardIssue.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cardservice {

class CardPayPanel;

// "贵宾卡发行": sells a prepared card to its holder. The card comes typed,
// from the card reader or from the visual-card reader; the window shows its
// type, face value, price and validity, takes the holder's data, a password,
// the sale user, the payment and the print options, and issues it
// (CardIssue.h). Opened modally with nothing passed in.
class frmCardReg : public QDialog {
    Q_OBJECT
public:
    explicit frmCardReg(QWidget* parent = nullptr);
    ~frmCardReg() override;

    // ---- card frame (贵宾卡信息) ----
    QGroupBox* Frame1 = nullptr;
    QLineEdit* Text1 = nullptr;         // 卡号
    QPushButton* Command1 = nullptr;    // "查 询"
    QPushButton* CmdReadMagnet = nullptr; // "读可视卡"
    QLabel* Label3[4] = {};             // type, face value, price, validity
    QPushButton* Command2 = nullptr;    // "查看赠送项目明细"
    QPushButton* CmdAC = nullptr;       // "充 值"

    // ---- registration frame (发卡登记信息) ----
    QGroupBox* Frame2 = nullptr;
    QLineEdit* Text2[9] = {};           // name … e-mail, password
    QPushButton* CmdSetPwd = nullptr;   // "设置密码"
    QComboBox* ComSex = nullptr;
    QCheckBox* ChkBirthday = nullptr;
    QDateEdit* DTPBirthday = nullptr;
    CardPayPanel* Panel = nullptr;      // Label5, Combo2, Check2, MulitiPC_Control1, Command4, OptSaleUser, ComSaleUser
    QCheckBox* Check3[2] = {};          // 打印发行报表, 打印卡内容
    QPushButton* Command3 = nullptr;    // "确认发行"

    // Window variables.
    QString LastCardNo;
    CardReadRequest* Timer1 = nullptr;  // the window's card-reader request ("发行")

    // Handlers (also called by tests).
    void Command1_Click();
    void Timer1_Timer();
    void CmdReadMagnet_Click();
    void CmdSetPwd_Click();
    void Command2_Click();
    void CmdAC_Click();
    void Check3_Click(int index);
    void Command3_Click();
    void StartReadCard();
    void ClearCardInfo();
    QString AskPassWord(const QString& prompt);

    // What the window holds for the commit.
    IssueForm form() const;

protected:
    void showEvent(QShowEvent* e) override;
    // Every way out (close box, Esc, "充 值") removes this computer's
    // visual-card requests.
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormLoad();
    void cardRead(const QString& chip);
    Money price() const;

    bool activated_ = false;
};

} // namespace cardservice
