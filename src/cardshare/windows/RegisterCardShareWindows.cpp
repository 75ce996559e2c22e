#include "cardshare/windows/RegisterCardShareWindows.h"

#include "cardshare/CardUse.h"
#include "cardshare/FindCard.h"
#include "cardshare/ShareOperation.h"
#include "core/KeptCommits.h"
#include "cardshare/windows/frmPay_RemoteCard.h"
#include "cardshare/windows/frmRemoteCard_AC.h"
#include "mainwin/TaskWindows.h"

namespace cardshare {

void RegisterCardShareWindows()
{
    RegisterHubWindows();
    RegisterPayWindows();
    RegisterFindWindows();
    RegisterIssueWindows();
    // The checkout with a shared card finds a card without it through the
    // cardless look-up, which hands back the card's chip number.
    frmPay_RemoteCard::setCardLookUp([](bool smsCheck) {
        FindCardSMSCheck = smsCheck ? -1 : 0;
        FindIDCardNo.clear();
        if (!mainwin::OpenTaskWindow(QStringLiteral("frmRemoteCard_FindCard"), QStringLiteral("远程贵宾卡结帐")))
            return QString();
        return FindIDCardNo;
    });
    // The shared-card top-up finds its card the same way, without the SMS check.
    frmRemoteCard_AC::FindCard = [] {
        FindCardSMSCheck = 0;
        FindIDCardNo.clear();
        if (!mainwin::OpenTaskWindow(QStringLiteral("frmRemoteCard_FindCard"), QStringLiteral("远程贵宾卡充值")))
            return QString();
        return FindIDCardNo;
    };
    // An issue or a top-up told not known and found in offers its receipt,
    // as one done prints it.
    for (const int optType : {int(OptIssue), int(OptTopUp)}) {
        const QString recvType = optType == OptIssue ? IssueRecvType : TopUpRecvType;
        KeptCommits::Handling handling;
        handling.offerSlip = [recvType](db::Database& db, const KeptCommit& kept) {
            const qint64 id = kept.slip.value(QStringLiteral("id")).toString().toLongLong();
            if (id > 0 && AskKeptSlip(kept)) PrintOperationReceipt(db, recvType, id, kept.caption);
        };
        KeptCommits::handle(ShareOperationKind(optType), handling);
    }
    // A record's cancellation, and a debit's, is made once.
    KeptCommits::Handling once;
    once.spent = true;
    for (const QString& kind : {ShareOperationKind(OptIssueCancel), ShareOperationKind(OptTopUpCancel), UseCancelKind})
        KeptCommits::handle(kind, once);
}

} // namespace cardshare
