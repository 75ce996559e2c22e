#include "XDisplay.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
const int kWait = 60000;
}

QString VirtualDisplay::tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

bool VirtualDisplay::start()
{
    const QString xvfb = tool("Xvfb");
    if (xvfb.isEmpty()) return false;
    // Xvfb picks a free display and names it on the descriptor given.
    // Without -noreset it resets each time its last client leaves (every
    // xdotool search does), and a station connecting meanwhile is refused.
    // Ended with the test, however it ends: a test stopped by its time
    // limit runs no destructor, and a display left behind outlives every
    // later run on this computer.
    server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server_.waitForStarted(kWait)) return false;
    while (!server_.canReadLine())
        if (!server_.waitForReadyRead(kWait)) return false;
    name_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine()).trimmed();
    return true;
}

QStringList VirtualDisplay::programsOf(WindowManager wm)
{
    if (wm == WindowManager::Xfwm4) return {QStringLiteral("xfwm4"), QStringLiteral("dbus-daemon")};
    return {QStringLiteral("openbox")};
}

bool VirtualDisplay::startWindowManager(WindowManager wm)
{
    if (wm == WindowManager::Xfwm4) return startXfwm4();
    const QString openbox = tool("openbox");
    if (openbox.isEmpty() || name_.isEmpty()) return false;
    // It runs the start-up command once it manages the windows already
    // there: from then on it takes every new one.
    windowManager_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    windowManager_.setProcessEnvironment(environment());
    windowManager_.setProcessChannelMode(QProcess::MergedChannels);
    windowManager_.start(openbox, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                   QStringLiteral("echo window-manager-ready")});
    if (!windowManager_.waitForStarted(kWait)) return false;
    QByteArray said;
    while (!said.contains("window-manager-ready")) {
        if (!windowManager_.waitForReadyRead(kWait)) return false;
        said += windowManager_.readAll();
    }
    return true;
}

namespace {

// The name of the window manager that manages the display's windows, as it
// tells on the root window; empty while none does.
QString managedBy(const QString& display)
{
    Display* d = XOpenDisplay(display.toLatin1().constData());
    if (!d) return {};
    QString name;
    const auto windowIn = [&](Window w, const char* property) -> Window {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window found = 0;
        if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data)
                == Success
            && data && count == 1)
            found = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
        return found;
    };
    // The window it names on the root names itself too: one left by a
    // window manager that has gone does not.
    const Window check = windowIn(DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK");
    if (check && windowIn(check, "_NET_SUPPORTING_WM_CHECK") == check) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, check, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                               XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data)
                == Success
            && data)
            name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
        if (data) XFree(data);
    }
    XCloseDisplay(d);
    return name;
}

} // namespace

bool VirtualDisplay::startXfwm4()
{
    const QString xfwm4 = tool("xfwm4"), bus = tool("dbus-daemon");
    if (xfwm4.isEmpty() || bus.isEmpty() || name_.isEmpty()) return false;
    home_ = std::make_unique<QTemporaryDir>();
    if (!home_->isValid()) return false;
    QProcessEnvironment env = environment();
    for (const char* dir : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(QString::fromLatin1(dir), home_->filePath(QString::fromLatin1(dir).toLower()));
    // No accessibility bus: nothing here reads it.
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    // The bus starts xfwm4's settings service as xfwm4 asks for it; the
    // service ends with the bus.
    bus_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    bus_.setProcessEnvironment(env);
    bus_.start(bus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(kWait)) return false;
    while (!bus_.canReadLine())
        if (!bus_.waitForReadyRead(kWait)) return false;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(bus_.readLine()).trimmed());
    windowManager_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    windowManager_.setProcessEnvironment(env);
    windowManager_.setProcessChannelMode(QProcess::MergedChannels);
    windowManager_.start(xfwm4, {QStringLiteral("--compositor=off"), QStringLiteral("--sm-client-disable")});
    if (!windowManager_.waitForStarted(kWait)) return false;
    // It has no word of its own for "ready": it names itself on the root
    // window once it has taken the display's windows over.
    return within(kWait, [&] {
        return windowManager_.state() == QProcess::Running && managedBy(name_) == QStringLiteral("Xfwm4");
    });
}

