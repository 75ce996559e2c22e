#pragma once

#include "platform/printing/Printing.h"

class QPrinter;
class QWidget;

// The report layer's printer and print preview window: the widgets and the
// print system that the report layer itself leaves out.
namespace report {

// Makes the system's printer and the print preview window the devices that
// printHtml uses (the program calls it once at start-up).
void InstallPrintWindows();

// The two devices, as InstallPrintWindows installs them. The printer throws
// ReportError when the system has none or it cannot print; the preview opens
// modally and returns when the cashier closes it.
void PrintOnPrinter(QTextDocument& doc, QPagedPaintDevice& page, const PrintTarget& target);
void ShowPrintPreview(QTextDocument& doc, QPagedPaintDevice& page, const PrintTarget& target);

// A printer with the page the report was laid out on, the target's title as
// the job's name (documentName: the name of a PDF the print dialog offers)
// and its copies.
void setUpPrinter(QPrinter& printer, const QPagedPaintDevice& page, const PrintTarget& target);

// Gives a preview window most of its screen's free area, centred, and asks
// for it maximised: a window manager maximises it, and without one (a bare X
// server) it still opens at a size a page can be read in, not at the few
// pixels its widgets ask for.
void fitToScreen(QWidget& window);

} // namespace report
