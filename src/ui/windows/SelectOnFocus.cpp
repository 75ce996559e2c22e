/*
 * Selects a line edit's text from the event loop, later.
 */
#include "ui/windows/SelectOnFocus.h"

#include <QLineEdit>
#include <QTimer>

void SelectAllOnceFocused(QLineEdit* box)
{
    // Destroying `box` first cancels the call.
    QTimer::singleShot(0, box, [box, before = box->text()] {
        if (box->text() == before) box->selectAll();
    });
}
