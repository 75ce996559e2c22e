#pragma once

#include "mainwin/CommandHost.h"

#include <QList>
#include <QString>

// The main window's menu bar: sixteen entries, each opening another task's
// window modally. Every entry but the query of submitted subsystem bills is
// refused while the working bill has lines, and pauses the timers while its
// window is open.
namespace mainwin {

class MainTimers;
class Toolbar;

class MainMenus {
public:
    MainMenus(CommandHost& host, MainTimers& timers, Toolbar& toolbar);

    struct Entry {
        QString name;    // mnuOutCard …
        QString caption; // "◆贵宾卡管理 " …
        QString window;  // the window it opens
    };
    // In the order of the menu bar.
    static const QList<Entry>& entries();

    // The click of an entry by its name; an unknown name does nothing.
    void click(const QString& name);

private:
    CommandHost& host_;
    MainTimers& timers_;
    Toolbar& toolbar_;
};

} // namespace mainwin
