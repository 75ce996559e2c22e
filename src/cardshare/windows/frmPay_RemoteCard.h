#pragma once

#include "cardshare/CardUse.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class CardReadRequest;

namespace grid { class DataGrid; }

namespace cardshare {

class RemoteCard_Ctl;
class ShareWaitPanel;

// What the shared-card checkout needs of the checkout window it pays for.
// The default (CheckoutSide::ofCurrentCheckout) works on frmPay::current();
// tests give a bill of their own.
struct CheckoutSide {
    std::function<Money()> shouldMoney;          // LabShouldMoney
    std::function<Money()> recvMoney;            // LabRecvMoney
    std::function<Money()> remoteBox;            // Text8(0): the last hand-over
    std::function<Money()> nowMoney;             // Get_NowMoney(0)
    std::function<QString(const QString&)> payMentCode; // GetPayMentCode("", name)
    // BrokeYes(-1, localType, rate): prices the bill for a shared card.
    std::function<void(const QString& localType, Money rate)> brokeYes;
    std::function<Money(const QString& multiple)> calcuJifen;
    std::function<QString()> localCardNo;        // PayCards(0).CardNo
    std::function<void()> noRebate;              // frmRead_Card_NoRebate
    static CheckoutSide ofCurrentCheckout();
};

// "远程贵宾卡结帐": pays the checkout window's bill with VIP cards of other
// venues. A card is identified by the reader or by the cardless look-up,
// its discount applied and the amounts proposed; a debit is confirmed
// against the service's row and becomes a voucher of the bill (RemotePay);
// vouchers made earlier may be chosen, and a listed voucher cancelled.
class frmPay_RemoteCard : public QDialog {
    Q_OBJECT
public:
    explicit frmPay_RemoteCard(CheckoutSide bill, QWidget* parent = nullptr);
    ~frmPay_RemoteCard() override;

    static void registerWindow();
    // The cardless look-up: opens the look-up window with the SMS check
    // on or off and returns the chip number chosen ("" none). Set at
    // start-up by whoever brings the look-up window.
    using CardLookUp = std::function<QString(bool smsCheck)>;
    static void setCardLookUp(CardLookUp lookUp);

    // ---- controls ----
    QLabel* LabBill[4] = {};
    grid::DataGrid* TDBGrid1 = nullptr;
    QPushButton* CmdSelect = nullptr;
    QPushButton* CmdQueryCard = nullptr;
    QPushButton* CmdQueryOnlineWK = nullptr;
    QPushButton* CmdQuit = nullptr;
    QCheckBox* Check2 = nullptr;
    QFrame* PicCard = nullptr;
    QLabel* LabCard[10] = {};
    QLineEdit* TxtPay[2] = {};
    QPushButton* Command2[2] = {};
    RemoteCard_Ctl* RC = nullptr;
    ShareWaitPanel* Wait = nullptr;
    CardReadRequest* Reader = nullptr;

    // ---- state ----
    qint32 LocalWorkID = 0;
    qint64 SelectID = 0;
    QString CurIDCardNo, CurCardNo, CurCardType;
    qint32 CardWKID = 0;
    Money BrokeRate = Money::fromInt(1);
    Money BrokeMoney;
    Money GainJiFen;       // sent with the debit
    QString JiFenMultiple;
    bool BrokeWithheld = false;
    bool BrokeDisabled_CardPay = false, BrokeDisabled_Zero = false, BrokeDisabled_LessPay = false,
         BrokeDisabled_GiftMoneyPay = false;
    UseAsked Debit;        // the debit pending or last sent
    UseCancel Cancel;      // the cancel pending or last sent
    db::RecordSet VoucherRs;

    // ---- steps ----
    void IdentifyRemoteCard(const QString& idCardNo);
    void CmdQueryCard_Click();
    void CmdQueryOnlineWK_Click();
    void CmdSelect_Click();
    void Check2_Click();
    void Command2_Click(int index);
    void CancelVoucher(int row);
    void LoadChosenVouchers();
    void RefreshRemotePay();
    void SetRemoteBroke(qint32 cardWkid, const QString& cardType, Money brokeRate);
    void ResetCardPanel();
    bool cardShown() const;
    // The server's clock; tests put in their own (the waiting panel's too).
    void setServerTime(std::function<QString()> now);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QString send(const QString& opt);
    QString stepText(const QString& opt) const;
    void enableCommands(bool on);
    void queryCardOK();
    bool askPassword();
    void showCard();
    void applyDiscountRules();
    void prefillAmounts();
    void txtPayChanged(int index);
    void cardUseOK(const QString& guid);
    void cardUseCancelOK(const QString& guid);
    // A confirmation of a debit or a cancel (or one told as not known, found
    // done by its look-up): completed with the service and listed; else told.
    void completeUse(const Confirmation& done);
    void completeCancel(const Confirmation& done);
    Money payable() const;
    Money shownMoney(int label) const;
    void say(const QString& text, int icon = 64) const;

    CheckoutSide bill_;
    std::function<QString()> now_;
    bool busyWithDialog_ = false;
    bool filling_ = false;
    bool cancelSent_ = false; // a cancel request went out and awaits its answer
};

} // namespace cardshare
