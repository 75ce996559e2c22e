#include "cardshare/windows/RegisterCardShareWindows.h"

namespace cardshare {

void RegisterCardShareWindows()
{
}

} // namespace cardshare
