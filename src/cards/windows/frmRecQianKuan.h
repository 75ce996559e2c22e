#pragma once

#include "cards/CardArrears.h"

#include <QDialog>
#include <QStringList>

class CardReadRequest;
class MulitiPC_Control;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace cards {

// "收取欠款": a card typed or presented to the reader ("发行" requests), the
// sum of its open debts, and their collection in one payment method or split
// over several (the payment-split control), recorded in the card ledger and
// in the money received outside bills; then the receipt.
class frmRecQianKuan : public QDialog {
    Q_OBJECT
public:
    explicit frmRecQianKuan(QWidget* parent = nullptr);
    ~frmRecQianKuan() override;

    static void registerWindow();

    QLineEdit* Text1 = nullptr;      // card number
    QLabel* Label3 = nullptr;        // arrears
    QPlainTextEdit* Text3 = nullptr; // card information
    QComboBox* Combo2[1] = {};       // payment method
    QCheckBox* Check1 = nullptr;     // 多种结帐方式及币种付款
    MulitiPC_Control* MulitiPC_Control1 = nullptr;
    QLabel* Text2 = nullptr;         // home-currency total of the split
    QPushButton* Command3 = nullptr; // 确认收款
    QPushButton* Command1 = nullptr; // 退  出
    CardReadRequest* Request = nullptr;
    QTimer& Timer1();

    // The codes of Combo2(0)'s entries, in its order.
    QStringList PayMentCodes;
    QString CardTypeName;

    void LoadCard();
    void ClearCard();
    void Check1_Click();
    void Command3_Click();
    // After a collection written (or found written): cleared, told, the receipt.
    void collected(const CollectedArrears& done);
    void Timer1_Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeSplitControl();
    void cardRead(const QString& identifier);
    OpenDebts debts_;
    bool loading_ = false;
};

// Registers the window by its name, "frmRecQianKuan".
void RegisterArrearsWindow();

} // namespace cards
