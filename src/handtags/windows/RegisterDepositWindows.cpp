#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Deposit_Add.h"
#include "handtags/windows/frmHandCode_Deposit_Return.h"

namespace handtags {

void RegisterDepositWindows()
{
    frmHandCode_Deposit_Add::registerWindow();
    frmHandCode_Deposit_Return::registerWindow();
}

} // namespace handtags
