#pragma once

// Return and keypad Enter pressed on each button of a window, as a cashier
// presses them: the button focused, the key given to the window that has the
// keyboard. The buttons' own handlers are taken off first, so that a press
// opens nothing and writes nothing and only which button each key pressed is
// seen; every button is then shown and enabled, so that one the window shows
// later (a panel's, one enabled once a card is read) is pressed too. The
// window is of no further use.
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"

#include <QApplication>
#include <QHash>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

// A row of a table of windows: makes its window once the venue is up.
using WindowMaker = std::function<std::unique_ptr<QWidget>()>;
Q_DECLARE_METATYPE(WindowMaker)

template <typename Window>
WindowMaker windowOf()
{
    return [] { return std::unique_ptr<QWidget>(new Window()); };
}

// What went wrong on `window`: on each of its buttons Return and keypad
// Enter must each press that button once and press no other. Empty when all
// is well.
inline QStringList enterMisses(QWidget& window)
{
    QObject counter;
    QHash<QPushButton*, int> pressed;
    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        QObject::disconnect(b, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(b, &QAbstractButton::clicked, &counter, [&pressed, b] { ++pressed[b]; });
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return {QStringLiteral("the window is not shown")};
    QApplication::setActiveWindow(&window);
    const auto name = [](QPushButton* b) { return b->text().isEmpty() ? b->toolTip() : b->text(); };
    QStringList misses;
    if (buttons.isEmpty()) misses << QStringLiteral("no button");
    const auto focus = [&window](QPushButton* b) {
        for (QWidget* w = b; w && w != &window; w = w->parentWidget()) w->show();
        b->setEnabled(true);
        b->setFocus();
    };
    for (QPushButton* b : buttons) {
        focus(b);
        // A box the focus left may have acted (read the card typed in it)
        // and disabled the button again.
        if (QApplication::focusWidget() != b) focus(b);
        if (QApplication::focusWidget() != b) {
            misses << name(b) + QStringLiteral(": takes no focus");
            continue;
        }
        for (const QKeyCombination key : {QKeyCombination(Qt::Key_Return), QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)}) {
            pressed.clear();
            QTest::keyClick(window.windowHandle(), key.key(), key.keyboardModifiers());
            if (pressed.size() == 1 && pressed.value(b) == 1) continue;
            QStringList got;
            for (auto it = pressed.cbegin(); it != pressed.cend(); ++it)
                got << QStringLiteral("%1 ×%2").arg(name(it.key())).arg(it.value());
            misses << QStringLiteral("%1 on %2 pressed %3")
                          .arg(key.key() == Qt::Key_Return ? QStringLiteral("Return") : QStringLiteral("keypad Enter"),
                               name(b), got.isEmpty() ? QStringLiteral("nothing") : got.join(QStringLiteral(", ")));
            b->setFocus();
        }
    }
    return misses;
}

// enterMisses on the window `make` makes on the priced venue (SQLite), with
// the cashier logged in and the boxes scripted.
inline QStringList enterMissesInVenue(const WindowMaker& make)
{
    TestDb t(QStringLiteral("sqlite"));
    PricedVenue v(t.share());
    ScriptedBoxes boxes;
    return enterMisses(*make());
}