VirtualDisplay::~VirtualDisplay()
{
    windowManager_.terminate();
    windowManager_.waitForFinished(5000);
    bus_.terminate();
    bus_.waitForFinished(5000);
    server_.terminate();
    server_.waitForFinished(5000);
}

QProcessEnvironment VirtualDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    return env;
}

unsigned long VirtualDisplay::window(const QString& title, unsigned long other, int waitMs) const
{
    // Asked again until it is there: a search walks every window on the
    // display and ends with an X error when one goes away meanwhile.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < waitMs) {
        QProcess search;
        search.setProcessEnvironment(environment());
        search.start(tool("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
        if (search.waitForFinished(kWait)) {
            const QStringList ids = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n');
            for (const QString& found : ids)
                if (const unsigned long id = found.toULong(); id && id != other) return id;
        }
        if (waited.elapsed() + 200 >= waitMs) break;
        QTest::qWait(200);
    }
    return 0;
}

bool VirtualDisplay::keys(const QStringList& names) const
{
    QProcess key;
    key.setProcessEnvironment(environment());
    key.start(tool("xdotool"),
              QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + names);
    return key.waitForFinished(kWait) && key.exitCode() == 0;
}

bool VirtualDisplay::moveWindow(unsigned long window, QPoint to) const
{
    QProcess move;
    move.setProcessEnvironment(environment());
    move.start(tool("xdotool"), {QStringLiteral("windowmove"), QString::number(window), QString::number(to.x()),
                                 QString::number(to.y())});
    return move.waitForFinished(kWait) && move.exitCode() == 0;
}

bool VirtualDisplay::type(const QString& text) const
{
    QProcess key;
    key.setProcessEnvironment(environment());
    key.start(tool("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"), text});
    return key.waitForFinished(kWait) && key.exitCode() == 0;
}

bool VirtualDisplay::keysInto(unsigned long window, const QStringList& names) const
{
    return within(kWait, [&] { return focused() == window; }) && keys(names);
}

bool VirtualDisplay::typeInto(unsigned long window, const QString& text) const
{
    return within(kWait, [&] { return focused() == window; }) && type(text);
}

QStringList VirtualDisplay::titles() const
{
    QProcess search;
    search.setProcessEnvironment(environment());
    search.start(tool("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QStringLiteral("."), QStringLiteral("getwindowname"), QStringLiteral("%@")});
    if (!search.waitForFinished(kWait)) return {};
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QString VirtualDisplay::title(unsigned long window) const
{
    QProcess name;
    name.setProcessEnvironment(environment());
    name.start(tool("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});
    if (!name.waitForFinished(kWait) || name.exitCode() != 0) return {};
    return QString::fromUtf8(name.readAllStandardOutput()).trimmed();
}

unsigned long VirtualDisplay::focused() const
{
    QProcess focus;
    focus.setProcessEnvironment(environment());
    focus.start(tool("xdotool"), {QStringLiteral("getwindowfocus")});
    if (!focus.waitForFinished(kWait) || focus.exitCode() != 0) return 0;
    return QString::fromLatin1(focus.readAllStandardOutput()).trimmed().toULong();
}

bool VirtualDisplay::screenshot(const QString& path) const
{
    const QString import = tool("import");
    if (import.isEmpty()) return false;
    QProcess shot;
    shot.setProcessEnvironment(environment());
    shot.start(import, {QStringLiteral("-window"), QStringLiteral("root"), path});
    return shot.waitForFinished(kWait) && shot.exitCode() == 0;
}

bool VirtualDisplay::focus(unsigned long window) const
{
    QProcess focus;
    focus.setProcessEnvironment(environment());
    focus.start(tool("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    return focus.waitForFinished(kWait) && focus.exitCode() == 0;
}

bool within(int ms, const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (done()) return true;
        if (waited.elapsed() >= ms) return false;
        QTest::qWait(100);
    }
}
