#include "cards/windows/RegisterCardWindows.h"

#include "cards/windows/DeviceWindows.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterDeviceWindows();
}

} // namespace cards
