#include "accounts/windows/RegisterAccountWindows.h"
#include "accounts/windows/frmContract_ARRecv.h"
#include "accounts/windows/frmContract_ARRecv_Cancel.h"
#include "commitoutcome/KeptCommits.h"

namespace accounts {

void RegisterCollectionWindows()
{
    frmContract_ARRecv::registerWindow();
    frmContract_ARRecv_Cancel::registerWindow();
    // A collection found in once the connection is back offers its receipt,
    // printed from its row as a reprint is.
    KeptCommits::handle(CollectionKind, {{}, [](db::Database& db, const KeptCommit& kept) {
                            const qint64 id = kept.slip.value(CollectionSlipId).toString().toLongLong();
                            if (id <= 0 || !AskKeptSlip(kept)) return;
                            PrintCollectionReceipt(db, id, kept.slip.value(CollectionSlipBreakdown).toString(),
                                                   kept.caption, QStringLiteral("打印报表时出错，原因："));
                        }});
}

} // namespace accounts
