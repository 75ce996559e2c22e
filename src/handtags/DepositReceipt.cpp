#include "handtags/DepositReceipt.h"

#include "platform/db/Database.h"

namespace handtags {

// Placeholder until the receipt is written.
QVector<DepositMethodSum> GetReportRecvList(db::Database&, qint64) { return {}; }

bool PrintDepositReceipt(db::Database&, qint64, const QString&, bool) { return false; }

} // namespace handtags
