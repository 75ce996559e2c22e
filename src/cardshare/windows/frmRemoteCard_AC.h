#pragma once

#include "cardshare/ShareOperation.h"
#include "platform/money/Money.h"

#include <QDialog>
#include <functional>

class CardReadRequest;
class MulitiPC_Control;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;

namespace cardshare {

class RemoteCard_Ctl;
class ShareWaitPanel;

// "远程贵宾卡充值": tops up a card of another venue by one of its owner's
// templates (fetched one request each) or by an amount; the money is taken
// here in one method or split, partly by mobile payment. The service records
// the top-up; the window completes its row with the payment lines and the
// mobile links in one transaction, confirms it to the service and prints the
// receipt.
class frmRemoteCard_AC : public QDialog {
    Q_OBJECT
public:
    explicit frmRemoteCard_AC(QWidget* parent = nullptr);
    ~frmRemoteCard_AC() override;

    // The card look-up without the card: the chip found, "" when none. By
    // default it opens "frmRemoteCard_FindCard" by name.
    static std::function<QString()> FindCard;

    RemoteCard_Ctl* RC;
    ShareWaitPanel* Wait;
    CardReadRequest* Reader;
    QLabel* LabCard[11];
    QRadioButton* Option1[2];
    QComboBox* Combo1;
    QLabel* Label4;
    QTextEdit* Text2;
    QLineEdit* TxtCustom_AcMoney;
    QLabel* LabMobilePayMoney;
    QLabel* Label5;
    QComboBox* Combo2;
    QCheckBox* Check2;
    MulitiPC_Control* MulitiPC_Control1;
    QLineEdit* Text4;
    QRadioButton* OptSaleUser[2];
    QComboBox* ComSaleUser;
    QPushButton* CmdMobilePay;
    QPushButton* Command3;
    QPushButton* CmdQueryCard;
    QGroupBox* Frame2;
    QTimer* Timer2;

    void AcceptCardID(const QString& chip);
    void Command3_Click();
    void CmdMobilePay_Click();
    void ResetTopUp();
    void CalcCollectMoney();
    bool CheckTopUpInput();
    const QString& requestGuid() const { return requestGuid_; }
    qint64 printOptId() const { return printOptId_; }
    int templateCount() const { return int(templates_.size()); }

private:
    struct Template {
        qint32 id = 0;
        Money sellPrice, gainMoney, gainGiftMoney, gainJiFen;
        QString explain;
    };
    QString send(const QString& opt);
    void cardAnswer(qint32 wkid);
    void templateAnswer();
    void acAnswer(const QString& guid);
    // The confirmation told (or one told as not known before, found done by
    // its look-up: completed as a confirmed one).
    void finish(const ConfirmResult& res);
    void clearMobilePay();
    bool payRecheck();
    void fillSaleUsers();
    void check2Clicked();
    void optionClicked();
    void templateClicked();
    void enableAreas(bool on);

    QString idCardNo_, cardNo_, cardType_, clientName_, requestGuid_, saleUserCode_;
    int recordIndex_ = 1;
    QList<Template> templates_; // every template offered, in order
    qint32 acTemplateId_ = 0;
    QString acTemplateName_;
    Money acSellPrice_, splitTotal_, mobileMoney_;
    Money wxMoney_, aliMoney_;
    QString wxCode_, aliCode_;
    QStringList payCodes_, saleCodes_;
    QList<PayAuth> auths_;
    qint64 printOptId_ = 0;
};

} // namespace cardshare
