#include "platform/printing/Printing.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

namespace report {

namespace {

PreviewHandler previewHandler;

const QString CjkFamily = QStringLiteral("WenQuanYi Micro Hei");

void setUpPrinter(QPrinter& printer, const PrintTarget& target)
{
    if (target.pageWidthMm > 0) {
        printer.setPageSize(QPageSize(QSizeF(target.pageWidthMm, 200), QPageSize::Millimeter,
                                      QString(), QPageSize::ExactMatch));
        printer.setPageMargins(QMarginsF(3, 4, 3, 4), QPageLayout::Millimeter);
    } else {
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    }
    printer.setDocName(target.title);
    printer.setCopyCount(qMax(1, target.copies));
}

// Lays the document out on the printer's page and prints it; false when the
// printer could not be started (a file that cannot be written, no printer).
bool paint(QTextDocument& doc, QPrinter& printer)
{
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    if (page.isEmpty()) return false;
    doc.setPageSize(page.size());
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !printer.newPage()) return false;
        painter.save();
        painter.translate(0, -page.height() * i);
        const QRectF clip(0, page.height() * i, page.width(), page.height());
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = clip;
        painter.setClipRect(clip);
        doc.documentLayout()->draw(&painter, ctx);
        painter.restore();
    }
    return painter.end();
}

void prepare(QTextDocument& doc, const QString& html, QPrinter& printer)
{
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Fonts in points scale with the printer's resolution.
    doc.documentLayout()->setPaintDevice(&printer);
    setUpDocument(doc, html, page.width());
}

// A receipt roll is cut where the receipt ends: the page is as long as the
// document (within the roll's least and greatest lengths).
void fitRoll(QTextDocument& doc, QPrinter& printer, const PrintTarget& target)
{
    if (target.pageWidthMm <= 0) return;
    const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Millimeter);
    const double contentMm = doc.size().height() / printer.resolution() * 25.4;
    const double length = qBound(60.0, contentMm + margins.top() + margins.bottom() + 2, 1000.0);
    printer.setPageSize(QPageSize(QSizeF(target.pageWidthMm, length), QPageSize::Millimeter, QString(),
                                  QPageSize::ExactMatch));
    printer.setPageMargins(margins, QPageLayout::Millimeter);
}

} // namespace

void setUpDocument(QTextDocument& doc, const QString& html, double pageWidth)
{
    QFont font(CjkFamily);
    font.setPointSizeF(9);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    if (pageWidth > 0) doc.setTextWidth(pageWidth);
}

PreviewHandler setPreviewHandler(PreviewHandler handler)
{
    PreviewHandler old = std::move(previewHandler);
    previewHandler = std::move(handler);
    return old;
}

void printHtml(const QString& html, const PrintTarget& target)
{
    switch (target.destination) {
    case Destination::Pdf: {
        if (target.pdfFile.isEmpty()) throw ReportError(QStringLiteral("未指定PDF文件"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(target.pdfFile);
        setUpPrinter(printer, target);
        printer.setCopyCount(1); // a file holds the receipt once
        QTextDocument doc;
        prepare(doc, html, printer);
        fitRoll(doc, printer, target);
        if (!paint(doc, printer))
            throw ReportError(QStringLiteral("无法写入文件 %1").arg(target.pdfFile));
        if (!QFileInfo::exists(target.pdfFile))
            throw ReportError(QStringLiteral("无法写入文件 %1").arg(target.pdfFile));
        return;
    }
    case Destination::Printer: {
        if (QPrinterInfo::availablePrinters().isEmpty()) throw ReportError(QStringLiteral("没有可用的打印机"));
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, target);
        QTextDocument doc;
        prepare(doc, html, printer);
        fitRoll(doc, printer, target);
        if (!paint(doc, printer)) throw ReportError(QStringLiteral("打印机无法打印"));
        return;
    }
    case Destination::Preview: {
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, target);
        QTextDocument doc;
        prepare(doc, html, printer);
        fitRoll(doc, printer, target);
        if (previewHandler) {
            previewHandler(doc, printer, target);
            return;
        }
        QPrintPreviewDialog dialog(&printer);
        dialog.setWindowTitle(target.title.isEmpty() ? QStringLiteral("打印预览") : target.title);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) {
            QTextDocument d;
            prepare(d, html, *p);
            paint(d, *p);
        });
        dialog.setWindowState(Qt::WindowMaximized);
        dialog.exec();
        return;
    }
    }
}

void printTemplate(const QString& templateFile, const ReportData& data, const PrintTarget& target)
{
    printHtml(render(loadTemplate(templateFile), data), target);
}

} // namespace report
