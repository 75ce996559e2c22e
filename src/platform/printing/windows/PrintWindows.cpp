/*
 * Sends a text document to a system printer or shows it in a modal preview. Both routes set up a
 * QPrinter the same way, then run layOutOn before paintPages, so the pages are laid out for the
 * device that receives them. InstallPrintWindows registers the two routes as handlers and stores
 * the callback that names the owner window, which is asked afresh when a preview opens.
 */
#include "platform/printing/windows/PrintWindows.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextDocument>
#include <QWidget>

namespace report {

void setUpPrinter(QPrinter& printer, const QPagedPaintDevice& page, const PrintTarget& target)
{
    printer.setPageLayout(page.pageLayout());
    printer.setDocName(documentName(target.title));
    // A target that asks for 0 or fewer copies still prints one; 3 stays 3.
    printer.setCopyCount(qMax(1, target.copies));
}

void PrintOnPrinter(QTextDocument& doc, QPagedPaintDevice& page, const PrintTarget& target)
{
    // Asked before any layout work, so a system without printers fails with its own message.
    if (QPrinterInfo::availablePrinters().isEmpty()) throw ReportError(QStringLiteral("没有可用的打印机"));
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, page, target);
    layOutOn(doc, printer);
    if (!paintPages(doc, printer, target)) throw ReportError(QStringLiteral("打印机无法打印"));
}

namespace {
std::function<QWidget*()> g_ownerWindow;
}

void ShowPrintPreview(QTextDocument& doc, QPagedPaintDevice& page, const PrintTarget& target)
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, page, target);
    // On the heap and guarded: should its owner end while it is up, it goes
    // with the owner and is not freed again here.
    const QPointer<QPrintPreviewDialog> dialog = new QPrintPreviewDialog(&printer, g_ownerWindow ? g_ownerWindow() : nullptr);
    dialog->setObjectName(QStringLiteral("PrintPreview"));
    dialog->setWindowTitle(target.title.isEmpty() ? QStringLiteral("打印预览") : target.title);
    // The cashier may change the page set-up in the preview: laid out anew on every paint.
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [&](QPrinter* p) {
        layOutOn(doc, *p);
        paintPages(doc, *p, target);
    });
    if (target.previewZoom > 0) {
        if (auto* view = dialog->findChild<QPrintPreviewWidget*>()) {
            view->setZoomMode(QPrintPreviewWidget::CustomZoom);
            view->setZoomFactor(target.previewZoom);
        }
    }
    fitToScreen(*dialog);
    // exec blocks here, so the references to doc and target held by the paint slot stay valid as
    // long as it can fire.
    dialog->exec();
    delete dialog.data();
}

void InstallPrintWindows(std::function<QWidget*()> ownerWindow)
{
    g_ownerWindow = std::move(ownerWindow);
    setPrinterHandler(&PrintOnPrinter);
    setPreviewHandler(&ShowPrintPreview);
}

void fitToScreen(QWidget& window)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect free = screen->availableGeometry();
        // With a free area of 1920 x 1040 at the origin, the window becomes 1728 x 936 and its
        // corner lands at 95, 51.
        const QSize size = free.size() * 0.9;
        window.resize(size);
        window.move(free.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

} // namespace report
