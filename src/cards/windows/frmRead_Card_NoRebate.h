#pragma once

#include "checkout/PayBill.h"
#include "platform/db/RecordSet.h"

#include <QDialog>

namespace db { class Database; }
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

// "定义不折扣的项目及数量": the quantities of the bill's lines kept from the
// card discount, stored at once in PayCards(0).NoRebateList. The button
// column opens the quantity panel for its line; the window is closed with
// its close box.
class frmRead_Card_NoRebate : public QDialog {
    Q_OBJECT
public:
    frmRead_Card_NoRebate(db::Database& conn, const checkout::BillFilter& bill, QWidget* parent = nullptr);

    enum Column {
        ColOrderID, ColHandCode, ColHouseCode, ColEmpCode, ColPriceName, ColItemNum, ColRecvMoney,
        ColWorkStart, ColWorkEnd, ColButton, ColKept, ColPriceID
    };
    QTableView* TDBGrid1 = nullptr;
    QStandardItemModel* model = nullptr;
    QFrame* Picture1 = nullptr; // the quantity panel
    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1[2] = {};

    // The button of a row: opens the panel for its line.
    void TDBGrid1_ButtonClick(int row);
    // 0 stores the typed quantity, 1 closes the panel without storing.
    void Command1_Click(int index);
    // The kept quantities into their column, the kept lines highlighted.
    void ShowNoRebateList();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closePanel();

    db::Database& conn_;
    db::RecordSet lines_;
    int panelRow_ = -1;
};

namespace cards {
// Registers frmRead_Card_NoRebate by name, on the bill of OrderTempWhere.
void RegisterNoRebateWindow();
}
