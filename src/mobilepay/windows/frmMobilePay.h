#pragma once

#include "mobilepay/OrderFlow.h"
#include "mobilepay/OrderLists.h"

#include <QDialog>
#include <QVector>

#include <array>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;

namespace ui {
class OwnerButton;
class ucAnimation;
} // namespace ui

namespace mobilepay {

inline const QString MobilePayCaption = QStringLiteral("手机支付");

// "手机支付": collects an amount by WeChat or Alipay through the payment
// gateway — a scanned pay code, a QR code the guest scans, paid orders not
// yet used, or a payment the guest makes in the mini-app. The opener sets
// MobileBillMoney, MobilePayMoney, MobileBillType and MobileExplain before
// and reads MobilePays, MobilePaidFlag and MobileRPayMode after.
class frmMobilePay : public QDialog, private PayWindowHost {
    Q_OBJECT
public:
    // `gateway` nullptr: the program's gateway.
    explicit frmMobilePay(QWidget* parent = nullptr, MobilePayGateway* gateway = nullptr);
    ~frmMobilePay() override;

    // Controls, named as the window was designed.
    QWidget* PicMain = nullptr;
    std::array<ui::OwnerButton*, 3> CmdPayType{};
    ui::OwnerButton* CmdSetClient = nullptr;
    QWidget* PicPay = nullptr;
    std::array<QLabel*, 2> Label1{};
    QLabel* LabPayMoney = nullptr;
    ui::OwnerButton* CmdChangePayMoney = nullptr;
    QLineEdit* TxtReadCode = nullptr;
    ui::OwnerButton* CmdReadCode = nullptr;
    ui::OwnerButton* CmdQRCode = nullptr;
    QLabel* LabClientName = nullptr;
    std::array<ui::OwnerButton*, 2> CmdQuery{};
    QTableWidget* TDBRecv = nullptr;
    QTableWidget* TDBNoRecv = nullptr;
    ui::OwnerButton* CmdSelOK = nullptr;
    ui::OwnerButton* CmdQueryCancelPay = nullptr;
    QFrame* PicTip = nullptr;
    QLabel* LabTip = nullptr;
    ui::ucAnimation* ucAnimation1 = nullptr;
    QLabel* PicQRCode = nullptr;
    ui::OwnerButton* CmdCancelPay = nullptr;
    QTimer* TimerQuery = nullptr;
    QTimer* TimerWxAPP = nullptr;

    void CmdPayType_Click(int index);
    void CmdQuery_Click(int index);
    void CmdReadCode_Click();
    void CmdQRCode_Click();
    void CmdChangePayMoney_Click();
    void CmdCancelPay_Click();
    void CmdSelOK_Click();
    void CmdQueryCancelPay_Click();
    void CmdSetClient_Click();
    void TDBNoRecv_ButtonClick(int row);
    void TimerWxAPP_Timer();

    // The window open now; nullptr when none.
    static frmMobilePay* current();
    // An order of this window's checkout whose answer was told not known,
    // found in paid (`id`): taken and the window closed, as a paid answer
    // does. False, leaving it among the paid orders to choose, while a
    // command of the window is under way.
    bool takeFoundIn(qint64 id);

    OrderFlow& flow() { return *flow_; }
    qint64 appRequestId() const { return appRequestId_; }
    int qrKind() const { return qrKind_; }
    const QVector<PaidOrderRow>& paidRows() const { return paidRows_; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // PayWindowHost
    void ShowPayTip(bool showQR, bool showCancel, bool startPolling, const QString& text) override;
    void HidePayTip() override;
    void Message(const QString& text, bool critical) override;
    bool ShowQRPicture(const QByteArray& picture) override;
    void ShowList(int index) override;
    void FocusPayCode() override;
    void CloseWindow() override;

    void FormActivate();
    void layoutControls();
    void readTicks();
    void showTickButtons();
    OrderContext context() const;

    std::unique_ptr<OrderFlow> flow_;
    bool activated_ = false;
    int qrKind_ = 1;
    qint64 appRequestId_ = 0;
    QVector<PaidOrderRow> paidRows_;
    QVector<UnpaidOrderRow> unpaidRows_;
    bool closing_ = false;
};

// Registers "frmMobilePay" (modal) by name, and what an order whose answer
// was told not known does once found in paid: the checkout it was for,
// still open on the same working lines, takes it as it takes a paid answer.
void RegisterMobilePayWindow();

} // namespace mobilepay
