/*
 * Turns report HTML into pages: printHtml lays the text out on a paged device, then either paints
 * it to a PDF itself or passes the document to the installed printer or preview function. Layout
 * runs in a fixed order: page size first, then the text measured at that device's resolution and
 * width, and last the cut of a roll to the measured height. paintPages expects a document already
 * laid out for its device and splits it into pages. The installed functions sit in file-wide
 * variables, so a setter affects later prints to that destination.
 */
#include "platform/printing/Printing.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

namespace report {

namespace {

PrintDevice previewDevice;
PrintDevice printerDevice;

const QString CjkFamily = QStringLiteral("WenQuanYi Micro Hei");

int dpi(const QPagedPaintDevice& device)
{
    return device.logicalDpiY();
}

QRectF paintRect(const QPagedPaintDevice& device)
{
    return device.pageLayout().paintRectPixels(dpi(device));
}

void setUpPage(QPagedPaintDevice& device, const PrintTarget& target)
{
    // The width chooses the paper. A roll has fixed margins, so 80 mm leaves 74 mm for text;
    // landscape and marginMm count only for A4.
    if (target.pageWidthMm > 0) {
        // The 200 mm are provisional: the roll's length depends on the text's height, which
        // depends on this width. fitRoll sets the final length. ExactMatch keeps the size from
        // being swapped for a near standard one.
        device.setPageSize(QPageSize(QSizeF(target.pageWidthMm, 200), QPageSize::Millimeter, QString(),
                                     QPageSize::ExactMatch));
        device.setPageMargins(QMarginsF(3, 4, 3, 4), QPageLayout::Millimeter);
    } else {
        device.setPageSize(QPageSize(QPageSize::A4));
        device.setPageOrientation(target.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        const double m = target.marginMm;
        device.setPageMargins(QMarginsF(m, m, m, m), QPageLayout::Millimeter);
    }
}

// A page header or footer laid out as the body is, on the page's width.
struct PageLine {
    QTextDocument doc;
    double height = 0;
    PageLine(const QString& html, QPagedPaintDevice& device, double width)
    {
        // Height stays 0, which paintPages takes as no header or footer and reserves neither space
        // nor gap.
        if (html.isEmpty()) return;
        doc.documentLayout()->setPaintDevice(&device);
        setUpDocument(doc, html, width);
        height = doc.size().height();
    }
};

void drawLine(QPainter& painter, QTextDocument& doc, double y)
{
    // Save and restore keep this shift from adding to the next one drawn with the same painter.
    painter.save();
    painter.translate(0, y);
    doc.drawContents(&painter);
    painter.restore();
}

void prepare(QTextDocument& doc, const QString& html, QPagedPaintDevice& device)
{
    // Fonts in points scale with the device's resolution.
    doc.documentLayout()->setPaintDevice(&device);
    setUpDocument(doc, html, paintRect(device).width());
}

// A receipt roll is cut where the receipt ends: the page is as long as the
// document (within the roll's least and greatest lengths).
void fitRoll(QTextDocument& doc, QPagedPaintDevice& device, const PrintTarget& target)
{
    if (target.pageWidthMm <= 0) return;
    const QMarginsF margins = device.pageLayout().margins(QPageLayout::Millimeter);
    // Pixels to millimetres through inches: 4800 pixels at 1200 dpi are 4 inches, 101.6 mm. With
    // margins of 4 mm above and below and 2 mm to spare, the page becomes 111.6 mm long. Text that
    // needs more than 1000 mm goes on to further pages in paintPages.
    const double contentMm = doc.size().height() / dpi(device) * 25.4;
    const double length = qBound(60.0, contentMm + margins.top() + margins.bottom() + 2, 1000.0);
    device.setPageSize(QPageSize(QSizeF(target.pageWidthMm, length), QPageSize::Millimeter, QString(),
                                 QPageSize::ExactMatch));
    device.setPageMargins(margins, QPageLayout::Millimeter);
}

void layOut(QTextDocument& doc, const QString& html, QPagedPaintDevice& device, const PrintTarget& target)
{
    setUpPage(device, target);
    prepare(doc, html, device);
    fitRoll(doc, device, target);
}

// Hands the report to an installed device on a page that is only measured,
// never written.
void toDevice(const PrintDevice& device, const QString& html, const PrintTarget& target, const QString& missing)
{
    if (!device) throw ReportError(missing);
    QBuffer nowhere;
    QPdfWriter page(&nowhere);
    page.setTitle(target.title);
    QTextDocument doc;
    layOut(doc, html, page, target);
    // doc and page are locals, so the device must be done with both before it returns.
    device(doc, page, target);
}

} // namespace

QString documentName(const QString& title)
{
    QString name = title;
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>'
            || c == u'|' || c.category() == QChar::Other_Control)
            c = u' ';
    // Runs after the replacement, so blanks left by forbidden characters merge with their
    // neighbours and vanish at the ends: "a/ b" gives "a b", and "//" ends up empty and takes the
    // default name.
    name = name.simplified();
    return name.isEmpty() ? QStringLiteral("打印") : name;
}

void setUpDocument(QTextDocument& doc, const QString& html, double pageWidth)
{
    QFont font(CjkFamily);
    font.setPointSizeF(9);
    doc.setDefaultFont(font);
    // Removes the border QTextDocument adds by itself, so the text fills the whole width given and
    // the measured height is that of the content alone.
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    if (pageWidth > 0) doc.setTextWidth(pageWidth);
}

void layOutOn(QTextDocument& doc, QPagedPaintDevice& device)
{
    doc.documentLayout()->setPaintDevice(&device);
    doc.setTextWidth(paintRect(device).width());
    // The same width on another resolution still measures the fonts anew.
    doc.markContentsDirty(0, doc.characterCount());
}

bool paintPages(QTextDocument& doc, QPagedPaintDevice& device, const PrintTarget& target)
{
    const QRectF page = paintRect(device);
    if (page.isEmpty()) return false;
    PageLine header(target.pageHeaderHtml, device, page.width());
    // Measured once with page 1 to fix a single body height for the whole document; the real
    // numbers are filled in page by page below.
    PageLine footer(QString(target.pageFooterHtml).replace(QLatin1StringView("{page}"), QStringLiteral("1")), device,
                    page.width());
    // A gap of a third of a line between the body and the header or footer.
    const double gap = dpi(device) / 72.0 * 4;
    const double top = header.height > 0 ? header.height + gap : 0;
    const double bottom = footer.height > 0 ? footer.height + gap : 0;
    const QSizeF body(page.width(), page.height() - top - bottom);
    // Checked before the painter starts: a header and footer that use up the page leave no height
    // to split the document by.
    if (body.height() <= 0) return false;
    // Giving the document a page height makes its layout break into pages, so pageCount() must be
    // read after this.
    doc.setPageSize(body);
    QPainter painter;
    if (!painter.begin(&device)) return false;
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        // begin() has already opened the first page, so only later ones are asked for.
        if (i > 0 && !device.newPage()) return false;
        if (header.height > 0) drawLine(painter, header.doc, 0);
        painter.save();
        // Page i shows the strip of the document that starts at i × body height. With top 50 and
        // body height 1000, the second page shifts by 50 - 1000 = -950, so document position 1000
        // lands at 50, just under the header.
        painter.translate(0, top - body.height() * i);
        const QRectF clip(0, body.height() * i, body.width(), body.height());
        QAbstractTextDocumentLayout::PaintContext ctx;
        // The strip is in document coordinates because the painter is already shifted. The
        // context's clip lets the layout pass over blocks outside it, and the painter's clip keeps
        // neighbouring pages out of the header and footer.
        ctx.clip = clip;
        painter.setClipRect(clip);
        doc.documentLayout()->draw(&painter, ctx);
        painter.restore();
        if (footer.height > 0) {
            PageLine numbered(QString(target.pageFooterHtml).replace(QLatin1StringView("{page}"), QString::number(i + 1)),
                              device, page.width());
            // Placed by its own height, so its lower edge meets the bottom of the printable area.
            drawLine(painter, numbered.doc, page.height() - numbered.height);
        }
    }
    return painter.end();
}

