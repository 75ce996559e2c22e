#pragma once

#include "platform/db/RecordSet.h"

#include <QDialog>
#include <QList>

namespace db { class Database; }
class QGroupBox;
class QStandardItemModel;
class QTableView;

// "查询其它子系统开单明细": the bills other subsystems submitted into the
// working bill (upper grid) and the lines of the one selected (lower grid).
// Read only; closing it is the only way out.
//
//   frmPay_OtherOrders w(db::AdoConn(), orderIds, this);
//   w.exec();
class frmPay_OtherOrders : public QDialog {
    Q_OBJECT
public:
    // `orderIds`: the working lines of the bill being settled (OrderTemp.OrderID).
    frmPay_OtherOrders(db::Database& conn, const QList<qint64>& orderIds, QWidget* parent = nullptr);

    QTableView* TdbOtherOrders = nullptr;
    QTableView* TdbOtherOrders_List = nullptr;
    QGroupBox* ListFrame = nullptr; // carries the lower grid's caption
    QStandardItemModel* ordersModel = nullptr;
    QStandardItemModel* linesModel = nullptr;

private:
    void showLinesOf(int row);

    db::Database& conn_;
    db::RecordSet orders_;
};
