/*
 * Runs each card-service window's own registration, then that of the kept card slips, in one call,
 * which has to come before anything opens one of these windows by name.
 */
#include "cardservice/windows/RegisterCardServiceWindows.h"

#include "cardservice/KeptCardSlips.h"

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
    RegisterPreAuthWindow();
    RegisterReplaceWindow();
    RegisterHolderWindow();
    RegisterExchangeWindow();
    RegisterConvertWindow();
    RegisterKeptCardServiceSlips();
}

} // namespace cardservice
