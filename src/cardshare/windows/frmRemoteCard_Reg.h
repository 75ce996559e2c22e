#pragma once

#include "cardshare/ShareOperation.h"
#include "platform/money/Money.h"

#include <QDialog>

class CardReadRequest;
class MulitiPC_Control;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cardshare {

class RemoteCard_Ctl;
class ShareWaitPanel;

// "远程贵宾卡发行": sells a blank card of another venue. The card read asks
// the service for the card and its price; the cashier types the holder,
// collects exactly the price (one method or split) and confirms; the
// service records the issue and the window completes its row with the
// payment lines in one transaction, then confirms it to the service.
class frmRemoteCard_Reg : public QDialog {
    Q_OBJECT
public:
    explicit frmRemoteCard_Reg(QWidget* parent = nullptr);
    ~frmRemoteCard_Reg() override;

    RemoteCard_Ctl* RC;
    ShareWaitPanel* Wait;
    CardReadRequest* Reader;
    QLabel* LabCard[6];
    QGroupBox* Frame2;
    QLineEdit* Text2[8];
    QComboBox* ComSex;
    QCheckBox* ChkBirthday;
    QDateEdit* DTPBirthday;
    QRadioButton* OptSaleUser[2];
    QComboBox* ComSaleUser;
    QLabel* Label5;
    QComboBox* Combo2;
    QCheckBox* Check2;
    MulitiPC_Control* MulitiPC_Control1;
    QCheckBox* Check3[2];
    QPushButton* Command3;
    QPushButton* CmdAC;

    void AcceptCardID(const QString& chip);
    void Command3_Click();
    void ResetIssue();
    bool cardShown() const;
    const QString& requestGuid() const { return requestGuid_; }
    qint64 printOptId() const { return printOptId_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString send(const QString& opt);
    void cardAnswer(qint32 wkid);
    void regAnswer(const QString& guid);
    // The confirmation told (or one told as not known before, found done by
    // its look-up: completed as a confirmed one).
    void finish(const ConfirmResult& res);
    void endRequest();
    bool payRecheck();
    void fillSaleUsers();
    void check2Clicked();

    QString idCardNo_, cardNo_, cardType_, requestGuid_, saleUserCode_;
    QStringList payCodes_, saleCodes_;
    Money cuCardMoney_, cuJiFen_, splitTotal_;
    QList<PayAuth> auths_;
    qint64 printOptId_ = 0;
};

} // namespace cardshare
