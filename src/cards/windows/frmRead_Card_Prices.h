#pragma once

#include "cards/CardItemPick.h"
#include "checkout/PayBill.h"

#include <QDialog>
#include <array>

namespace db { class Database; }
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

// "选择赠送项目": pays lines of the bill with the items held on one card of
// PayCards (its row CardRowIndex). The upper grid lists the card's items,
// the lower one the bill's lines with what the card's items pay on them;
// a line's "划卡\赠送" button opens the entry panel, its "取消" button takes
// the card's items off the line. It writes only the cashier's
// Card_Item_RecvTemp rows and is closed by its close box.
//
//   frmRead_Card_Prices w(db::AdoConn(), checkout::BillFilter{OrderTempWhere}, CurUserCode, ReadComputerName(),
//                         CardRowIndex(), parent);
//   w.exec();
class frmRead_Card_Prices : public QDialog {
    Q_OBJECT
public:
    frmRead_Card_Prices(db::Database& conn, const checkout::BillFilter& bill, const QString& userCode,
                        const QString& computerName, int cardRow, QWidget* parent = nullptr);

    // Registers the window by its name with the card dialog's items button.
    static void registerWindow();

    // Columns of the lower grid.
    enum LineColumn {
        ColOrderID, ColHandCode, ColEmpCode, ColHouseCode, ColPriceName, ColPriceID, ColItemNum, ColRecvMoney,
        ColPick, ColCancel, ColCardItems, ColCardCount, ColCardMoney, ColTotalCount, ColTotalMoney, LineColumns
    };

    QLabel* Label1 = nullptr;
    QTableView* TDBGrid2 = nullptr; // the card's items
    QTableView* TDBGrid1 = nullptr; // the bill's lines
    QStandardItemModel* itemsModel = nullptr;
    QStandardItemModel* linesModel = nullptr;
    QFrame* Picture1 = nullptr; // the entry panel
    QComboBox* Combo1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Text1 = nullptr; // 使用数量
    QCheckBox* Check1 = nullptr; // 按金额计算
    QLabel* Label5 = nullptr;   // 等值金额：
    QLineEdit* Text2 = nullptr; // the amount
    std::array<QPushButton*, 2> Command1{}; // 确 认, 取 消

    // The line buttons of row `row` of the lower grid.
    void pickForLine(int row);
    void cancelLine(int row);
    // The panel's buttons.
    void confirm();
    void closePanel();

    bool picking() const;
    const QList<cards::ItemLine>& lines() const { return lines_; }
    const QList<cards::PickItem>& pickItems() const { return pickItems_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildControls();
    void loadItems();
    void loadLines();
    void showLines();
    void selectItem(int index);
    void amountModeChanged();
    void quantityChanged();
    void centrePanel();
    const cards::PickItem* currentItem() const;
    void reportError(const QString& what, const QString& reason);

    db::Database& conn_;
    checkout::BillFilter bill_;
    cards::ItemPickScope scope_;
    QList<cards::ItemLine> lines_;
    QList<cards::PickItem> pickItems_;
    int lineRow_ = -1; // the line the panel serves
};

namespace cards {
// Registers frmRead_Card_Prices under its name (called at start-up).
void RegisterCardItemsWindow();
} // namespace cards
