#include "platform/printing/Printing.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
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
        printer.setPageOrientation(target.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        const double m = target.marginMm;
        printer.setPageMargins(QMarginsF(m, m, m, m), QPageLayout::Millimeter);
    }
    printer.setDocName(target.title);
    printer.setCopyCount(qMax(1, target.copies));
}

// A page header or footer laid out as the body is, on the page's width.
struct PageLine {
    QTextDocument doc;
    double height = 0;
    PageLine(const QString& html, QPrinter& printer, double width)
    {
        if (html.isEmpty()) return;
        doc.documentLayout()->setPaintDevice(&printer);
        setUpDocument(doc, html, width);
        height = doc.size().height();
    }
};

void drawLine(QPainter& painter, QTextDocument& doc, double y)
{
    painter.save();
    painter.translate(0, y);
    doc.drawContents(&painter);
    painter.restore();
}

// Lays the document out on the printer's page and prints it; false when the
// printer could not be started (a file that cannot be written, no printer).
bool paint(QTextDocument& doc, QPrinter& printer, const PrintTarget& target)
{
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    if (page.isEmpty()) return false;
    PageLine header(target.pageHeaderHtml, printer, page.width());
    PageLine footer(QString(target.pageFooterHtml).replace(QLatin1StringView("{page}"), QStringLiteral("1")), printer,
                    page.width());
    // A gap of a third of a line between the body and the header or footer.
    const double gap = printer.resolution() / 72.0 * 4;
    const double top = header.height > 0 ? header.height + gap : 0;
    const double bottom = footer.height > 0 ? footer.height + gap : 0;
    const QSizeF body(page.width(), page.height() - top - bottom);
    if (body.height() <= 0) return false;
    doc.setPageSize(body);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !printer.newPage()) return false;
        if (header.height > 0) drawLine(painter, header.doc, 0);
        painter.save();
        painter.translate(0, top - body.height() * i);
        const QRectF clip(0, body.height() * i, body.width(), body.height());
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = clip;
        painter.setClipRect(clip);
        doc.documentLayout()->draw(&painter, ctx);
        painter.restore();
        if (footer.height > 0) {
            PageLine numbered(QString(target.pageFooterHtml).replace(QLatin1StringView("{page}"), QString::number(i + 1)),
                              printer, page.width());
            drawLine(painter, numbered.doc, page.height() - numbered.height);
        }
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

bool paintPages(QTextDocument& doc, QPrinter& printer, const PrintTarget& target)
{
    return paint(doc, printer, target);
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
        if (!paint(doc, printer, target))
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
        if (!paint(doc, printer, target)) throw ReportError(QStringLiteral("打印机无法打印"));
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
            paint(d, *p, target);
        });
        dialog.setWindowState(Qt::WindowMaximized);
        if (target.previewZoom > 0) {
            if (auto* view = dialog.findChild<QPrintPreviewWidget*>()) {
                view->setZoomMode(QPrintPreviewWidget::CustomZoom);
                view->setZoomFactor(target.previewZoom);
            }
        }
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
