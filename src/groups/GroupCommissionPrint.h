#pragma once

// How the commission reports are printed: the template rendered with the data
// and shown in the print preview on A4 pages, from where the cashier prints
// it. A failure (no data, a template or database error) is told to the
// cashier as `failure` + line break + reason (critical icon, `caption` as
// title) and gives false.
#include "platform/printing/ReportTemplate.h"

#include <QString>
#include <functional>

namespace groups {

bool PrintCommissionReport(const QString& templateFile, const std::function<report::ReportData()>& data,
                           const QString& caption, const QString& failure);

} // namespace groups
