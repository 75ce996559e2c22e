#include "cardservice/CardIssue.h"

namespace cardservice {
} // namespace cardservice
