#include "cardshare/windows/RegisterCardShareWindows.h"

namespace cardshare {

void RegisterHubWindows()
{
}

} // namespace cardshare
