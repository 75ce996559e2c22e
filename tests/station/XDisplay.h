#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <QTemporaryDir>

#include <functional>
#include <memory>

// The window managers a venue's computer runs the station under: each
// stacks, frames and hands the keyboard in its own way.
enum class WindowManager { Openbox, Xfwm4 };
inline const char* nameOf(WindowManager wm) { return wm == WindowManager::Openbox ? "openbox" : "xfwm4"; }

// A display of the test's own (Xvfb) and a cashier's hands on it: the
// station's windows found by their title and keys typed into the one that
// has the focus (xdotool).
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    // The display this program was started on by another (its $DISPLAY):
    // the hands below work on it; it is not ended with this object.
    explicit VirtualDisplay(const QString& running) : name_(running) {}
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Where Xvfb or xdotool is, empty when it is not installed.
    static QString tool(const char* name);

    // False when Xvfb did not start.
    bool start();
    // ":N", once started.
    const QString& name() const { return name_; }
    // The programs `wm` needs, by the names of their commands.
    static QStringList programsOf(WindowManager wm);
    // A window manager on it, as a venue's computer has, once it manages the
    // display's windows; false where it is not installed or did not come to
    // that. xfwm4 reads its settings through a D-Bus session of its own,
    // with a home of its own: a person's settings play no part.
    bool startWindowManager(WindowManager wm = WindowManager::Openbox);

    // The id of a shown window whose title matches `title` (other than
    // `other`, when given), once one is; 0 when none came within `waitMs`.
    unsigned long window(const QString& title, unsigned long other = 0, int waitMs = 60000) const;
    // The titles of the windows shown, for a test that did not find its own.
    QStringList titles() const;
    // The window that has the keyboard's focus, 0 when none does.
    unsigned long focused() const;
    // The whole screen as a PNG at `path` (ImageMagick's import), for a test
    // that did not see what it waited for; false when it could not be taken.
    bool screenshot(const QString& path) const;
    // The title of `window`; empty when it is gone.
    QString title(unsigned long window) const;
    // The keyboard's focus to `window`, as the cashier's click on it gives
    // it: a window shown is not yet one that takes keys on a busy computer.
    bool focus(unsigned long window) const;
    // `window` moved to `to` on the screen, as the cashier drags it there.
    bool moveWindow(unsigned long window, QPoint to) const;
    // Keys to the window that has the focus, as the cashier types them.
    bool keys(const QStringList& names) const;
    // Text typed into the window that has the focus.
    bool type(const QString& text) const;
    // Keys, or text, into `window` once it has the focus, as the cashier
    // types into the window once it is there: on a busy computer a window
    // is shown a moment before it takes the keyboard, and keys typed in
    // between go to no window. False when it did not take it within a minute.
    bool keysInto(unsigned long window, const QStringList& names) const;
    bool typeInto(unsigned long window, const QString& text) const;

private:
    QProcessEnvironment environment() const;

    bool startXfwm4();

    QProcess server_;
    QProcess bus_;
    QProcess windowManager_;
    std::unique_ptr<QTemporaryDir> home_;
    QString name_;
};

// Whether `done` came true within `ms` by the clock, the events running
// between asks. QTRY_VERIFY counts its 50 ms steps instead: a step that asks
// the display, itself a process and far longer on a loaded machine, made a
// minute's wait last twenty.
bool within(int ms, const std::function<bool()>& done);
