/*
 * Looks up and changes single entries of a sectioned text file. Nothing is cached: read and write
 * both load the file through readLines and walk it line by line, with sectionOf following the
 * headers and isKeyLine matching the entries. A write changes that list of lines and then saves
 * the whole list.
 */
#include "platform/settings/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace settings {

namespace {

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // Text ending in a line break splits into one extra empty entry; dropping it keeps the file
    // from growing by a blank line with each write.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The section named by a "[name]" line, or a null text for any other line.
QString sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(u'[') && t.endsWith(u']')) return t.mid(1, t.size() - 2).trimmed();
    return QString();
}

// Fills value only on a match. The first "=" divides the line, so "a=b=c" gives key a and value
// b=c; a line starting with ";" is a comment.
bool isKeyLine(const QString& line, const QString& key, QString* value)
{
    const QString t = line.trimmed();
    if (t.startsWith(u';')) return false;
    const int eq = t.indexOf(u'=');
    if (eq < 0 || t.left(eq).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) != 0) return false;
    if (value) *value = t.mid(eq + 1).trimmed();
    return true;
}

} // namespace

IniFile IniFile::beside(const QString& fileName)
{
    return IniFile(QDir(QCoreApplication::applicationDirPath()).filePath(fileName));
}

QString IniFile::read(const QString& section, const QString& key, const QString& defaultValue) const
{
    bool inSection = false;
    for (const QString& line : readLines(path_)) {
        const QString s = sectionOf(line);
        if (!s.isNull()) {
            inSection = s.compare(section.trimmed(), Qt::CaseInsensitive) == 0;
            continue;
        }
        QString value;
        if (inSection && isKeyLine(line, key, &value)) return value;
    }
    return defaultValue;
}

bool IniFile::write(const QString& section, const QString& key, const QString& value) const
{
    QStringList lines = readLines(path_);
    const QString entry = key.trimmed() + u'=' + value;
    int sectionAt = -1;
    // Follows the last non-blank line of the section, so a new key lands above the blank lines
    // that part it from the next one: for "[a]", "x=1", "", "[b]" it ends at 2.
    int insertAt = -1;
    bool done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        const QString s = sectionOf(lines[i]);
        if (!s.isNull()) {
            if (sectionAt >= 0) break; // the next section: the key was not there
            if (s.compare(section.trimmed(), Qt::CaseInsensitive) == 0) sectionAt = i, insertAt = i + 1;
            continue;
        }
        if (sectionAt < 0) continue;
        if (isKeyLine(lines[i], key, nullptr)) {
            lines[i] = entry;
            done = true;
        } else if (!lines[i].trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (!done) {
        if (sectionAt < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
            lines << u'[' + section.trimmed() + u']' << entry;
        } else {
            lines.insert(insertAt, entry);
        }
    }
    // Written whole or not at all: a crash never leaves half a file.
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    // commit also fails when the write before it failed, so that result needs no check of its own.
    return f.commit();
}

} // namespace settings
