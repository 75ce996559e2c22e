#include "ui/windows/PressOnEnter.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

const QString FilterName = QStringLiteral("PressOnEnter");

class EnterPresses final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Held with Ctrl, Shift or Alt it is no plain Enter (Ctrl+Enter is
        // the notices' own key).
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button) return false;
        // Taken whole, so that the button's own Enter (a default button's)
        // and the dialog's never press a second time; a repeat of a key
        // held down presses nothing, as with Space.
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

} // namespace

void PressOnEnter(QWidget* window, const QList<QPushButton*>& buttons)
{
    QObject* filter = window->findChild<QObject*>(FilterName, Qt::FindDirectChildrenOnly);
    if (!filter) {
        filter = new EnterPresses(window);
        filter->setObjectName(FilterName);
    }
    for (QPushButton* b : buttons) b->installEventFilter(filter);
}
