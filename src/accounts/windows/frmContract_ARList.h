#pragma once

#include "platform/grid/windows/DataGrid.h"

#include <QDialog>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace accounts {

// "合约单位挂帐 -- 未收款记录": the receivables not collected yet, filtered by
// company name, with their total; the way into the collection and its
// reversal, which are opened by name and after which the list is read again.
class frmContract_ARList : public QDialog {
    Q_OBJECT
public:
    explicit frmContract_ARList(QWidget* parent = nullptr);

    QFrame* Frame1 = nullptr;
    QLineEdit* TxtContract = nullptr;
    QToolButton* ComContract = nullptr;   // 更改合约单位
    QToolBar* Toolbar1 = nullptr;
    grid::DataGrid* TDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;             // "row/rows"

    // A toolbar button by its key: Query, Recv, CancelRecv, PrintList, Quit.
    QAction* button(const QString& key) const;

    // Reads the open receivables with the company box as it stands; a
    // database error is told and the grid keeps what it showed.
    void QueryARList();
    void ComContract_Click();
    void Toolbar1_ButtonClick(const QString& key);
    void PrintList();
    void HeaderClick(int column);

protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void positionChanged();
    void openAndQuery(const QString& window);
    grid::HeaderSort sort_;
};

} // namespace accounts
