/*
 * Shows a cashier's coupon sales in a grid and reverses the sale whose row button is pressed. The
 * constructor builds the grid, then loads the rows; the button handler packs the current row into
 * a ListedSale and hands it to ReverseCouponSale along with the Affirm callback. The grid is read
 * back by heading, so it is both the display and the source of what gets reversed. The list is
 * queried again when the sale was reversed or is gone.
 */
#include "coupons/windows/frmCoupon_SellList.h"

#include "app/windows/frmAffirm.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "coupons/CouponReversal.h"
#include "coupons/CouponSellList.h"
#include "coupons/windows/RegisterCouponWindows.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/GridFormat.h"
#include "platform/grid/windows/DataGrid.h"
#include "core/Failures.h"
#include "ui/windows/OwnerWindow.h"

#include <QScreen>
#include <QVBoxLayout>

namespace coupons {

namespace {

void showError(const db::DbError& e)
{
    box::MsgBox(QStringLiteral("操作时出错，原因：\n") + CashierReason(e), box::vbCritical, SellListCaption);
}

} // namespace

frmCoupon_SellList::frmCoupon_SellList(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCoupon_SellList"));
    setWindowTitle(SellListCaption);
    // Resizable, no minimise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1000, 480);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    // The headings double as keys: setValueList and the cellText calls below find their columns by
    // heading, not by field name, so a renamed heading must be changed there too.
    TDBGrid1->setColumns({grid::gridColumn("撤消出售", "", "", 70),
                          grid::gridColumn("操作类型", "OptType"),
                          grid::gridColumn("使用模板", "TemplateName"),
                          grid::gridColumn("优惠券类型", "CouponType"),
                          grid::gridColumn("出售张数", "SellCount"),
                          grid::gridColumn("收款金额", "RecvMoney"),
                          grid::gridColumn("备注", "Remark"),
                          grid::gridColumn("出售操作员", "SellUser"),
                          grid::gridColumn("出售时间", "SellTime"),
                          grid::gridColumn("撤消操作员", "CancelUser"),
                          grid::gridColumn("撤消时间", "CancelTime"),
                          grid::gridColumn("CancelSourceID", "CancelSourceID"),
                          grid::gridColumn("ID", "ID")});
    TDBGrid1->setButtonColumn(0, QStringLiteral("撤消出售"));
    connect(TDBGrid1, &grid::DataGrid::buttonClicked, this, [this](int, int) { TDBGrid1_ButtonClick(); });

    // The grid fills the window, a small margin on every side.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(TDBGrid1);

    // AffirmUserCode is shared state. Clearing it first keeps a code left by an earlier
    // confirmation from being returned for this one.
    Affirm = [this] {
        AffirmUserCode.clear();
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };

    // Has its own try, so a failure to read the type names still lets the rows load.
    try {
        TDBGrid1->setValueList(QStringLiteral("优惠券类型"), CouponTypeNames(db::AdoConn()));
    } catch (const db::DbError& e) {
        showError(e);
    }
    LoadSellList();
}

void frmCoupon_SellList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events can come more than once; centring again would undo a move by the user.
    if (placed_) return;
    placed_ = true;
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

void frmCoupon_SellList::LoadSellList()
{
    try {
        // The query runs before setRows is entered, so when it throws the grid keeps the rows it
        // had.
        TDBGrid1->setRows(LoadCouponSellList(db::AdoConn(), CurUserCode, GetServerTime()));
    } catch (const db::DbError& e) {
        showError(e);
    }
}

void frmCoupon_SellList::TDBGrid1_ButtonClick()
{
    if (TDBGrid1->currentRow() < 0) return;
    ListedSale sale;
    sale.id = TDBGrid1->cellText(QStringLiteral("ID")).trimmed().toLongLong();
    sale.sellUser = TDBGrid1->cellText(QStringLiteral("出售操作员"));
    sale.sellTime = grid::plainText(TDBGrid1->cellValue(QStringLiteral("出售时间")));
    sale.cancelTime = TDBGrid1->cellText(QStringLiteral("撤消时间"));
    bool shown = false;
    // An amount that does not parse leaves sale.amount unset instead of passing on a false zero.
    const Money amount = Money::parse(TDBGrid1->cellText(QStringLiteral("收款金额")), &shown);
    if (shown) sale.amount = amount;
    // toLongLong gives 0 for an empty or non-numeric ID, and a filled cancel time means the sale
    // is already reversed; both end here without a message.
    if (sale.id == 0 || !sale.cancelTime.trimmed().isEmpty()) return;

    ReversalOutcome outcome = ReversalOutcome::Failed;
    try {
        outcome = ReverseCouponSale(db::AdoConn(), sale, CurUserCode, GetServerTime(), Affirm);
    } catch (const db::DbError& e) {
        // A read of the checks failed; nothing was written.
        showError(e);
        return;
    }
    if (outcome == ReversalOutcome::Reversed || outcome == ReversalOutcome::Gone) LoadSellList();
}

void frmCoupon_SellList::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCoupon_SellList"), [] {
        frmCoupon_SellList w(ui::ownerWindow());
        w.exec();
    });
}

void RegisterCouponSaleList()
{
    frmCoupon_SellList::registerWindow();
}

} // namespace coupons
