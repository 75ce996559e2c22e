#pragma once

// A cashier (a supervisor) taking a key out of a box the station shows
// through ui::WidgetBoxPresenter, each way he may: what the clipboard then
// holds is what he pastes into a query. Mouse events go to the window, and
// keys to the window that has the keyboard, as the platform sends them.
#include "KeyBoxWindow.h"
#include "LoadedWait.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace boxcopy {

enum class Way {
    CopyKey,     // the copy key with nothing selected: the whole text
    DoubleClick, // a double-click on the key, then the copy key
    Drag,        // pressed at the key's start, moved, released at its end; the copy key
    ContextMenu, // the key dragged over, then the context menu's copy
    Keyboard,    // the keyboard in the text, Shift+Right over the key; the copy key
};
inline constexpr Way AllWays[] = {Way::CopyKey, Way::DoubleClick, Way::Drag, Way::ContextMenu, Way::Keyboard};

inline const char* nameOf(Way w)
{
    switch (w) {
    case Way::CopyKey: return "the copy key, nothing selected";
    case Way::DoubleClick: return "double-click";
    case Way::Drag: return "drag";
    case Way::ContextMenu: return "context menu";
    case Way::Keyboard: return "keyboard";
    }
    return "";
}

// What the way should give: the whole text for the copy key alone, else the
// key.
inline QString expected(Way w, const QString& whole, const QString& key) { return w == Way::CopyKey ? whole : key; }

// The widget that shows the box's text where it can be selected (not its
// details); none where the box shows it otherwise.
inline QTextEdit* textOf(const QMessageBox* box)
{
    for (QTextEdit* e : box->findChildren<QTextEdit*>(Qt::FindDirectChildrenOnly))
        if (e->isVisible()) return e;
    return nullptr;
}

// The place between the characters before and at `pos`, in the viewport.
inline QPoint pointAt(QTextEdit* e, int pos)
{
    QTextCursor c(e->document());
    c.setPosition(pos);
    return e->cursorRect(c).center();
}

inline void mouse(QEvent::Type type, QTextEdit* e, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    QWidget* vp = e->viewport();
    QWindow* w = vp->window()->windowHandle();
    const QPoint at = vp->mapTo(vp->window(), p);
    switch (type) {
    case QEvent::MouseButtonPress: QTest::mousePress(w, b, {}, at); break;
    case QEvent::MouseButtonRelease: QTest::mouseRelease(w, b, {}, at); break;
    case QEvent::MouseButtonDblClick: QTest::mouseDClick(w, b, {}, at); break;
    default: QTest::mouseMove(w, at); break;
    }
}

// The hand on the mouse: a press, a move, a release or a double-click at `p`
// of the text's viewport; "" once done, else what stopped it. By default
// the events go to the window as the platform would send them; a test on a
// real display may send them through its X server, as a person's come.
using Hand = std::function<QString(QEvent::Type, QTextEdit* e, QPoint p, Qt::MouseButton)>;
inline QString byQTest(QEvent::Type type, QTextEdit* e, QPoint p, Qt::MouseButton b)
{
    mouse(type, e, p, b);
    return {};
}

// The text given the keyboard, by a click or by the window it is in coming
// to the front: on a real display that is a round trip to its server, long
// on a loaded computer.
inline bool hasKeyboard(QTextEdit* e)
{
    return QTest::qWaitFor([e] { return QApplication::focusWidget() == e; }, kLoadedWaitMs);
}

