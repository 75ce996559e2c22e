/*
 * Refunds deposits held on a tag, through the entry window that the base class provides.
 * Confirming copies the inputs into a form, has it checked against the database, and writes the
 * refund only when the check hands back a plan. The base class then reports the outcome.
 */
#include "handtags/windows/frmHandCode_Deposit_Return.h"

#include "checkout/windows/MulitiPC_Control.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "handtags/DepositRefund.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "ui/windows/OwnerWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace handtags {

frmHandCode_Deposit_Return::frmHandCode_Deposit_Return(QWidget* parent)
    : DepositEntryWindow(DepositReturnCaption, true, parent)
{
    setObjectName(QStringLiteral("frmHandCode_Deposit_Return"));
}

void frmHandCode_Deposit_Return::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Deposit_Return"), [] {
        frmHandCode_Deposit_Return w(ui::ownerWindow());
        w.exec();
    });
}

void frmHandCode_Deposit_Return::confirm()
{
    if (!summaryBeforeConfirm()) return;
    RefundForm f;
    f.typedTag = Text1->text();
    f.amountText = Text2->text();
    f.split = Check1->isChecked();
    f.payMentCode = chosenCode();
    f.methodText = Combo1->currentText();
    f.cashier = CurUserCode;
    f.computerName = ComputerName;
    MulitiPC_Control* grid = MulitiPC_Control1;

    RefundCheck c;
    try {
        // The split rows are reached through a callback, so the check decides whether and when
        // CheckData runs.
        c = CheckDepositRefund(db::AdoConn(), f, [grid] { return grid->CheckData(); });
    } catch (const db::DbError& e) {
        sayFailed(CashierReason(e));
        return;
    }
    // The tag and the focus are set before a missing plan ends the method, so they apply to a
    // turned-down form too.
    setStoredTag(c.storedTag);
    if (c.focusAmount) Text2->setFocus();
    if (!c.plan) return;
    finish(WriteDepositRefund(db::AdoConn(), *c.plan, GetServerTime()), c.request);
}

} // namespace handtags
