#include "cards/windows/RegisterCardWindows.h"

#include "cards/windows/frmPayCards.h"

namespace cards {

void RegisterCardWindows()
{
    RegisterPayCards();
}

} // namespace cards
