#include "pricing/ItemPackPass.h"

namespace pricing {

void CalcuPricePack(db::Database&, const QString&)
{
}

} // namespace pricing
