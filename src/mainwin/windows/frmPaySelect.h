#pragma once

#include "mainwin/CommandHost.h"
#include "mainwin/WorkingBill.h"
#include "platform/db/RecordSet.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
namespace ui {
class OwnerButton;
}
class QRadioButton;
class QTableView;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace mainwin {
class KeyEntry;
class MainMenus;
class MainTimers;
class PendingLinesModel;
class Toolbar;
class WorkingBillModel;
}

// The cashier's main window: open from login to exit. On the left the tree
// of open rooms, technicians and hand tags; beside it the entry frame with
// the key box and the toolbar; the pending order lines at the top right; the
// working bill under them; the status bar at the bottom.
//
// Controls keep their names. The window is the host of the key entry, the
// toolbar, the timers and the menus (controllers of their own), bound here
// to its controls.
class frmPaySelect : public QMainWindow, public mainwin::CommandHost {
    Q_OBJECT
public:
    // Creates the window and runs its load sequence. Returns nullptr when
    // the program must end (no accounting department chosen where one is
    // required); the window is gone then.
    static frmPaySelect* create(QWidget* parent = nullptr);
    ~frmPaySelect() override;

    // ---- controls -------------------------------------------------------
    QRadioButton* OptTree[2];       // "房间/技师" (0), "手牌" (1)
    QTreeWidget* TreeView1;
    QFrame* Frame1;
    QGroupBox* Frame2;
    QRadioButton* Option1[3];       // "房间号" (0), "技师号" (1), "手牌号" (2)
    QLineEdit* Text1;               // the key box
    QPushButton* Command1;          // "查    询"
    QToolBar* Toolbar1;
    // Toolbar buttons by key: "SelectALL", "Pay", "GroupPay", "RepBill",
    // "Loan", "InputXiaoFei", in this order.
    QAction* toolbarButton(const QString& key) const;
    QTableView* TDBCenter_Orders;   // pending lines
    QTableView* TDBOrders;          // the working bill
    QLabel* TDBOrdersFooter;        // "合计：" and the total under "金额"
    QFrame* Frame3;                 // status bar
    QLabel* Label1;                 // status line
    ui::OwnerButton* CmdShowMessage; // "提示信息"
    QFrame* Picture1;               // same-batch list, hidden at start
    QTreeWidget* TreeView2;
    QPushButton* Command2;          // "全 选"
    QPushButton* Command4;          // "显示同批客人列表"
    // The menu bar's sixteen entries, by name ("mnuOutCard", …).
    QAction* menuEntry(const QString& name) const;

    // The controllers: Timer1 (tree, 20 s), Timer2 (card request and
    // messages, 500 ms) and Timer3 (hot keys, 10 ms) are the timers'.
    mainwin::MainTimers& timers() const { return *timers_; }
    mainwin::KeyEntry& keyEntry() const { return *keys_; }
    mainwin::Toolbar& toolbar() const { return *toolbarCommands_; }
    mainwin::MainMenus& menus() const { return *menuCommands_; }

    // ---- state ----------------------------------------------------------
    QString Computer_Name;
    // The rows of the pending-lines grid and of the working bill as last loaded.
    const db::RecordSet& pendingLines() const;
    const db::RecordSet& workingBill() const override;
    // The working bill has lines (its recordset holds a row).
    bool hasWorkingLines() const;
    // A tag is in the working bill (letter case ignored).
    bool tagInWorkingBill(const QString& handCode) const;
    // The tags whose selection failed since the working bill was last read
    // (the connection lost while their lines were being taken): lines of
    // theirs may be held by this cashier though the bill does not show them.
    const QStringList& selectionsCut() const { return selectionsCut_; }
    mainwin::PendingLinesModel* pendingModel() const { return pendingModel_; }
    mainwin::WorkingBillModel* workingModel() const { return workingModel_; }
    // The query the pending-lines grid shows (refreshed by an empty filter).
    const mainwin::SqlFilter& pendingFilter() const { return pendingFilter_; }
    // False while a repricing of the working bill has failed since its last change.
    bool workingBillPriced() const override;

    // ---- the rest of the host of the commands ---------------------------
    QString caption() const override { return windowTitle(); }
    QString keyText() const override;
    void setKeyText(const QString& text) override;
    void selectAllKeyText() override;
    int keyKind() const override;
    void setKeyKind(int kind) override;
    void clearCenterOrders() override;
    const db::RecordSet& centerOrders() const override { return pendingLines(); }
    void showBatchList(const QStringList& tags) override;
    bool batchPanelVisible() const override;
    void setBatchPanelVisible(bool visible) override;
    void setLabel1(const QString& text) override;
    std::optional<bool> CheckNewMessage(bool forced) override;
    int messageButtonColor() const override { return messageColor_; }
    void setMessageButtonColor(int color) override;
    bool isActiveWindow() const override { return QMainWindow::isActiveWindow(); }
    bool HMSExists() const override;
    void refreshForNewCashier() override;

    // "沐澜---收银系统           操作员：" + CurUserCode [+ "   入帐部门：" + AcDepart].
    static QString MainCaption();
    void RefreshCaption();

public Q_SLOTS:
    // Rebuild the tree in the chosen view.
    void SetTreeView() override;
    void RefreshTreeView() override;
    // Load the pending-lines grid; an empty filter repeats the last query.
    void LoadCenterOrders(const mainwin::SqlFilter& filter) override;
    // Reload the working bill and its total.
    void LoadOrderTemp() override;
    // Take one hand tag into the working bill (an empty query: all its
    // pending lines), following BOSS tags when `followBoss`, and reload it.
    void SelectOrders(const QString& handCode, const mainwin::PendingQuery& query, bool followBoss) override;
    // The grids' button columns, on the current row.
    void TDBCenter_Orders_ButtonClick();
    void TDBOrders_ButtonClick();
    // Layout of the controls for the window's size.
    void Form_Resize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    explicit frmPaySelect(QWidget* parent);
    // The tags of the working bill as last read, in its order.
    QStringList workingTags() const;
    bool Form_Load();
    void buildControls();
    void buildMenus();
    void bindCommands();
    void TreeView1_NodeClick(QTreeWidgetItem* node);
    void TreeView1_DblClick();

    QHash<QString, QAction*> toolbar_;
    QHash<QString, QAction*> menus_;
    mainwin::PendingLinesModel* pendingModel_ = nullptr;
    mainwin::WorkingBillModel* workingModel_ = nullptr;
    mainwin::SqlFilter pendingFilter_;
    QStringList selectionsCut_;
    int messageColor_;
    std::unique_ptr<mainwin::KeyEntry> keys_;
    std::unique_ptr<mainwin::MainTimers> timers_;
    std::unique_ptr<mainwin::Toolbar> toolbarCommands_;
    std::unique_ptr<mainwin::MainMenus> menuCommands_;
};

// What the close tells when the working bill could not be given back: the
// tags of the bill shown (`shown`, held), those whose selection was cut
// (`cut`, possibly held), and what to do; "" when there are none.
QString HeldAtCloseText(const QStringList& shown, const QStringList& cut);
