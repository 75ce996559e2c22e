#include "cardshare/windows/RegisterCardShareWindows.h"

#include "cardshare/FindCard.h"
#include "cardshare/KeptCompletion.h"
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
    // A confirmation told not known and found in completes its row at the
    // service; an issue or a top-up offers its receipt; a cancellation is
    // made once.
    HandleKeptShareCommits();
}

} // namespace cardshare
