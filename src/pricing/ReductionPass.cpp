#include "pricing/ReductionPass.h"

namespace pricing {

bool CalcuFreePack(db::Database&, const QString&)
{
    return false;
}

} // namespace pricing
