/*
 * Takes over as box presenter on construction and puts the previous one back on destruction.
 * present() tries its cases in order: a still-away message if those are answered apart, a notice,
 * a box with nothing queued, then one that takes the oldest queued answer. verify() reports what
 * is left over: unexpected boxes and unused answers.
 */
#include "ScriptedBoxes.h"

#include <utility>

ScriptedBoxes::ScriptedBoxes() : previous_(box::setPresenter(this)) {}

ScriptedBoxes::~ScriptedBoxes()
{
    box::setPresenter(previous_);
}

ScriptedBoxes& ScriptedBoxes::answer(int button)
{
    queue_.enqueue({false, button, {}});
    return *this;
}

ScriptedBoxes& ScriptedBoxes::answerText(const QString& text)
{
    queue_.enqueue({true, 0, text});
    return *this;
}

namespace {

// The words of a lost connection in a command's own box: the cashier is the
// one to try again, a moment later.
bool saysStillAway(const box::Request& request)
{
    return request.kind == box::Request::Plain
        && request.text.contains(QStringLiteral("与数据库服务器的连接断开了。请稍后再试一次"));
}

} // namespace

box::Reply ScriptedBoxes::present(const box::Request& request)
{
    box::Reply reply;
    // Ahead of shown_ and the queue, so such a box uses up no scripted answer and may come any
    // number of times without failing verify().
    if (answerStillAway_ && saysStillAway(request)) {
        ++stillAwayAnswered_;
        reply.answer = box::vbOK;
        return reply;
    }
    shown_ << request;
    if (onShown_) onShown_(request);
    // A notice asks nothing: no answer is taken for it. It is closed at
    // once, as read.
    if (request.kind == box::Request::Notice) {
        reply.answer = box::vbOK;
        if (holdNotices_)
            held_ << request.closed;
        else if (request.closed)
            request.closed();
        return reply;
    }
    if (queue_.isEmpty()) {
        unexpected_ << request.text;
        if (request.kind == box::Request::Plain) reply.answer = request.answerWithoutButton();
        else if (request.kind == box::Request::Skinned) reply.answer = box::vbOK;
        return reply;
    }
    const Scripted s = queue_.dequeue();
    if (request.kind == box::Request::Input) {
        // A button queued for an input box, such as Cancel, gives that button with empty text.
        reply.text = s.isText ? s.text : QString();
        reply.answer = s.isText ? box::vbOK : s.button;
    } else {
        reply.answer = s.button;
    }
    return reply;
}

void ScriptedBoxes::closeNotices()
{
    // Emptied before the calls, so a notice that one of them brings up is held for the next
    // closeNotices() and the list being walked does not change.
    const QList<std::function<void()>> closing = std::exchange(held_, {});
    for (const auto& closed : closing)
        if (closed) closed();
}

QStringList ScriptedBoxes::texts() const
{
    QStringList out;
    for (const auto& r : shown_) out << r.text;
    return out;
}

void ScriptedBoxes::clear()
{
    // Held notices, withdrawn topics and the still-away count are kept.
    queue_.clear();
    shown_.clear();
    unexpected_.clear();
}

bool ScriptedBoxes::verify(QString* why) const
{
    QStringList problems;
    for (const QString& t : unexpected_) problems << QStringLiteral("unexpected box: ") + t;
    if (!queue_.isEmpty()) problems << QStringLiteral("%1 scripted answer(s) not used").arg(queue_.size());
    if (why) *why = problems.join(u"; ");
    return problems.isEmpty();
}
