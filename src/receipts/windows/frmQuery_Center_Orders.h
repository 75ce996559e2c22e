#pragma once

#include "platform/grid/windows/DataGrid.h"
#include "receipts/queries/OrderQuery.h"

#include <QDialog>
#include <QHash>
#include <QIcon>

class QAction;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace receipts {

// "开单明细查询(原始单)", the order query (综合查单): the order-station lines
// of a time window under the chosen conditions, grouped in a tree by one of
// ten groupings; a tree node narrows the grid and the totals line to its
// lines. "结帐明细" opens the bill detail of a settled line. Read only.
class frmQuery_Center_Orders : public QDialog {
    Q_OBJECT
public:
    explicit frmQuery_Center_Orders(QWidget* parent = nullptr);
    ~frmQuery_Center_Orders() override;

    static void registerWindow();

    QGroupBox* Frame1 = nullptr;            // 查询条件
    QDateTimeEdit* DTP1[2] = {};
    QComboBox* ComPriceDepart = nullptr;
    QComboBox* ComPrice = nullptr;
    QComboBox* ComWorkSele = nullptr;
    QComboBox* ComHouse = nullptr;
    QLineEdit* TxtHand = nullptr;
    QLineEdit* TxtEmp = nullptr;
    QToolBar* Toolbar = nullptr;
    QRadioButton* Option1[OrderGroupingCount] = {};
    QTreeWidget* TreeView1 = nullptr;
    grid::DataGrid* TDBOrders = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;               // record position
    QLabel* Panel2 = nullptr;               // totals

    // The toolbar button of a key ("view", "PayInfo", "Quit").
    QAction* button(const QString& key) const;

    int GroupIndex = 0;
    // PriceIDs[k] and TimeTypes[k] belong to list entry k (entry 0 is "(全部)").
    QStringList PriceIDs;
    QList<int> TimeTypes;
    SqlClause OrderFromWhere;

    void RunOrderQuery();
    void Toolbar_ButtonClick(const QString& key);
    void TreeView1_NodeClick(QTreeWidgetItem* node);
    void TDBOrders_HeadClick(int column);

    // The tree node of a key; nullptr when there is none.
    QTreeWidgetItem* node(const QString& key) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormLoad();
    void LoadOrderTree();
    void ShowOrderSum(const SqlClause& condition);
    void PayInfo();
    void RowColChange();
    std::optional<QColor> cellStyle(int row, int column) const;
    OrderQueryInput input() const;
    QIcon image(const QString& key) const;

    QHash<QString, QIcon> ImageList1;
    QVector<OrderTreeNode> nodes_;
    grid::HeaderSort sort_;
    bool firstActivation_ = true;
    int statusColumn_ = -1;
};

} // namespace receipts
