#pragma once

#include "platform/printing/Printing.h"

#include <functional>

class QPrinter;
class QWidget;

// The report layer's printer and print preview window: the widgets and the
// print system that the report layer itself leaves out.
namespace report {

// Makes the system's printer and the print preview window the devices that
// printHtml uses (the program calls it once at start-up). `ownerWindow`
// names the window a preview belongs to at the moment it opens (the one the
// cashier works in): a preview with none could open behind a modal window.
void InstallPrintWindows(std::function<QWidget*()> ownerWindow = {});

// The two devices, as InstallPrintWindows installs them. The printer throws
// ReportError when the system has none or it cannot print; the preview opens
// modally over the owner window and returns when the cashier closes it, or
// when that window ends under it.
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