PrintDevice setPreviewHandler(PrintDevice preview)
{
    PrintDevice old = std::move(previewDevice);
    previewDevice = std::move(preview);
    return old;
}

PrintDevice setPrinterHandler(PrintDevice printer)
{
    PrintDevice old = std::move(printerDevice);
    printerDevice = std::move(printer);
    return old;
}

void printHtml(const QString& html, const PrintTarget& target)
{
    switch (target.destination) {
    case Destination::Pdf: {
        if (target.pdfFile.isEmpty()) throw ReportError(QStringLiteral("未指定PDF文件"));
        // A file holds the receipt once, whatever the copies.
        QPdfWriter writer(target.pdfFile);
        writer.setTitle(target.title);
        QTextDocument doc;
        layOut(doc, html, writer, target);
        // Success takes both a finished painting and a file found under the name.
        if (!paintPages(doc, writer, target) || !QFileInfo::exists(target.pdfFile))
            throw ReportError(QStringLiteral("无法写入文件 %1").arg(target.pdfFile));
        return;
    }
    case Destination::Printer:
        toDevice(printerDevice, html, target, QStringLiteral("没有可用的打印机"));
        return;
    case Destination::Preview:
        toDevice(previewDevice, html, target, QStringLiteral("无法打开打印预览"));
        return;
    }
}

void printTemplate(const QString& templateFile, const ReportData& data, const PrintTarget& target)
{
    // The template is loaded and rendered in full before printHtml starts, so a missing or
    // unbalanced template throws before a PDF file or device is touched.
    printHtml(render(loadTemplate(templateFile), data), target);
}

} // namespace report
