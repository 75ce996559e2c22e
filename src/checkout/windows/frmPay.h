#pragma once

#include "checkout/PayBill.h"
#include "checkout/Tips.h"
#include "checkout/windows/PayCardPart.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"
#include "platform/printing/Printing.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTableView;
class QToolBar;
class MulitiPC_Control;

// "结帐操作": the checkout window over the cashier's working bill
// (OrderTempWhere). It shows the lines with their price kind and totals,
// takes the amount received in one payment method or split over several,
// and opens the other payment kinds. Opened modally by the main window.
class frmPay : public QDialog {
    Q_OBJECT
public:
    explicit frmPay(QWidget* parent = nullptr);
    ~frmPay() override;

    // Registers the window with the main window's pay command.
    static void registerWindow();
    // The checkout window open now (the dialogs of the other payment kinds
    // act on it); nullptr when none.
    static frmPay* current();

    // The settle command ("结帐确认(F8)"): settlement is a later folder, so it
    // registers its command at start-up. Unset: the button says the function
    // is not open yet.
    using SettleCommand = std::function<void(frmPay& window)>;
    static void setSettleCommand(SettleCommand command);
    // Asked before the window takes a payment (a card, the phone, another
    // venue's card, a coupon, a contract, a hotel room): false, the cashier
    // told why, where it must not (the settlement registers it: this bill's
    // settlement told not known may have gone in).
    using PaymentCheck = std::function<bool(frmPay& window)>;
    static void setPaymentCheck(PaymentCheck check);
    // The VIP-card part: registered by the card folder at start-up. Unset:
    // the card button says the function is not open yet.
    static void setCardPart(PayCardPartMaker maker);
    // This window's card part; nullptr when none is registered.
    PayCardPart* cardPart() const { return cardPart_.get(); }

    // ---- controls, named as the cashier's screens name them ----
    QToolBar* Toolbar2 = nullptr;
    QAction* Buttons[8] = {}; // Toolbar2 buttons 1 to 7
    QTableView* tdbgrdItem = nullptr;
    QStandardItemModel* model = nullptr;
    QLabel* FooterNum = nullptr;    // footer of 数量
    QLabel* FooterShould = nullptr; // footer of 应收金额
    QLabel* FooterRecv = nullptr;   // footer of 实收金额
    QLineEdit* TxtSumPrices = nullptr;
    QLabel* LabShouldMoney = nullptr;
    QLabel* LabRecvMoney = nullptr;
    QLabel* LabEmpXF = nullptr;
    QLabel* LabComXF = nullptr;
    QLabel* Label8_16 = nullptr; // "已付押金:"
    QLabel* LabDeposit = nullptr;
    QComboBox* combo2_1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QLineEdit* Text4[2] = {};
    QPlainTextEdit* Text5 = nullptr;
    QPushButton* Command2 = nullptr;
    QLineEdit* Text7[3] = {};
    QCheckBox* Check1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* CmdCard_CustomPay = nullptr;
    QLineEdit* Text6[8] = {};
    QLabel* Label9 = nullptr;
    QLabel* LabPayCardBalance[2] = {};
    QPushButton* CmdRemoteCard = nullptr;
    QLineEdit* Text8_0 = nullptr;
    QPushButton* CmdMobilePay = nullptr;
    QLineEdit* TxtMobilePayMoney = nullptr;
    QGroupBox* Frame2 = nullptr;
    QRadioButton* Option1[4] = {};
    QLineEdit* text1_10 = nullptr;
    QLabel* Label1_0 = nullptr;
    QLineEdit* TxtSelHMS = nullptr;
    QPushButton* CmdSelHMS[2] = {};
    QLabel* Label1_16 = nullptr;
    QLineEdit* TxtContract = nullptr;
    QPushButton* CmdContract[2] = {};
    // The payment split; hidden until split mode.
    MulitiPC_Control* MulitiPC_Control1 = nullptr;

    // ---- form-level state ----
    qint32 EditContractID = 0;
    QString EditContractName;
    int CurPriceMode = 0;
    int LastPriceMode = 0;
    int GuestNum = 0;
    bool FirstActivate = true;
    QString PrintPages = QStringLiteral("1");
    QString SortField;
    QString SortOrder;
    Money LoanMoney;
    QString ComputerName;
    bool BillPaid = false;
    bool AutoReturnHand = true;
    bool AutoCardXiaoFei = false;
    qint32 HMSAccountID = 0;
    QStringList PayCodes;
    checkout::BillTotals Totals;

