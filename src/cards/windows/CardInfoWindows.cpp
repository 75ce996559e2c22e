/*
 * Registers three card windows in one call, leaving the details of registration to each window
 * class.
 */
#include "cards/windows/CardInfoWindows.h"

#include "cards/windows/frmCard_Item.h"
#include "cards/windows/frmQuery_Card.h"
#include "cards/windows/frmRead_Card_Info.h"

namespace cards {

void RegisterCardInfoWindows()
{
    frmRead_Card_Info::registerWindow();
    frmCard_Item::registerWindow();
    frmQuery_Card::registerWindow();
}

} // namespace cards
