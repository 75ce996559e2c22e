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

// Renders a template of the report folder with the data and prints it.
void printTemplate(const QString& templateFile, const ReportData& data, const PrintTarget& target);

} // namespace report
