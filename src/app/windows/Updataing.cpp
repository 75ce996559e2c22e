/*
 * Builds a non-modal notice and hands the start-up conversions one callback to show it and one to
 * close it.
 */
#include "app/windows/Updataing.h"

#include "app/Migrations.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

Updataing::Updataing(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("更新"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    Label1 = new QLabel(QStringLiteral("更新中，请不要操作！"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    setModal(false);
}

void installUpdataingWindow()
{
    // The QPointer becomes null once deleteLater has destroyed the window, so a later show builds
    // a new one instead of using a dangling pointer.
    static QPointer<Updataing> window;
    setUpdatingWindow(
        [] {
            if (!window) window = new Updataing;
            window->show();
            // Painted before the long statements start.
            QApplication::processEvents();
        },
        [] {
            if (window) {
                window->close();
                window->deleteLater();
            }
        });
}
