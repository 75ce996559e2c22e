#include "mobilepay/ReplyReader.h"

#include <QDate>
#include <QTime>
#include <QVector>

namespace mobilepay {

namespace {

// The index of the brace closing the one opened at each position, -1 where
// none closes it (or the position holds no "{"). Levels count every brace,
// quoted or not. One pass, so a reply full of unclosed braces costs no more
// than one read of it.
QVector<qsizetype> closingBraces(const QString& s)
{
    QVector<qsizetype> match(s.size(), -1);
    QVector<qsizetype> open;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'{') {
            open.push_back(i);
        } else if (s[i] == u'}' && !open.isEmpty()) {
            match[open.takeLast()] = i;
        }
    }
    return match;
}

QString trimSpaces(const QString& t)
{
    qsizetype b = 0;
    qsizetype e = t.size();
    while (b < e && t[b] == u' ') ++b;
    while (e > b && t[e - 1] == u' ') --e;
    return t.mid(b, e - b);
}

// One key looked up at the outer level of `text`, without the final clean-up.
QString lookUp(const QString& text, const QString& key)
{
    QString s = trimSpaces(text);
    s.remove(QStringLiteral("\r\n"));
    s.remove(u'\r');
    s.remove(u'\n');
    s.remove(u'\t');
    if (s.isEmpty() || key.isEmpty()) return {};
    if (s.startsWith(u'{') && s.endsWith(u'}')) s = s.mid(1, s.size() - 2);

    const QString k = u'"' + key + u'"';
    const QVector<qsizetype> close = closingBraces(s);
    qsizetype i = 0;
    while (i < s.size()) {
        if (QStringView(s).mid(i, k.size()).compare(k, Qt::CaseInsensitive) == 0) {
            qsizetype j = i + k.size();
            while (j < s.size() && (s[j] == u':' || s[j] == u' ')) ++j;
            if (j < s.size() && s[j] == u'{') {
                // An object whose closing brace is missing is no match here.
                if (close[j] >= 0) return s.mid(j + 1, close[j] - j - 1);
            } else {
                const qsizetype comma = s.indexOf(u',', j);
                QString v = s.mid(j, comma < 0 ? -1 : comma - j);
                v.remove(u'"');
                return v;
            }
        }
        if (s[i] == u'{' && close[i] >= 0) {
            i = close[i] + 1;  // members of a nested object need the path
            continue;
        }
        ++i;
    }
    return {};
}

} // namespace

QString JsonValue(const QString& answer, const QString& keyPath)
{
    QString v;
    if (keyPath.contains(u',')) {
        v = answer;
        for (const QString& piece : keyPath.split(u',', Qt::SkipEmptyParts)) v = lookUp(v, piece);
    } else {
        v = lookUp(answer, keyPath);
    }
    // Trimmed before the null test, so that "null " at the end of an
    // object is null too.
    v = trimSpaces(v);
    if (v.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) return {};
    return v;
}

QString JsonDateText(const QString& dateText)
{
    if (dateText.isEmpty()) return {};
    const QString t = dateText.left(10) + u' ' + dateText.mid(11, 8);
    if (t.size() != 19 || t[4] != u'-' || t[7] != u'-' || t[13] != u':' || t[16] != u':') return {};
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (t[i] < u'0' || t[i] > u'9') return {};
    const QDate d(t.left(4).toInt(), t.mid(5, 2).toInt(), t.mid(8, 2).toInt());
    const QTime tm(t.mid(11, 2).toInt(), t.mid(14, 2).toInt(), t.mid(17, 2).toInt());
    if (!d.isValid() || !tm.isValid() || d.year() < 100) return {};
    return t;
}

} // namespace mobilepay