// The steps of `way` but its copy key, taking `key` out of `box` (the
// context menu's are all of them): "" once taken, else what stopped him. A
// question's text is reached by Tab from its buttons, a notice's only by a
// click into it.
inline QString takeSteps(QMessageBox* box, Way way, const QString& key, const Hand& hand = byQTest)
{
    QTextEdit* e = textOf(box);
    if (!e) return QStringLiteral("(its text cannot be selected)");
    const int at = int(e->toPlainText().indexOf(key));
    if (at < 0) return QStringLiteral("(the key is not in its text)");
    const int end = at + int(key.size());
    const bool notice = box->objectName() == QStringLiteral("notice");
    const auto type = KeyBoxWindow::type;
    // What stopped the hand, once it has stopped: the steps after it are
    // not taken.
    QString stopped;
    const auto act = [&](QEvent::Type kind, int pos, Qt::MouseButton b = Qt::LeftButton) {
        if (stopped.isEmpty()) stopped = hand(kind, e, pointAt(e, pos), b);
        return stopped.isEmpty();
    };
    const auto clickInto = [&](int pos) {
        act(QEvent::MouseButtonPress, pos);
        act(QEvent::MouseButtonRelease, pos);
        return stopped.isEmpty() && hasKeyboard(e);
    };
    const auto drag = [&] {
        act(QEvent::MouseButtonPress, at);
        act(QEvent::MouseMove, (at + end) / 2);
        act(QEvent::MouseMove, end);
        act(QEvent::MouseButtonRelease, end);
        return stopped.isEmpty() && hasKeyboard(e);
    };
    const auto why = [&](const char* notDone) {
        return stopped.isEmpty() ? QString::fromUtf8(notDone) : QStringLiteral("(%1)").arg(stopped);
    };
    switch (way) {
    case Way::CopyKey:
        if (notice && !clickInto(at)) return why("(a click did not give its text the keyboard)");
        return {};
    case Way::DoubleClick:
        if (act(QEvent::MouseButtonDblClick, at + 5) && hasKeyboard(e)) return {};
        return why("(a double-click did not give its text the keyboard)");
    case Way::Drag:
        return drag() ? QString() : why("(a drag did not give its text the keyboard)");
    case Way::ContextMenu: {
        if (!drag()) return why("(a drag did not give its text the keyboard)");
        bool chosen = false;
        QTimer::singleShot(0, [&chosen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->objectName() == QStringLiteral("edit-copy") && a->isEnabled()) {
                    chosen = true;
                    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return;
                }
            menu->close();
        });
        act(QEvent::MouseButtonPress, (at + end) / 2, Qt::RightButton);
        act(QEvent::MouseButtonRelease, (at + end) / 2, Qt::RightButton);
        if (!stopped.isEmpty()) return why("");
        if (!chosen) return QStringLiteral("(no copy in its context menu)");
        // The menu gone, the keyboard back in the text. X11 leaves the
        // window the menu came from active; the offscreen platform made the
        // menu the active window, and leaves none once it is gone.
        if (QApplication::activeWindow() != e->window()) e->window()->activateWindow();
        return hasKeyboard(e) ? QString() : QStringLiteral("(the keyboard not back in its text after the menu)");
    }
    case Way::Keyboard:
        if (notice) {
            if (!clickInto(at)) return why("(a click did not give its text the keyboard)");
        } else {
            for (int i = 0; i < 8 && QApplication::focusWidget() != e; ++i) type(Qt::Key_Tab);
            if (QApplication::focusWidget() != e) return QStringLiteral("(Tab does not reach its text)");
            type(Qt::ControlModifier | Qt::Key_Home);
            for (int i = 0; i < at; ++i) type(Qt::Key_Right);
        }
        for (int i = at; i < end; ++i) type(Qt::ShiftModifier | Qt::Key_Right);
        return {};
    }
    return {};
}

// What the clipboard holds once the cashier has taken `key` out of `box`
// `way`; where he could not, what stopped him.
inline QString copied(QMessageBox* box, Way way, const QString& key)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const QString stopped = takeSteps(box, way, key);
    if (!stopped.isEmpty()) return stopped;
    if (way != Way::ContextMenu) KeyBoxWindow::type(Qt::ControlModifier | Qt::Key_C);
    return clipboard->text();
}

} // namespace boxcopy
