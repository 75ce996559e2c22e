#include "cardservice/CardOperations.h"
