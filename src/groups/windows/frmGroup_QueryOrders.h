#pragma once

#include "groups/GroupQuery.h"
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace groups {

// The frame of the two order queries of a booking: the booking box, the six
// groupings, the tree, the read-only grid, the totals line and the price-
// group breakdown under the grid. Read only.
class GroupLinesWindow : public QDialog {
    Q_OBJECT
public:
    QGroupBox* Frame1 = nullptr;          // 查询条件
    QComboBox* Combo1 = nullptr;          // 团体预约记录
    QToolBar* Toolbar = nullptr;
    QRadioButton* Option1[GroupingCount] = {};
    QTreeWidget* TreeView1 = nullptr;
    grid::DataGrid* TDBOrders = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;             // record position
    QLabel* Panel2 = nullptr;             // totals
    QLineEdit* Text1 = nullptr;           // breakdown

    // The toolbar button of a key ("view", "print").
    QAction* button(const QString& key) const;
    // BookingNos[k] is the booking of entry k of Combo1.
    QStringList BookingNos;
    int GroupIndex = 0;

    void QueryBooking();
    void Toolbar_ButtonClick(const QString& key);
    void TreeView1_NodeClick(QTreeWidgetItem* node);
    void TDBOrders_HeadClick(int column);
    // The tree node of a key; nullptr when there is none.
    QTreeWidgetItem* node(const QString& key) const;

protected:
    GroupLinesWindow(GroupLines kind, const QString& caption, QWidget* parent);
    // Fills the booking box (the window's own choice of bookings).
    void loadBookings(const QVector<GroupBookingEntry>& entries);
    const QString caption_;

private:
    void setUpGrid();
    void loadTree();
    void showTotals(const LineFilter& keep);
    void rowColChange();
    std::optional<QColor> cellStyle(int row, int column) const;

    const GroupLines kind_;
    db::RecordSet lines_;
    QVector<GroupTreeNode> nodes_;
    QString shownBooking_;
    grid::HeaderSort sort_;
    int statusColumn_ = -1;
    int earlyColumn_ = -1;
};

// "查询团体开单明细": the booking's order-station lines, settled under it or
// still open on its tags; the bookings due within 12 hours either side.
class frmGroup_QueryOrders : public GroupLinesWindow {
    Q_OBJECT
public:
    explicit frmGroup_QueryOrders(QWidget* parent = nullptr);
};

} // namespace groups
