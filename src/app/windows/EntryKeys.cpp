/*
 * Turns focus and key events from a list of line edits into moves between them, and masks typed
 * text.
 */
#include "app/windows/EntryKeys.h"
#include "ui/windows/SelectOnFocus.h"

#include <QKeyEvent>
#include <QLineEdit>

bool HandleEntryKeys(QObject* watched, QEvent* event, const QList<QLineEdit*>& boxes,
                     const std::function<void()>& onLast, const std::function<void()>& onEscape)
{
    const int i = boxes.indexOf(qobject_cast<QLineEdit*>(watched));
    // An object that is not a line edit casts to null and is not found in the list.
    if (i < 0) return false;
    if (event->type() == QEvent::FocusIn) {
        SelectAllOnceFocused(boxes[i]);
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // With two boxes, Enter in box 0 focuses box 1; in box 1, 1 + 1 is not below 2, so
        // `onLast` runs.
        if (i + 1 < boxes.size()) boxes[i + 1]->setFocus();
        else onLast();
        return true;
    }
    if (key == Qt::Key_Escape) {
        onEscape();
        return true;
    }
    return false;
}

void ShowAsStars(QLineEdit* box)
{
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}
