#include "cardservice/CardReceipt.h"

#include "platform/settings/IniFile.h"

namespace cardservice {

QString IssueReceiptText(const QString&, Money) { return {}; }
QString TopUpReceiptText(const QString&, Money, const QString&) { return {}; }
QString ReversalReceiptText(const QString&) { return {}; }
QString ReprintReceiptText(db::Database&, qint64, const QString&) { return {}; }
QString PrintOptionKey(PrintOption) { return {}; }
QString PrintOptionDefault(PrintOption) { return {}; }
bool ReadPrintOption(const settings::IniFile&, PrintOption) { return false; }
bool WritePrintOption(const settings::IniFile&, PrintOption, bool) { return false; }
bool ReadPrintOption(PrintOption) { return false; }
bool WritePrintOption(PrintOption, bool) { return false; }
void RequestCardFacePrint(db::Database&, const QString&) {}
report::ReportData CardReceiptData(db::Database&, qint64, const QString&, bool) { return {}; }
report::PrintTarget SetCardReceiptTarget(const report::PrintTarget&) { return {}; }
report::PrintTarget CardReceiptTarget() { return {}; }
bool PrintCardReceipt(db::Database&, qint64, const QString&, bool, const QString&) { return false; }

} // namespace cardservice
