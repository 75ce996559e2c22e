#include "commitoutcome/KeptCommits.h"
#include "handtags/DepositReceipt.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Deposit_Add.h"
#include "handtags/windows/frmHandCode_Deposit_Return.h"

namespace handtags {

void RegisterDepositWindows()
{
    frmHandCode_Deposit_Add::registerWindow();
    frmHandCode_Deposit_Return::registerWindow();
    // A taking or refund told as not known and found in later offers its receipt.
    KeptCommits::handle(DepositTakingKind, {{}, OfferDepositSlip});
    KeptCommits::handle(DepositRefundKind, {{}, OfferDepositSlip});
}

} // namespace handtags
