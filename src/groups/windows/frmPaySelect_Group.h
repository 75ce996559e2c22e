#pragma once

// The group checkout selection window: the bookings of the day, the tag
// entry (typed or read from the tag's key card), the toolbar with the
// hand-over to the checkout window and the guide checkout, and the working
// bill. The rules live in GroupCheckout.
#include "app/CardReadRequest.h"
#include "groups/GroupCheckout.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
namespace grid { class DataGrid; struct HeaderSort; }

namespace groups {

class frmPaySelect_Group : public QDialog {
    Q_OBJECT
public:
    explicit frmPaySelect_Group(QWidget* parent = nullptr);
    ~frmPaySelect_Group() override;

    GroupCheckout& checkout() { return ctl_; }

    // The window's routines, public for tests.
    void LoadOrderTemp();
    void SetTreeView();
    void StartReadHandCard();
    void Command1_Click();                       // "查    询"
    void Toolbar1_ButtonClick(const QString& key);
    void CardRead(const QString& identifier);    // an answer of the card reader

    QTreeWidget* TreeView1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;
    QToolBar* Toolbar1 = nullptr;
    grid::DataGrid* TDBOrders = nullptr;
    QLabel* Label1 = nullptr;
    QFrame* progressPanel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    CardReadRequest reader;

    void reject() override; // closing follows the closing rule

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBill();
    void treeClicked(QTreeWidgetItem* item);
    void setKeyEnabled();
    void showProgress(int done, int total);
    GroupCheckout ctl_;
    std::unique_ptr<grid::HeaderSort> sort_;
    bool closing_ = false;
};

} // namespace groups
