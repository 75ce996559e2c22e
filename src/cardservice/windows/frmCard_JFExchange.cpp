#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterExchangeWindow()
{
}

} // namespace cardservice
