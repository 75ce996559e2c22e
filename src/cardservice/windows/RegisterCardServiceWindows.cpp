#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterCardServiceWindows()
{
    RegisterIssueWindow();
    RegisterTopUpWindow();
    RegisterReversalWindow();
    RegisterAccountWindow();
    RegisterSearchWindows();
    RegisterBossWindows();
    RegisterListWindows();
    RegisterTransferWindow();
    RegisterPauseWindows();
}

} // namespace cardservice
