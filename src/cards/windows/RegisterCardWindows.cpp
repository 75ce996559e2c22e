#include "cards/windows/RegisterCardWindows.h"

#include "cards/windows/CardInfoWindows.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterCardInfoWindows();
}

} // namespace cards
