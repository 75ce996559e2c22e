#pragma once

// "远程贵宾卡": the cashier's entry to the shared-card network outside
// checkout. Lists what this workstation confirmed in the last 48 hours (the
// server's clock) with filters and net money totals in the footers; its
// toolbar opens the other shared-card windows by name. The hub itself talks
// to no service.
#include "cardshare/OptList.h"
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>
#include <QVector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QToolBar;

namespace cardshare {

class frmRemoteCard : public QDialog {
    Q_OBJECT
public:
    explicit frmRemoteCard(QWidget* parent = nullptr);
    ~frmRemoteCard() override;

    QToolBar* Toolbar1 = nullptr;
    QComboBox* Combo2[2] = {};      // 0 "操作类别", 1 "工作站"
    QLineEdit* Text1 = nullptr;     // "卡号"
    QPushButton* Command1 = nullptr; // "查询记录"
    grid::DataGrid* TDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;       // "记录: n/m"

    // WorkStationID of each item of Combo2[1]; element 0 stands for "(全部)".
    QVector<int> WKIDList;
    // The last header sort (SortField, SortOrder); a new query keeps it.
    grid::HeaderSort sort;

    // A toolbar button by its key ("Query", "CardReg", …, "Quit").
    QAction* button(const QString& key) const;
    // The filter as the boxes stand.
    HubListFilter filter() const;
    // Reads the list and its footers; a failure says so and leaves what it
    // did not replace as it was.
    void QueryOptList();
    // A header click: sorts the rows read by that column's stored values.
    void HeaderClick(int column);
    // A toolbar button by its key.
    void ToolbarClick(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpGrid();
    void positionChanged();
};

} // namespace cardshare
