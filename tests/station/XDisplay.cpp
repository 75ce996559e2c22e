#include "XDisplay.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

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
                         QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server_.waitForStarted(kWait)) return false;
    while (!server_.canReadLine())
        if (!server_.waitForReadyRead(kWait)) return false;
    name_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine()).trimmed();
    return true;
}

bool VirtualDisplay::startWindowManager()
{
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

VirtualDisplay::~VirtualDisplay()
{
    windowManager_.terminate();
    windowManager_.waitForFinished(5000);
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
