#pragma once

// The boxes a station program started by a test showed, read from its
// output: with this logging rule in its environment it writes each box it
// shows as a line "cashier.box: KIND<TAB>title<TAB>text" (the text's line
// breaks as U+2424). A notice is a panel inside the window the cashier
// works in, not a window of its own, while one is shown.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

inline const QString kBoxLoggingRule = QStringLiteral("cashier.box.info=true");

struct ShownBox {
    bool notice = false;
    QString title;
    QString text;
    // "「title」text", for a message.
    QString said() const { return QStringLiteral("「%1」%2").arg(title, text); }
};

// Every box in `output`, in the order shown.
inline QList<ShownBox> boxesIn(const QString& output)
{
    static const QRegularExpression shown(QStringLiteral("^cashier\\.box: (\\w+)\\t([^\\t\\n]*)\\t([^\\n]*)$"),
                                          QRegularExpression::MultilineOption);
    QList<ShownBox> boxes;
    for (QRegularExpressionMatchIterator it = shown.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        boxes.append({m.captured(1) == u"notice", m.captured(2), m.captured(3).replace(QChar(0x2424), u'\n')});
    }
    return boxes;
}

// The last of `boxes` titled `title` that is a window of its own, as
// "「title」text"; when none is (a box drawing a caption of its own), the
// last of all; a note when none.
inline QString lastBox(const QList<ShownBox>& boxes, const QString& title)
{
    for (auto it = boxes.crbegin(); it != boxes.crend(); ++it)
        if (!it->notice && it->title == title) return it->said();
    return boxes.isEmpty() ? QStringLiteral("(no box in its output)") : boxes.last().said();
}

// Whether a box tells an outage: the connection to the server lost, or its
// login refused.
inline bool tellsOutage(const QString& text)
{
    return text.contains(QStringLiteral("与数据库服务器的连接断开了"))
        || text.contains(QStringLiteral("数据库服务器拒绝了本收银台的登录"));
}
