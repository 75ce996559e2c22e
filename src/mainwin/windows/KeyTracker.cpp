/*
 * Follows the key events of the whole application through an event filter on qApp and answers from
 * the set of codes that have gone down and not yet come up.
 */
#include "mainwin/windows/KeyTracker.h"

#include <QApplication>
#include <QKeyEvent>

namespace mainwin {

KeyTracker::KeyTracker(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
    // The source returned here is put back by the destructor, so nested trackers must end in
    // reverse order of creation.
    previous_ = SetKeyStateSource(this);
}

KeyTracker::~KeyTracker()
{
    SetKeyStateSource(previous_);
}

bool KeyTracker::isKeyHeld(int qtKey) const
{
    if (qtKey == Qt::Key_Return) return held_.contains(Qt::Key_Return) || held_.contains(Qt::Key_Enter);
    return held_.contains(qtKey);
}

bool KeyTracker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        held_.insert(k->key());
        break;
    }
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(event);
        // A key kept down sends auto-repeat releases too, which must not count as letting go.
        if (!k->isAutoRepeat()) held_.remove(k->key());
        break;
    }
    case QEvent::ApplicationDeactivate:
        held_.clear();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mainwin
