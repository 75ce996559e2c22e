#include "pricing/ServiceChargePass.h"

namespace pricing {

void CheckServiceMoney(db::Database&, int)
{
}

} // namespace pricing
