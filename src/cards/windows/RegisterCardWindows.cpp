#include "cards/windows/RegisterCardWindows.h"

#include "cards/windows/frmCard_Input_PassWord.h"
#include "cards/windows/DeviceWindows.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterPassWordWindow();
    RegisterDeviceWindows();
}

} // namespace cards
