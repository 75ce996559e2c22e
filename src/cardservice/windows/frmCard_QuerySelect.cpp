#include "cardservice/windows/RegisterCardServiceWindows.h"

namespace cardservice {

void RegisterSearchWindows()
{
}

} // namespace cardservice
