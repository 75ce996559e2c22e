#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterCardServiceWindows()
{
    RegisterIssueWindow();
    RegisterTopUpWindow();
    RegisterReversalWindow();
}

} // namespace cardservice
