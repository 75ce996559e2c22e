#pragma once

#include "cards/CardSplit.h"
#include "platform/money/Money.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTableView;

// "自定义贵宾卡支付额": the cashier moves the card payment of the bill between
// its cards. Confirmed shares go into PayCards 1 to 10; cancel leaves them.
class frmPay_CardPay_Custom : public QDialog {
    Q_OBJECT
public:
    // The checkout window's "卡付金额", "卡付小费" and "赠送付款".
    frmPay_CardPay_Custom(Money cardPay, Money cardTip, Money giftPay, QWidget* parent = nullptr);

    enum Column { ColCardNo, ColCardMoney, ColGiftMoney, ColUseMoney, ColUseGiftMoney, ColumnCount };

    QTableView* TDBGrid1 = nullptr;
    QStandardItemModel* model = nullptr;
    QLabel* FooterUseMoney = nullptr;
    QLabel* FooterUseGiftMoney = nullptr;
    QPushButton* Command1[2] = {};

    const QList<cards::CardSplitRow>& rows() const { return rows_; }
    void Command1_Click(int index);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void cellChanged(QStandardItem* item);
    void showTotals();

    QList<cards::CardSplitRow> rows_;
    Money cardPay_, cardTip_, giftPay_;
    bool loading_ = false;
};
