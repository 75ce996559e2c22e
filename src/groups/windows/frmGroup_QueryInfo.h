#pragma once

#include "platform/grid/windows/DataGrid.h"

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace groups {

// "查询团体预约信息": the bookings due within 12 hours either side of the
// server's clock; the chosen booking's card, agreed prices, tags with the
// order summary, and one item's prices by clock count. Read only.
class frmGroup_QueryInfo : public QDialog {
    Q_OBJECT
public:
    explicit frmGroup_QueryInfo(QWidget* parent = nullptr);

    QTreeWidget* TreeView1 = nullptr;
    QGroupBox* Frame1 = nullptr;          // 团体预约基本信息
    QLabel* Label2 = nullptr;             // 预约号
    QComboBox* Combo2 = nullptr;          // 团体名称
    QDateTimeEdit* DTP1 = nullptr;        // 预到时间
    QLineEdit* Text[10] = {};             // Text1..Text9 (index 0 unused)
    grid::DataGrid* TDBGrid1 = nullptr;   // agreed prices
    grid::DataGrid* TDBGrid2 = nullptr;   // tags
    QLabel* Label4 = nullptr;             // census
    QFrame* Picture1 = nullptr;           // clock-count prices
    QLabel* Label3 = nullptr;
    grid::DataGrid* TDBGrid3 = nullptr;
    QPushButton* Command2 = nullptr;      // 关 闭

    QString ShownBookingNo;

    void SetTreeView();
    void TreeView1_NodeClick(QTreeWidgetItem* node);
    void TDBGrid1_ButtonClick(int column, int row);
    void Command2_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadBookingGrids(const QString& bookingNo);
    void ShowOrderSummary();
    void placePanel();
};

} // namespace groups
