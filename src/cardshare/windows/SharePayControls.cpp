/*
 * Fills the sale-user list and makes the last payment check for windows that take money for shared
 * cards. The list keeps combo entries and codes in step, so an index in one is the index in the
 * other.
 */
#include "cardshare/windows/SharePayControls.h"

#include "checkout/windows/MulitiPC_Control.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>

namespace cardshare {

void FillSaleUsers(QComboBox* combo, QStringList& codes, bool technicians)
{
    combo->clear();
    codes.clear();
    const db::RecordSet rs = db::AdoConn().query(
        technicians ? QStringLiteral("SELECT EmpCode AS Code, EmpName AS Name FROM Employee WHERE EmpCode <> '' "
                                     "AND OutJobDate IS NULL ORDER BY EmpCode")
                    : QStringLiteral("SELECT UserCode AS Code, ChineseName AS Name FROM Users WHERE UserCode <> '' "
                                     "AND COALESCE(Availability, 0) <> 0 ORDER BY UserCode"));
    for (const db::Row& r : rs) {
        codes << r.text(QStringLiteral("Code"));
        combo->addItem(r.text(QStringLiteral("Code"))
                       + (r.isNull(QStringLiteral("Name")) ? QString() : QStringLiteral("  ") + r.text(QStringLiteral("Name"))));
    }
    // Adding the first item to an empty combo box selects it, so the choice is cleared after
    // filling.
    combo->setCurrentIndex(-1);
}

bool PayRecheck(QWidget* window, QCheckBox* split, MulitiPC_Control* control, Money splitTotal, Money collect,
                QComboBox* method)
{
    // A split payment is judged by its rows alone and the single method is not looked at. The rows
    // are checked before the total, which must match exactly: 99.99 against 100.00 is refused.
    if (split->isChecked()) {
        if (!control->CheckData()) {
            box::MsgBox(QStringLiteral("以多种付款方式及币种付款时，发现“付款方式及币种分配表有误，请退出后重来！"),
                        box::vbCritical, window->windowTitle());
            return false;
        }
        if (collect != splitTotal) {
            box::MsgBox(QStringLiteral("以多种付款及币种付款时，合计的本位币金额一定要等于实收金额！"), box::vbInformation,
                        window->windowTitle());
            return false;
        }
    } else if (method->currentIndex() < 0) {
        box::MsgBox(QStringLiteral("请选择收款方式"), box::vbInformation, window->windowTitle());
        return false;
    }
    return true;
}

} // namespace cardshare
