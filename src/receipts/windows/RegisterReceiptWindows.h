#pragma once

namespace receipts {

// Makes the receipts windows (settled bills, bill detail, queries, the
// settlement report) available to the main window by name.
void RegisterReceiptWindows();

} // namespace receipts
