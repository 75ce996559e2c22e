/*
 * Shows the items on the card in PassValue in one grid and, over it, the use history of a chosen
 * item in a second grid. The constructor does all the loading, so PassValue must be set before the
 * window is built. The history is read from the database each time it is asked for.
 */
#include "cards/windows/frmCard_Item.h"

#include "cards/CardDetails.h"
#include "cards/windows/CardGrids.h"
#include "cards/windows/CardItemGrids.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"

namespace cards {

namespace {

const QString Caption = QStringLiteral("贵宾卡赠送项目明细");

// A twip is 1/1440 inch, so at 96 dots per inch 15 twips make one pixel: 11325 becomes 755 and
// 7215 becomes 481.
constexpr int tw(int twips) { return twips / 15; }

} // namespace

frmCard_Item::frmCard_Item(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_Item"));
    setWindowTitle(Caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(tw(11325 + 60), tw(7215 + 60));

    TDBItem = new CardGrid(QString(), ItemColumns(true), false, this);
    TDBItem->setObjectName(QStringLiteral("TDBItem"));
    TDBItem->setGeometry(tw(30), tw(30), tw(11325), tw(7215));
    TDBItem->hideColumn(QStringLiteral("PriceID"));
    // Created after TDBItem with the same parent, so it lies above it. It stays hidden until a row
    // is double-clicked or its button pressed, and a click on the item grid hides it again.
    TDBItem_List = new CardGrid(QStringLiteral("使用明细"), ItemUseColumns(), false, this);
    TDBItem_List->setObjectName(QStringLiteral("TDBItem_List"));
    TDBItem_List->setAutoFillBackground(true);
    TDBItem_List->view()->setFrameShape(QFrame::Box);
    TDBItem_List->view()->setLineWidth(2);
    TDBItem_List->setGeometry(tw(1320), tw(930), tw(7215), tw(5055));
    TDBItem_List->hide();

    connect(TDBItem, &CardGrid::clicked, TDBItem_List, &QWidget::hide);
    connect(TDBItem, &CardGrid::rowDoubleClicked, this, &frmCard_Item::ShowItemUseList);
    connect(TDBItem, &CardGrid::buttonClicked, this, &frmCard_Item::ShowItemUseList);

    // Form_Load: the card's items, named and with their limits as text.
    TDBItem->setCaption(PassValue + QStringLiteral(" (划卡\\赠送)项目明细"));
    // A database error is reported here and does not leave the constructor; the window still
    // opens, with whatever was filled in before the failure.
    try {
        db::Database& db = db::AdoConn();
        TDBItem->model()->setRows(CardItemRows(db, PassValue));
        InitItemColumns(db, *TDBItem);
        BuildTimesLimitList(*TDBItem);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡项目时出错。"), CashierReason(e)), box::vbExclamation, Caption);
    }
}

void frmCard_Item::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Item"), [] {
        frmCard_Item w(ui::ownerWindow());
        w.exec();
    });
}

void frmCard_Item::ShowItemUseList()
{
    try {
        // The qualification is needed: inside the class the bare name finds this method, not the
        // function in the namespace.
        cards::ShowItemUseList(db::AdoConn(), *TDBItem, *TDBItem_List, PassValue);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡项目时出错。"), CashierReason(e)), box::vbExclamation, Caption);
    }
}

} // namespace cards
