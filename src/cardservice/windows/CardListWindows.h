#pragma once

// The card-service lists built on CardListFrame, opened by name.
#include "cardservice/windows/CardListFrame.h"

namespace cardservice {

// The reprint of a member whose report the venue lacks: the critical box
// naming the missing template, as any failed print says it.
bool ReportMissing(const QString& fileName, const QString& caption);

} // namespace cardservice
