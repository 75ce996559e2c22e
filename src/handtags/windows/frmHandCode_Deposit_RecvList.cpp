/*
 * Shows the payment lines of one deposit in a fixed-size grid dialog. The constructor only lays
 * out the columns; the rows arrive when Load runs. Load takes the deposit's ID from the shared
 * PassValue, so the caller must set that first. A database failure is told to the user and
 * reported as false.
 */
#include "handtags/windows/frmHandCode_Deposit_RecvList.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "handtags/DepositList.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"

#include <QVBoxLayout>

namespace handtags {

frmHandCode_Deposit_RecvList::frmHandCode_Deposit_RecvList(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHandCode_Deposit_RecvList"));
    setWindowTitle(QStringLiteral("查询押金交/退明细"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setColumns({
        grid::gridColumn("付款方式", "PayMentCode"),
        grid::gridColumn("付款金额", "Cy_Money"),
        grid::gridColumn("兑换成本位币金额", "Left_Money"),
        grid::gridColumn("操作员", "UserCode"),
        grid::gridColumn("操作时间", "ModiTime", QStringLiteral("yy-mm-dd hh:mm:ss")),
    });
    auto* root = new QVBoxLayout(this);
    root->addWidget(TDBGrid1);
    setFixedSize(620, 360);
}

bool frmHandCode_Deposit_RecvList::Load()
{
    try {
        db::Database& db = db::AdoConn();
        // Every method's name, also of those no longer offered.
        TDBGrid1->setValueList(QStringLiteral("付款方式"), PayMentNames(db));
        // PassValue is text, and toLongLong turns text that is not a number into 0, so the query
        // then runs for ID 0.
        TDBGrid1->setRows(QueryDepositLines(db, PassValue.toLongLong()));
        return true;
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取押金明细时出错。"), CashierReason(e)), box::vbCritical, windowTitle());
        return false;
    }
}

} // namespace handtags
