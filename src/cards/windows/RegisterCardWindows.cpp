#include "cards/windows/RegisterCardWindows.h"

#include "cards/windows/frmCard_Input_PassWord.h"
#include "cards/windows/frmRead_Card.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterPassWordWindow();
    RegisterReadCardWindow();
}

} // namespace cards
