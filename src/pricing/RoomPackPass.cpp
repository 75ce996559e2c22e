#include "pricing/RoomPackPass.h"

namespace pricing {

bool CalcuHousePack(db::Database&)
{
    return false;
}

} // namespace pricing
