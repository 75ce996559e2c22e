#include "cards/windows/RegisterCardWindows.h"
#include "cards/windows/frmRead_Card_Prices.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterCardItemsWindow();
}

} // namespace cards
