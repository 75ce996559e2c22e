#pragma once

#include "platform/printing/ReportTemplate.h"

#include <QString>
#include <functional>

class QPagedPaintDevice;
class QTextDocument;

namespace report {

// Where a report goes: the printer, a print preview window, or a PDF file.
enum class Destination { Printer, Preview, Pdf };

struct PrintTarget {
    Destination destination = Destination::Preview;
    QString pdfFile;      // Pdf: the file written (replaced when it exists)
    int copies = 1;       // Printer and preview: copies printed
    QString title;        // the document's title (preview caption, print job)
    // Paper: a receipt roll 80 mm wide by default, its page as long as the
    // report (60 mm to 1 m); 0 width gives A4 pages.
    double pageWidthMm = 80;
    // A4 pages (pageWidthMm 0): orientation and margins.
    bool landscape = false;
    double marginMm = 15;
    // Lines printed above and below the body of every page (HTML, in the
    // report's font; "{page}" in the footer is the page number). Empty: none.
    QString pageHeaderHtml;
    QString pageFooterHtml;
    // The preview's zoom: 0 fits the page to the window, 1 is 100 %.
    double previewZoom = 0;
};

// The page set-up and fonts every report shares: a CJK font (WenQuanYi Micro
// Hei) so that Chinese prints as text, never as boxes.
void setUpDocument(QTextDocument& doc, const QString& html, double pageWidthPoints);

// Prints an HTML document (usually a rendered template) to the target.
// ReportError when the printer or file cannot be used; the preview returns
// when the cashier closes it.
void printHtml(const QString& html, const PrintTarget& target);

// The printer and the preview window are not part of this layer (it draws on
// pages and links no widgets): the program installs them at start-up from
// platform/printing/windows, a test installs stand-ins. A device receives the
// document laid out on `page`, a page set up for the target (a receipt roll
// already cut to the report's length); it throws ReportError when it cannot
// print. Without a printer installed, printing fails as with no printer;
// without a preview, a preview fails likewise. Each setter returns the
// previous device; an empty function removes it.
using PrintDevice = std::function<void(QTextDocument& doc, QPagedPaintDevice& page, const PrintTarget& target)>;
PrintDevice setPreviewHandler(PrintDevice preview);
PrintDevice setPrinterHandler(PrintDevice printer);

// Lays a document out again on another device (a printer, a PDF file) with
// the same page: fonts in points follow that device's resolution.
void layOutOn(QTextDocument& doc, QPagedPaintDevice& device);

// Paints a document laid out on the device page by page with the target's
// page header and footer; false when the device could not be started. The
// installed devices call it, and so do stand-ins of tests that print what
// the cashier would see to a PDF file.
bool paintPages(QTextDocument& doc, QPagedPaintDevice& device, const PrintTarget& target);

// The title as the document's name, which the print dialog also offers as
// the name of a PDF file: a window's caption ("结帐       --- 101") has
// its runs of blanks made one and the characters a file name cannot hold
// made blanks too; an empty result gives "打印".
QString documentName(const QString& title);

// Renders a template of the report folder with the data and prints it.
void printTemplate(const QString& templateFile, const ReportData& data, const PrintTarget& target);

} // namespace report
