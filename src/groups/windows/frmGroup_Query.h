#pragma once

#include "groups/GroupCommissionList.h"
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>
#include <functional>

class QAction;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QStatusBar;
class QToolBar;

namespace groups {

// "查询团体消费明细及领队提成统计": the group bookings of a range of arrival
// times with their guides' commission accounts (GroupCommissionList.h), and
// the door to the recount, the payout and the booking's settled bills. Opened
// modally from the main window's menu; queries at load, on "Query" and after
// the recount or payout window reported a change.
class frmGroup_Query : public QDialog {
    Q_OBJECT
public:
    explicit frmGroup_Query(QWidget* parent = nullptr);
    ~frmGroup_Query() override;

    QDateTimeEdit* DTP1[2] = {};       // 到达时间 from, to
    QComboBox* Combo1 = nullptr;       // 团体名称, editable
    QToolBar* Toolbar = nullptr;
    grid::DataGrid* TDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;          // "row/rows"

    QAction* key(const QString& name) const;

    GroupTCListFilter filter() const;
    void QueryGroupTC();
    // The current row's "预约号"; "" when the list is empty.
    QString currentBookingNo() const;

    void PayList();
    void SumTC();
    void Print();
    void PaidTC();
    void HeaderClick(int column);

private:
    QAction* addKey(const QString& key, const QString& caption, std::function<void()> slot);
    void positionChanged();
    grid::HeaderSort sort_;
};

} // namespace groups
