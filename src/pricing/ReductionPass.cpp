#include "pricing/ReductionPass.h"

namespace pricing {

void CalcuFreePack(db::Database&, const QString&)
{
}

} // namespace pricing
