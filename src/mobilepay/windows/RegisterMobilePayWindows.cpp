#include "mobilepay/windows/RegisterMobilePayWindows.h"

namespace mobilepay {

void RegisterMobilePayWindows()
{
}

} // namespace mobilepay
