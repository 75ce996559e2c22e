/*
 * Shows the bindings of master and secondary cards in a grid and leads to the windows that change
 * them. QueryBossList does the loading: at the end of the constructor, on Enter in the card box,
 * from the query button, and after the binding and release windows return. Loading and row changes
 * both end in showPosition, which keeps the status bar in step with the grid. RegisterBossWindows
 * has to run before these windows can be opened by name.
 */
#include "cardservice/windows/frmCard_Boss.h"

#include "cardservice/CardBoss.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCard_Boss_Cancel.h"
#include "cardservice/windows/frmCard_Boss_Set.h"
#include "core/Failures.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace cardservice {

frmCard_Boss::frmCard_Boss(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_Boss"));
    setWindowTitle(BossListCaption);
    resize(820, 520);

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const char* captions[] = {"查 询", "设置主附卡", "撤消主附卡", "变更记录查询", "退  出"};
    for (int i = 0; i < 5; ++i) {
        QAction* a = Toolbar1->addAction(QString::fromUtf8(captions[i]));
        // Positions count from 1 while i counts from 0, so the first caption sends 1 and the last
        // sends 5, matching the cases of Toolbar1_ButtonClick.
        connect(a, &QAction::triggered, this, [this, i] { Toolbar1_ButtonClick(i + 1); });
    }

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* frame = new QHBoxLayout(Frame1);
    frame->addWidget(new QLabel(QStringLiteral("卡号"), Frame1));
    TxtCardNo = new QLineEdit(Frame1);
    TxtCardNo->setObjectName(QStringLiteral("TxtCardNo"));
    frame->addWidget(TxtCardNo);
    frame->addStretch();

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    // The second name of a column is its data field and also its sort key. QueryBossList names
    // Boss_CardNo and Odd_CardNo in its default order, so renaming either here must be followed
    // there.
    TDBGrid1->setColumns({grid::gridColumn("主卡卡号", "Boss_CardNo"), grid::gridColumn("主卡持卡人", "Boss_ClientName"),
                          grid::gridColumn("主卡电话", "Boss_Tele"), grid::gridColumn("附属卡卡号", "Odd_CardNo"),
                          grid::gridColumn("附属卡持卡人", "Odd_ClientName"), grid::gridColumn("附属卡电话", "Odd_Tele")});

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusBar1->addWidget(StatusPanel1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Toolbar1);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 4, 8, 4);
    body->addWidget(Frame1);
    body->addWidget(TDBGrid1, 1);
    layout->addLayout(body, 1);
    layout->addWidget(StatusBar1);

    TxtCardNo->installEventFilter(this);
    connect(TxtCardNo, &QLineEdit::returnPressed, this, &frmCard_Boss::QueryBossList);
    connect(TDBGrid1, &grid::DataGrid::headerClicked, this, &frmCard_Boss::TDBGrid1_HeadClick);
    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, &frmCard_Boss::showPosition);

    // The first load comes last because it ends in showPosition, which writes to StatusPanel1 and
    // reads the grid; both must exist by then.
    QueryBossList();
}

void frmCard_Boss::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Boss"), [] {
        frmCard_Boss w(ui::ownerWindow());
        w.exec();
    });
}

void frmCard_Boss::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing moves the focus to the card box; a later show event leaves it where
    // the user put it.
    if (activated_) return;
    activated_ = true;
    TxtCardNo->setFocus();
    TxtCardNo->selectAll();
}

bool frmCard_Boss::eventFilter(QObject* watched, QEvent* event)
{
    // Entering the card box selects its text, so a new number replaces it.
    if (watched == TxtCardNo && event->type() == QEvent::FocusIn)
        SelectAllOnceFocused(TxtCardNo);
    return QDialog::eventFilter(watched, event);
}

QAction* frmCard_Boss::button(int position) const
{
    // value() gives a null pointer for a position outside the toolbar, such as 0 or 6, where
    // indexing the list directly would be invalid.
    return Toolbar1->actions().value(position - 1);
}

void frmCard_Boss::Toolbar1_ButtonClick(int position)
{
    switch (position) {
    case 1:
        QueryBossList();
        break;
    // Binding and release can change the list, so it is read again once the window has returned,
    // even if the user changed nothing there. The history in case 4 needs no reload.
    case 2:
        mainwin::OpenTaskWindow(QStringLiteral("frmCard_Boss_Set"), BossListCaption);
        QueryBossList();
        break;
    case 3:
        mainwin::OpenTaskWindow(QStringLiteral("frmCard_Boss_Cancel"), BossListCaption);
        QueryBossList();
        break;
    case 4:
        mainwin::OpenTaskWindow(QStringLiteral("frmCard_BossChangeList"), BossListCaption);
        break;
    case 5:
        close();
        break;
    }
}

void frmCard_Boss::QueryBossList()
{
    try {
        // The rows are read before the grid is touched. If the read throws, the grid keeps its
        // former rows and the position below still describes them.
        TDBGrid1->setRows(LoadBossList(db::AdoConn(), TxtCardNo->text()));
        // Sorting by master first keeps the secondary cards of one master together: the pairs A-3,
        // B-1, A-2 are listed as A-2, A-3, B-1.
        TDBGrid1->sort(QStringLiteral("Boss_CardNo,Odd_CardNo"));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation,
                    BossListCaption);
    }
    showPosition();
}

void frmCard_Boss::TDBGrid1_HeadClick(int column)
{
    // A column number outside the grid is ignored, as there would be no data field to sort by.
    if (column < 0 || column >= TDBGrid1->columnCount()) return;
    const QString order = sort_.click(TDBGrid1->column(column).dataField);
    // The public fields mirror the state of sort_ after the click. With an empty order the grid
    // keeps the order it has.
    SortField = sort_.field;
    SortOrder = sort_.order;
    if (!order.isEmpty()) TDBGrid1->sort(order);
}

void frmCard_Boss::showPosition()
{
    const int n = TDBGrid1->rowCount();
    const int at = TDBGrid1->currentRow();
    // Rows count from 0 inside the grid and from 1 for the user: row 0 of 12 shows as 1/12. An
    // empty grid, or one without a current row, shows 0/0.
    StatusPanel1->setText(n == 0 || at < 0 ? QStringLiteral("0/0")
                                             : QString::number(at + 1) + u'/' + QString::number(n));
}

void RegisterBossWindows()
{
    frmCard_Boss::registerWindow();
    frmCard_Boss_Set::registerWindow();
    frmCard_Boss_Cancel::registerWindow();
}

} // namespace cardservice
