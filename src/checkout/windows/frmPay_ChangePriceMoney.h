#pragma once

#include "checkout/ChangedAmounts.h"
#include "platform/db/RecordSet.h"

#include <QDialog>
#include <QList>

namespace db { class Database; }
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTableView;

// "更改项目款金额": the bill's lines whose item allows a changed amount; the
// cashier types new amounts into "更改金额" and confirms. All changes are
// written together or none. The dialog is accepted when they were written;
// the checkout window reloads its bill after it closes in any case.
//
//   frmPay_ChangePriceMoney w(db::AdoConn(), orderIds, this);
//   w.exec();
class frmPay_ChangePriceMoney : public QDialog {
    Q_OBJECT
public:
    // `orderIds`: the working lines of the bill being settled (OrderTemp.OrderID).
    frmPay_ChangePriceMoney(db::Database& conn, const QList<qint64>& orderIds, QWidget* parent = nullptr);

    QTableView* TDBGrid1 = nullptr;
    QStandardItemModel* model = nullptr;
    QPushButton* Command1[2] = {}; // 0 确认更改, 1 取 消

    checkout::ChangeAmountMode mode() const { return mode_; }
    // The edit list: each listed line with the amount typed for it.
    const QList<checkout::AmountChange>& changes() const { return changes_; }
    // The column of "更改金额".
    int changeColumn() const;

    void Command1_Click(int index);

private:
    void cellEdited(QStandardItem* item);

    db::Database& conn_;
    checkout::ChangeAmountMode mode_ = checkout::ChangeAmountMode::ReceivedOnly;
    QList<checkout::AmountChange> changes_;
};