    const db::RecordSet& BillRs() const { return billRs_; }
    const checkout::BillFilter& bill() const { return bill_; }
    checkout::TechnicianTips& technicianTips() { return tips_; }

    // ---- operations other windows call ----
    // The amount still due; `changeRecvText` also refreshes the amount
    // received and the change.
    Money Get_NowMoney(bool changeRecvText);
    // The change of the amount in 收到 as typed, worked out as its Enter
    // does, so that a command reading the two boxes never takes the change
    // of an earlier amount; false, with Enter's message and the cursor back
    // in 收到, where the box holds no amount.
    bool TakeTypedReceived();
    QString GetPayMentCode(const QString& code, const QString& name);
    // False when the bill could not be read (the cashier is told).
    bool LoadPayOrders();
    void ShowSumMoney();
    void ApplyPriceMode();
    void ResetRemotePay();
    void ResetMobilePay();
    void ResetCoupons();
    // The print setting as stored; also points printTarget() at the printer
    // (setting "1") or a preview window (any other value).
    QString GetPayPrintSys();
    const report::PrintTarget& printTarget() const { return printTarget_; }
    bool printsToPrinter() const { return printTarget_.destination == report::Destination::Printer; }
    // The bill paid (settled here, or its kept settlement found in while
    // the window is open): every control that pays, prices or adds to it
    // disabled, only 退  出 left; its receipt may still follow.
    void lockPaid();
    // After a settled bill's receipt went to a preview: the bill view
    // reloaded and the window locked; it stays open until the cashier
    // leaves it.
    void lockAfterReceipt();
    // The bill view's working lines (OrderTemp.OrderID) in the view's order.
    QList<qint64> orderIds() const;
    checkout::Till till() const;
    QString GetHouseType(const QString& houseCode);
    void ClearCardItemPay();
    void CalcuGiftPayMoney();
    // The card number of the VIP card on the bill; "" when none, "多卡"
    // for several.
    QString cardOnBill() const;

    // ---- the window's own handlers ----
    // The opening work, done once at the first activation.
    void FormActivate();
    bool LoadPayMethods();
    void Option1_Click(int index);
    void Check2_Click();
    void Check1_Click();
    void Text2_LostFocus();
    void Text4_0_Enter();
    void Toolbar2_ButtonClick(int index);
    void Command1_Click();
    void Command2_Click();
    void CmdCard_CustomPay_Click();
    void CmdRemoteCard_Click();
    void CmdMobilePay_Click();
    void CmdContract_Click(int index);
    void CmdSelHMS_Click(int index);
    // A hot key by its name ("F1" … "F12"), as the window's shortcuts call it.
    void HotKey(const QString& key);

    // The window's caption as message boxes take it.
    QString caption() const { return windowTitle(); }

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

public slots:
    void done(int r) override;

private slots:
    // Buttons of other windows that are being built; each says so for now.
    void otherOrdersButton();
    void technicianTipsButton();
    void companyTipButton();
    void changeAmountsButton();
    void preBillButton();
    void settleButton();

private:
    void buildControls();
    void placeSplit();
    void setFooterText();
    void Text4_Change();
    void ChangeValue(Money value);
    void enterSplitMode();
    void leaveSplitMode();
    void notOpenYet();
    // On a paid bill: says so ("本单已结帐…") and returns true.
    bool refusedAsPaid();
    // A payment the window must not take now (refusedAsPaid, or the
    // payment check's refusal): told why, true.
    bool paymentRefused();
    void sortByColumn(int column);
    Money boxMoney(const QLineEdit* box) const;
    Money labelMoney(const QLabel* label) const;

    checkout::BillFilter bill_;
    db::RecordSet billRs_;
    checkout::TechnicianTips tips_;
    QMap<QString, QString> priceNames_;
    bool recvChangeLock_ = false;
    report::PrintTarget printTarget_;
    bool closed_ = false;
    std::unique_ptr<PayCardPart> cardPart_;
};
