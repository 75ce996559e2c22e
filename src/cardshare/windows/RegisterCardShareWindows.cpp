#include "cardshare/windows/RegisterCardShareWindows.h"

namespace cardshare {

void RegisterCardShareWindows()
{
    RegisterHubWindows();
    RegisterPayWindows();
    RegisterFindWindows();
    RegisterIssueWindows();
}

} // namespace cardshare
