#include "platform/dialogs/MessageBoxes.h"

#include <QtGlobal>

namespace box {

QString MessageBoxAnswer;

namespace {
Presenter* g_presenter = nullptr;
QString g_title = QStringLiteral("收银系统");

Reply ask(const Request& r)
{
    if (!g_presenter)
        qFatal("A box was to be shown with no presenter installed: %s", qPrintable(r.text));
    return g_presenter->present(r);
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

void Notify(const QString& prompt, int style, const QString& title, const QString& topic)
{
    Request r;
    r.kind = Request::Notice;
    r.text = prompt;
    r.style = style;
    r.title = title.isEmpty() ? g_title : title;
    r.topic = topic;
    ask(r);
}

void withdrawNotices(const QString& topic)
{
    if (g_presenter && !topic.isEmpty()) g_presenter->withdraw(topic);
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
    if (reply.answer >= vbOK && reply.answer <= vbNo)
        MessageBoxAnswer = QString::number(reply.answer);
}

QString withReason(const QString& what, const QString& reason)
{
    return what + QStringLiteral("原因：") + reason;
}

} // namespace box
