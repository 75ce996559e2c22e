#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Every message, question and input box of the program goes through here.
// The running program installs the presenter that shows real windows; a test
// installs one that records each box and answers from a script, so no modal
// box can hang it. Logic modules ask the cashier through these functions and
// never open a window themselves.
namespace box {

// Button sets, icons and default buttons of the plain message box, combined
// with "|" as the older run time does.
enum Style : int {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
    vbDefaultButton1 = 0, vbDefaultButton2 = 256, vbDefaultButton3 = 512,
};
// Answers; the skinned box's answer codes are the same numbers as text.
enum Answer : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

struct Request {
    enum Kind { Plain, Input, Skinned, Notice };
    Kind kind = Plain;
    QString title;
    QString text;
    int style = vbOKOnly;      // Plain, Notice: button set | icon | default button
    QString buttonSet;         // Skinned: "vbOKOnly", "vbYesNo", …
    QString icon;              // Skinned: "vbExclamation", …
    bool rightToLeft = false;  // Skinned
    QString defaultText;       // Input
    QString topic;             // Notice: what it is about, for withdrawNotices
    // Notice: run once the cashier has closed it (never when it is
    // withdrawn, or goes with the program).
    std::function<void()> closed;

    int buttonSetOf() const { return style & 7; }
    int iconOf() const { return style & 0x70; }
    int defaultButton() const { return (style & 0x300) >> 8; } // 0, 1 or 2
    // The answers a plain box's buttons give, in order.
    QList<int> answers() const;
    // The answer of a plain or skinned box closed by none of its buttons
    // (the window it belongs to ended under it, the window manager closed
    // it): the choice that does nothing, 否, 取消 or 中止, and 确定 where that
    // is the only one; never the answer of an earlier box.
    int answerWithoutButton() const;
};

struct Reply {
    int answer = 0;    // vbOK … vbNo; 0 when a skinned box closed without an answer
    QString text;      // Input: the typed text, "" when cancelled
};

class Presenter {
public:
    virtual ~Presenter() = default;
    virtual Reply present(const Request& request) = 0;
    // Closes the notices about `topic` still shown.
    virtual void withdraw(const QString& topic) { Q_UNUSED(topic); }
};

// Installs the presenter (not owned); returns the previous one.
Presenter* setPresenter(Presenter* presenter);
Presenter* presenter();

// The application's title, shown where a caption is "".
QString applicationTitle();
void setApplicationTitle(const QString& title);

// The plain message box: returns the answer of the button pressed.
int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = {});
// A box that tells and asks nothing. It is shown without taking the
// keyboard and returns at once: work that runs by itself (a timer) says
// what did not happen, while the keys the cashier is typing go on to the
// window they were meant for. (A box that took the focus would take them,
// and an Enter meant for the key box would close it unread, with the
// cashier's command never given.) It stays until the cashier closes it.
// A notice about a `topic` (an outage) goes again with withdrawNotices(topic)
// once what it tells is over. The cashier closes it with a click on its
// 确定 or with its own key, one no window uses (the presenter shows which
// on the button), which closes the one in front while any is up. While a
// box waits for the cashier's answer a notice is held and shown once it is
// answered: it never covers a box being read (a commit's outcome not known,
// a question). `closed`, when given, runs once the cashier has closed it:
// what must follow its reading (a question about it) waits for it.
void Notify(const QString& prompt, int style = vbOKOnly, const QString& title = {}, const QString& topic = {},
            std::function<void()> closed = {});
void withdrawNotices(const QString& topic);
// The input box: the typed text, or "" when cancelled.
QString InputBox(const QString& prompt, const QString& title = {}, const QString& defaultText = {});

// The system's own skinned box. Blocks until the cashier releases a button;
// the answer code ("1" … "7") is then in MessageBoxAnswer; a box closed any
// other way leaves there the code of answerWithoutButton().
void ShowMessageBox(const QString& message, const QString& buttonSet, const QString& caption,
                    const QString& icon, bool rightToLeft = false);
extern QString MessageBoxAnswer;

// The "…原因：reason" text of a failed operation. The reason is in the
// station's words, never the engine's own text (see CashierReason).
QString withReason(const QString& what, const QString& reason);

} // namespace box
