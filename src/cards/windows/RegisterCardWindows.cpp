#include "cards/windows/RegisterCardWindows.h"

#include "cards/windows/frmCard_Input_PassWord.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterPassWordWindow();
}

} // namespace cards
