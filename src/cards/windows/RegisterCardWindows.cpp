#include "cards/windows/RegisterCardWindows.h"

#include "cards/windows/frmFinger.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterFingerWindow();
}

} // namespace cards
