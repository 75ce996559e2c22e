#include "cards/windows/RegisterCardWindows.h"

#include "cards/windows/frmPayCards.h"
#include "cards/windows/frmRead_Card_NoRebate.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterPayCards();
    RegisterNoRebateWindow();
}

} // namespace cards
