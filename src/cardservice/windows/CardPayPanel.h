#pragma once

#include "cardservice/CardPayment.h"

#include <QWidget>
#include <functional>

class MulitiPC_Control;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace db { class Database; }

namespace cardservice {

// The payment panel of the issue window (frmCardReg) and the top-up window
// (frmCardAC): price received, arrears, mobile part, one method or a split,
// pay by another card (top-up), and the sale user. The host window places it,
// sets the hooks and calls Load() once; at its commit it takes state() and
// runs the checks of CardPayment.h.
class CardPayPanel : public QWidget {
    Q_OBJECT
public:
    // `db`: the shared connection (db::AdoConn()), for the split control too.
    CardPayPanel(db::Database& db, PayPanelMode mode, QWidget* parent = nullptr);
    ~CardPayPanel() override;

    PayPanelMode mode() const { return mode_; }

    // ---- hooks the host sets ------------------------------------------------
    // Issue: the card type's sell price; top-up: the template's price, or the
    // typed top-up amount in amount mode.
    std::function<Money()> price;
    // Top-up: whether the window is in amount mode.
    std::function<bool()> amountMode;
    // Top-up: the window's AcCheck before a mobile payment; false stops it.
    std::function<bool()> acCheck;
    // The window's own card-read request, registered again after a dialog
    // that reads cards.
    std::function<void()> reRegisterCard;
    // Top-up: MobileExplain of the mobile payment (see MobileExplainText).
    std::function<QString()> mobileExplain;
    // Title of the panel's messages; unset: the window's title.
    std::function<QString()> caption;
    // Tests replace the dialogs; unset: frmAffirm and frmReadCard / frmMobilePay
    // opened by name.
    std::function<QString()> affirm;
    // Called after frames appear or disappear.
    std::function<void()> relayout;

    // ---- controls, as named in both windows ---------------------------------
    QLabel* Label5[2] = {};          // received (0), arrears (1)
    QComboBox* Combo2[1] = {};       // single payment method
    QCheckBox* Check2 = nullptr;     // several methods
    MulitiPC_Control* MulitiPC_Control1 = nullptr;
    QLineEdit* Text4 = nullptr;      // top-up: the split's total
    QCheckBox* Check1 = nullptr;     // top-up: pay by another card
    QFrame* FrameCard = nullptr;     // top-up: the paying card's frame
    QLabel* Label7 = nullptr;        // the paying card's number
    QPushButton* Command5 = nullptr; // "刷卡"
    QLabel* LabMobilePayMoney = nullptr;
    QPushButton* CmdMobilePay = nullptr; // "手机支付"
    QPushButton* Command4 = nullptr;     // "输入欠收金额"
    QRadioButton* OptSaleUser[2] = {};   // "操作员", "技师"
    QComboBox* ComSaleUser = nullptr;

    // Window variables.
    QStringList PayMentCodes;
    QStringList SaleUserCodes;
    Money MultiPayTotal;

    // ---- operations ---------------------------------------------------------
    // Window load: the method list; top-up: whether pay by card is offered.
    void Load();
    // Recomputes the received amount (the host calls it when the price, the
    // typed amount or the mode changes); top-up: shows the arrears in
    // template mode only.
    void CalcRecvMoney();
    // Top-up: discards the chosen mobile payments (window clearing too).
    void ClearMobilePay();
    Money GetMobilePayMoney() const;
    // The card look-up: "操作员" when neither option is chosen.
    void SelectOperatorIfNone();

    // Event handlers (also called by tests).
    void Check2_Click();
    void MulitiPC_Control1_ChangeValue(Money total);
    void Check1_Click();
    void Command5_Click();
    void Command4_Click();
    void CmdMobilePay_Click();
    void OptSaleUser_Click(int index);

    Money received() const;
    Money arrears() const;
    Money mobile() const;
    void setArrears(Money arrears);

    // What a commit takes from the panel.
    PayPanelState state() const;
    PayDialogs dialogs() const;

private:
    QString title() const;
    void setReceived(Money received);

    void untickCard();
    void untickSeveral();
    void relayoutHost();

    db::Database& db_;
    PayPanelMode mode_;
    QLabel* arrearsCaption_ = nullptr;
    QLabel* mobileCaption_ = nullptr;
};

} // namespace cardservice
