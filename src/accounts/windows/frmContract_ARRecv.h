#pragma once

#include "accounts/Collection.h"
#include "platform/printing/Printing.h"

#include <QDialog>
#include <functional>

class MulitiPC_Control;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace accounts {

// "合约单位挂帐收款": collects a contract company's ticked open charges by
// the payment split and optionally a VIP card's balance and gift money, in
// one transaction, and prints the receipt. The dialogs it opens (the
// company picker, the card reader, the password and supervisor dialogs) are
// members that tests replace.
class frmContract_ARRecv : public QDialog {
    Q_OBJECT
public:
    explicit frmContract_ARRecv(QWidget* parent = nullptr);

    QLineEdit* TxtContract = nullptr;
    QPushButton* ComContract = nullptr;
    QLabel* LabRecvMoney = nullptr;
    QCheckBox* Check1 = nullptr;
    QTableWidget* TDBGrid1 = nullptr;
    QLabel* LabCard = nullptr;
    QPushButton* CmdSelCard[2] = {};
    QLineEdit* TxtCardPay[2] = {};
    MulitiPC_Control* MulitiPC_Control1 = nullptr;
    QPushButton* Command1[2] = {};

    // The company picker: sets SelContractID and SelContractName.
    std::function<void()> PickContract;
    // The card reader: the card number chosen, "" when none.
    std::function<QString()> ReadCard;
    // The card password dialog: the typed password, "" when cancelled.
    std::function<QString(const QString& prompt)> AskPassWord;
    // The supervisor dialog: the supervisor, "" when closed.
    std::function<QString()> Affirm;

    void ComContract_Click();
    void LoadARList();
    void CalcRecvMoney();
    void Check1_Click();
    void CmdSelCard_Click(int index);
    void Command1_Click(int index);

    qint64 contractId() const { return contractId_; }
    // Ticks a row of the grid as the cashier's click does.
    void setTicked(int row, bool ticked);

    static void registerWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showList();
    // Tells the cashier what a collection came to; done: the list, the
    // split and the receipt as after any collection.
    void tellCollection(const CollectionResult& done);
    void gridItemChanged(int row, int column);
    Money splitTotal();
    QVector<OpenCharge> list_;
    qint64 contractId_ = 0;
    bool filling_ = false;
};

// Where receipts go unless changed: the preview window, maximised. Tests set
// a PDF target; returns the previous one.
report::PrintTarget SetCollectionReceiptTarget(const report::PrintTarget& target);

// Prints a collection's receipt from its ID with `breakdown` as its payment
// text; any error shows `failure` + "\n" + the reason (critical icon,
// `caption` as title) and returns false. The collection stands either way.
bool PrintCollectionReceipt(db::Database& db, qint64 id, const QString& breakdown, const QString& caption,
                            const QString& failure);

} // namespace accounts
