#include "groups/windows/RegisterGroupWindows.h"
#include "commitoutcome/KeptCommits.h"
#include "groups/GroupPayout.h"
#include "groups/windows/frmGroup_Query.h"
#include "groups/windows/frmGroup_TCPay.h"
#include "groups/windows/frmGroup_TCSum.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"

namespace groups {

// The commission list from the main window's menu; the recount and the
// payout from the list, each with the booking number in PassValue.
void RegisterGroupCommissionWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmGroup_Query"), [] {
        frmGroup_Query w(ui::ownerWindow());
        w.setWindowState(w.windowState() | Qt::WindowMaximized);
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmGroup_TCSum"), [] {
        frmGroup_TCSum w(ui::ownerWindow());
        w.setWindowState(w.windowState() | Qt::WindowMaximized);
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmGroup_TCPay"), [] {
        frmGroup_TCPay w(ui::ownerWindow());
        w.exec();
    });
    // A payout or taking back found in once the connection is back offers
    // its report, printed from its row.
    KeptCommits::handle(PayoutKind, {{}, [](db::Database& db, const KeptCommit& kept) {
                            const qint64 id = kept.slip.value(PayoutSlipId).toString().toLongLong();
                            if (id > 0 && AskKeptSlip(kept)) PrintGroupPayout(db, id, kept.caption);
                        }});
}

} // namespace groups
