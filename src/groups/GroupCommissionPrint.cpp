/*
 * Calls the data callback and the template printer inside one try block, so an error from either
 * ends in the same message box and a false result. The callback runs before anything is opened for
 * preview.
 */
#include "groups/GroupCommissionPrint.h"

#include "core/Failures.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/Printing.h"

namespace groups {

bool PrintCommissionReport(const QString& templateFile, const std::function<report::ReportData()>& data,
                           const QString& caption, const QString& failure)
{
    QString reason;
    try {
        const report::ReportData filled = data();
        report::PrintTarget target;
        target.destination = report::Destination::Preview;
        target.pageWidthMm = 0;   // A4
        target.title = caption;
        target.pageFooterHtml = QStringLiteral("<p align=\"center\">{page}</p>");
        target.previewZoom = 1;
        report::printTemplate(templateFile, filled, target);
        return true;
    } catch (const report::ReportError& e) {
        // A report error brings its own wording, while the other kinds get theirs from
        // CashierReason.
        reason = e.reason();
    } catch (const db::DbError& e) {
        reason = CashierReason(e);
    } catch (const std::exception& e) {
        reason = CashierReason(e);
    }
    box::MsgBox(failure + u'\n' + reason, box::vbCritical, caption);
    return false;
}

} // namespace groups
