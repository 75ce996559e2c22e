/*
 * Calls the registration functions of the card dialogs one after another, so that start-up code
 * needs a single entry point. The functions take no arguments and return nothing, so a new card
 * window is added by including its header and adding its call to the list.
 */
#include "cards/windows/RegisterCardWindows.h"
#include "cards/CardCommits.h"
#include "cards/windows/frmRead_Card_Prices.h"

#include "cards/windows/frmCard_Input_PassWord.h"
#include "cards/windows/DeviceWindows.h"
#include "cards/windows/frmPayCards.h"
#include "cards/windows/frmRead_Card_NoRebate.h"
#include "cards/windows/frmRead_Card.h"

#include "cards/windows/frmFinger.h"

#include "cards/windows/CardInfoWindows.h"
#include "cards/windows/frmCard_Finger_Edit.h"
#include "cards/windows/frmRecQianKuan.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterPassWordWindow();
    RegisterDeviceWindows();
    RegisterPayCards();
    RegisterNoRebateWindow();
    RegisterCardItemsWindow();
    RegisterReadCardWindow();
    RegisterFingerWindow();
    RegisterCardInfoWindows();
    RegisterCardFingerEditWindow();
    RegisterArrearsWindow();
    RegisterKeptCardSlips();
}

} // namespace cards
