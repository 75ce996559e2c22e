#pragma once

#include "handtags/Deposits.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class CardReadRequest;
class MulitiPC_Control;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace handtags {

// What the taking and the refund window share: the tag, the amount, one
// method or the payment-split control, the summary panel of the tag's open
// deposits lying where the control lies, and the card read "押金读手牌".
// After a committed operation only "退  出" is left.
class DepositEntryWindow : public QDialog {
    Q_OBJECT
public:
    QLabel* Label1[3] = {nullptr, nullptr, nullptr};
    QLineEdit* Text1 = nullptr;        // tag
    QLineEdit* Text2 = nullptr;        // amount
    QComboBox* Combo1 = nullptr;       // the one method
    QCheckBox* Check1 = nullptr;       // split over several methods
    QPushButton* Command1[2] = {nullptr, nullptr}; // confirm, close
    QPlainTextEdit* Text3 = nullptr;   // the tag's open deposits
    MulitiPC_Control* MulitiPC_Control1 = nullptr;
    CardReadRequest* Timer1 = nullptr; // the card-reader request, polled every 500 ms

    // The code of each entry of Combo1, in list order.
    QStringList PayMentCodes;
    // The workstation the split rows and the card request belong to.
    QString ComputerName;

    // Checks the typed tag and fills the panel; the refusal (its message
    // shown, the focus on the tag) or None.
    DepositSummary::Refusal ShowHandDeposit();
    void StartReadHandCard();
    void Check1_Click();
    void Command1_Click(int index);
    // A chip from the reader.
    void CardRead(const QString& chip);

protected:
    DepositEntryWindow(const QString& caption, bool refund, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The confirmation of the window's operation.
    virtual void confirm() = 0;
    // The checks' common start: the panel when it is empty; false when the
    // tag holds a quote.
    bool summaryBeforeConfirm();
    // The method chosen in Combo1 ("" when none) and its text.
    QString chosenCode() const;
    // The tag as stored replaces the typed one without leaving split mode.
    void setStoredTag(const QString& tag);
    // After the transaction: its failure, its outcome not known (told, and
    // kept as `request`), or the completion, the inputs disabled and the
    // receipt.
    void finish(const DepositWriteResult& result, const CommitParticulars& request);
    void sayFailed(const QString& reason);

    QString caption_;
    bool refund_;

private:
    void focusAmount();
    bool settingTag_ = false;
};

// "登记押金": takes a deposit on a tag, in one method or split, with a
// supervisor's approval of the methods the cashier's role may not use.
class frmHandCode_Deposit_Add : public DepositEntryWindow {
    Q_OBJECT
public:
    explicit frmHandCode_Deposit_Add(QWidget* parent = nullptr);
    static void registerWindow();

    // The supervisor dialog; tests put a stand-in here. Returns the
    // confirming user's code, "" when closed.
    std::function<QString()> Affirm;

protected:
    void confirm() override;
};

} // namespace handtags
