#pragma once

#include "platform/printing/Printing.h"
#include "platform/printing/ReportTemplate.h"

#include <QStringList>
#include <QTextDocument>

// Catches each receipt's text, from the program's own templates, instead of
// showing its preview, while it lives.
struct CaughtReceipts {
    CaughtReceipts()
    {
        report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
        old = report::setPreviewHandler(
            [this](QTextDocument& doc, QPagedPaintDevice&, const report::PrintTarget&) { shown << doc.toPlainText(); });
    }
    ~CaughtReceipts() { report::setPreviewHandler(old); }
    CaughtReceipts(const CaughtReceipts&) = delete;
    CaughtReceipts& operator=(const CaughtReceipts&) = delete;

    report::PrintDevice old;
    QStringList shown;
};
