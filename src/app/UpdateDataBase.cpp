#include "app/UpdateDataBase.h"

bool UpdateDataBase()
{
    return true;
}
