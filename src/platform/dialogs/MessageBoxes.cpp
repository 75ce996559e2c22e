#include "platform/dialogs/MessageBoxes.h"

#include <QHash>
#include <QtGlobal>

namespace box {

QString MessageBoxAnswer;

namespace {
Presenter* g_presenter = nullptr;
QString g_title = QStringLiteral("收银系统");

// Boxes waiting for an answer, and the notices held until none is: a
// timer's notice (an outage met by a card reader's poll) that came while the
// cashier read a box would cover it, and that box may be the one telling
// whether money went through.
int g_boxesUp = 0;
QList<Request> g_held;

Reply present(const Request& r)
{
    if (!g_presenter)
        qFatal("A box was to be shown with no presenter installed: %s", qPrintable(r.text));
    return g_presenter->present(r);
}

Reply ask(const Request& r)
{
    struct Up {
        Up() { ++g_boxesUp; }
        ~Up() { --g_boxesUp; }
    };
    Reply reply;
    {
        const Up up;
        reply = present(r);
    }
    // The last box answered: the held notices, in their order.
    if (g_boxesUp == 0)
        while (!g_held.isEmpty()) present(g_held.takeFirst());
    return reply;
}
} // namespace

QList<int> Request::answers() const
{
    switch (buttonSetOf()) {
    case vbOKCancel: return {vbOK, vbCancel};
    case vbAbortRetryIgnore: return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel: return {vbYes, vbNo, vbCancel};
    case vbYesNo: return {vbYes, vbNo};
    case vbRetryCancel: return {vbRetry, vbCancel};
    default: return {vbOK};
    }
}

int Request::answerWithoutButton() const
{
    int set = buttonSetOf();
    if (kind == Skinned) {
        // The skinned box's sets by name, as it lays them out; one it does
        // not know shows 确认 and 取消.
        static const QHash<QString, int> named{
            {QStringLiteral("vbOKOnly"), vbOKOnly},       {QStringLiteral("vbOKCancel"), vbOKCancel},
            {QStringLiteral("vbYesNo"), vbYesNo},         {QStringLiteral("vbYesNoCancel"), vbYesNoCancel},
            {QStringLiteral("vbRetryCancel"), vbRetryCancel}, {QStringLiteral("vbAbortRetryIgnore"), vbAbortRetryIgnore},
        };
        set = named.value(buttonSet, vbOKCancel);
    }
    switch (set) {
    case vbAbortRetryIgnore: return vbAbort;
    case vbYesNo: return vbNo;
    case vbOKCancel:
    case vbYesNoCancel:
    case vbRetryCancel: return vbCancel;
    default: return vbOK;
    }
}

Presenter* setPresenter(Presenter* p)
{
    Presenter* old = g_presenter;
    g_presenter = p;
    return old;
}

Presenter* presenter() { return g_presenter; }

QString applicationTitle() { return g_title; }
void setApplicationTitle(const QString& title) { g_title = title; }

int MsgBox(const QString& prompt, int style, const QString& title)
{
    Request r;
    r.kind = Request::Plain;
    r.text = prompt;
    r.style = style;
    r.title = title.isEmpty() ? g_title : title;
    return ask(r).answer;
}

void Notify(const QString& prompt, int style, const QString& title, const QString& topic, std::function<void()> closed)
{
    Request r;
    r.kind = Request::Notice;
    r.text = prompt;
    r.style = style;
    r.title = title.isEmpty() ? g_title : title;
    r.topic = topic;
    r.closed = std::move(closed);
    if (g_boxesUp > 0) {
        g_held << r;
        return;
    }
    present(r);
}

void withdrawNotices(const QString& topic)
{
    if (topic.isEmpty()) return;
    g_held.removeIf([&](const Request& r) { return r.topic == topic; });
    if (g_presenter) g_presenter->withdraw(topic);
}

QString InputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    Request r;
    r.kind = Request::Input;
    r.text = prompt;
    r.title = title.isEmpty() ? g_title : title;
    r.defaultText = defaultText;
    return ask(r).text;
}

void ShowMessageBox(const QString& message, const QString& buttonSet, const QString& caption,
                    const QString& icon, bool rightToLeft)
{
    Request r;
    r.kind = Request::Skinned;
    r.text = message;
    r.buttonSet = buttonSet;
    r.title = caption.isEmpty() ? g_title : caption;
    r.icon = icon;
    r.rightToLeft = rightToLeft;
    const Reply reply = ask(r);
    MessageBoxAnswer = QString::number(reply.answer >= vbOK && reply.answer <= vbNo ? reply.answer : r.answerWithoutButton());
}

QString withReason(const QString& what, const QString& reason)
{
    return what + QStringLiteral("原因：") + reason;
}

} // namespace box
