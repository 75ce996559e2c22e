#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterReversalWindow()
{
}

} // namespace cardservice
