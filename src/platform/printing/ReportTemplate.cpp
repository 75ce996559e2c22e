/*
 * Fills HTML templates: loadTemplate reads one from the report folder, and render walks its text
 * from left to right, copying plain text and replacing marks. closingOf finds the end of a
 * section, whose body is rendered by a recursive call, once per row for a list. Scopes chain each
 * row to the ones around it and only point at the caller's data, so they must not outlive the
 * render call. An error throws ReportError, so no partly filled text is returned.
 */
#include "platform/printing/ReportTemplate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace report {

namespace {

QString folderOverride;

struct Scope {
    const Fields* row = nullptr;
    const Scope* outer = nullptr;
    const ReportData* data = nullptr;

    // Searches from the innermost row outwards and then the report's values, so a row's field
    // hides an outer one of the same name. An empty string counts as found and ends the search;
    // null means the name is nowhere.
    const QString* value(const QString& name) const
    {
        for (const Scope* s = this; s; s = s->outer) {
            if (s->row) {
                auto it = s->row->constFind(name);
                if (it != s->row->constEnd()) return &*it;
            }
        }
        auto it = data->values.constFind(name);
        return it == data->values.constEnd() ? nullptr : &*it;
    }
};

// Index just past the "{{/name}}" that closes a section opened before `from`,
// with the body's end in *bodyEnd; nested sections of the same name count.
qsizetype closingOf(const QString& t, const QString& name, qsizetype from, qsizetype* bodyEnd)
{
    // Marks are matched letter for letter here, so openers and closers of nested sections count
    // only when written without blanks inside.
    const QString open1 = QStringLiteral("{{#") + name + QStringLiteral("}}");
    const QString open2 = QStringLiteral("{{^") + name + QStringLiteral("}}");
    const QString close = QStringLiteral("{{/") + name + QStringLiteral("}}");
    int depth = 1;
    qsizetype pos = from;
    while (true) {
        const qsizetype c = t.indexOf(close, pos);
        if (c < 0) throw ReportError(QStringLiteral("报表模板的区段 %1 没有结束标记").arg(name));
        qsizetype o1 = t.indexOf(open1, pos);
        qsizetype o2 = t.indexOf(open2, pos);
        qsizetype o = -1;
        if (o1 >= 0 && o1 < c) o = o1;
        if (o2 >= 0 && o2 < c && (o < 0 || o2 < o)) o = o2;
        // An opener ahead of the next closer goes one level deeper. In "a{{#x}}b{{/x}}c{{/x}}"
        // depth rises to 2, the first closer brings it to 1, and the second ends the section.
        if (o >= 0) {
            ++depth;
            pos = o + open1.size();
            continue;
        }
        if (--depth == 0) {
            *bodyEnd = c;
            return c + close.size();
        }
        pos = c + close.size();
    }
}

QString renderIn(const QString& t, const Scope& scope)
{
    QString out;
    qsizetype pos = 0;
    while (pos < t.size()) {
        const qsizetype m = t.indexOf(QLatin1String("{{"), pos);
        if (m < 0) {
            out += QStringView(t).mid(pos);
            break;
        }
        out += QStringView(t).mid(pos, m - pos);
        const qsizetype e = t.indexOf(QLatin1String("}}"), m + 2);
        if (e < 0) throw ReportError(QStringLiteral("报表模板有未结束的标记"));
        const QString tag = t.mid(m + 2, e - m - 2).trimmed();
        pos = e + 2;
        if (tag.isEmpty()) continue;
        const QChar kind = tag.at(0);
        // A section's own closer is jumped over together with its body, so one met here has no
        // opener at this level.
        if (kind == u'/') throw ReportError(QStringLiteral("报表模板的结束标记 %1 没有对应的区段").arg(tag.mid(1)));
        if (kind != u'#' && kind != u'^') {
            if (const QString* v = scope.value(tag)) out += escape(*v);
            continue;
        }
        const QString name = tag.mid(1).trimmed();
        qsizetype bodyEnd = 0;
        const qsizetype next = closingOf(t, name, pos, &bodyEnd);
        const QString body = t.mid(pos, bodyEnd - pos);
        pos = next;

        // A list takes precedence over a value of the same name. Lists come from the report alone,
        // never from a row, so a list inside another list's section repeats in full for each outer
        // row.
        auto list = scope.data->lists.constFind(name);
        const bool isList = list != scope.data->lists.constEnd();
        const QString* v = isList ? nullptr : scope.value(name);
        // Only text without characters is empty; a value of "0" still prints its section.
        const bool empty = isList ? list->isEmpty() : (!v || v->isEmpty());
        if (kind == u'^') {
            if (empty) out += renderIn(body, scope);
        } else if (isList) {
            for (const Fields& row : *list) {
                Scope inner{&row, &scope, scope.data};
                out += renderIn(body, inner);
            }
        } else if (!empty) {
            out += renderIn(body, scope);
        }
    }
    return out;
}

} // namespace

QString escape(const QString& text)
{
    // Escaping comes first, or the added <br/> would be escaped too. "\r\n" is replaced before the
    // single characters, or it would give two breaks.
    QString s = text.toHtmlEscaped();
    s.replace(QLatin1String("\r\n"), QLatin1String("<br/>"));
    s.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    s.replace(QLatin1Char('\r'), QLatin1String("<br/>"));
    return s;
}

QString render(const QString& templateText, const ReportData& data)
{
    Scope top{nullptr, nullptr, &data};
    return renderIn(templateText, top);
}

QString reportFolder()
{
    // An empty override counts as none, so setReportFolder with an empty string brings the default
    // folder back.
    if (!folderOverride.isEmpty()) return folderOverride;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("report"));
}

void setReportFolder(const QString& folder)
{
    folderOverride = folder;
}

QString loadTemplate(const QString& fileName)
{
    const QString path = QDir(reportFolder()).filePath(fileName);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("报表模板 %1 无法打开：%2").arg(QDir::toNativeSeparators(path), f.errorString()));
    return QString::fromUtf8(f.readAll());
}

} // namespace report
