#pragma once

#include "platform/printing/ReportTemplate.h"

#include <QString>
#include <functional>

class QPrinter;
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

// The preview window. The running program shows QPrintPreviewDialog; a test
// installs a stand-in (the document and the printer set up for it) so that no
// modal window waits. Returns the previous one; an empty function restores
// the real window.
using PreviewHandler = std::function<void(QTextDocument& doc, QPrinter& printer, const PrintTarget& target)>;
PreviewHandler setPreviewHandler(PreviewHandler handler);

// Paints a document set up for the printer (as the preview hands it over)
// page by page with the target's page header and footer; false when the
// printer could not be started. Preview handlers of tests call it to print
// what the cashier would see to a PDF file.
bool paintPages(QTextDocument& doc, QPrinter& printer, const PrintTarget& target);

// Renders a template of the report folder with the data and prints it.
void printTemplate(const QString& templateFile, const ReportData& data, const PrintTarget& target);

} // namespace report
