#pragma once

// A main window whose key box has the keyboard, as the station's main
// window has while the cashier types a tag into it; it counts the Enters
// the box is given.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

struct KeyBoxWindow {
    KeyBoxWindow() : keyBox(new QLineEdit(&main))
    {
        main.setCentralWidget(keyBox);
        main.resize(800, 600);
        main.show();
        QApplication::setActiveWindow(&main);
        keyBox->setFocus();
        QObject::connect(keyBox, &QLineEdit::returnPressed, [this] { ++entered; });
    }
    KeyBoxWindow(const KeyBoxWindow&) = delete;
    KeyBoxWindow& operator=(const KeyBoxWindow&) = delete;

    // Whether it became the active window: on a real display, once its
    // server made it so, which a loaded computer may take seconds to do.
    bool active() { return QTest::qWaitForWindowActive(&main, 60000); }

    // A key as the cashier presses it: to the window that has the keyboard.
    static void type(QKeyCombination k)
    {
        QTest::keyClick(QApplication::focusWidget()->window()->windowHandle(), k.key(), k.keyboardModifiers());
    }

    QMainWindow main;
    QLineEdit* keyBox;
    int entered = 0;
};
