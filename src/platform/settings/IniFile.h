#pragma once

#include <QString>

namespace settings {

// A per-workstation options file in the layout of an initialisation file:
// "[section]" lines, then "key=value" lines. Written and read as UTF-8, so
// Chinese section and key names stand in it as they are (QSettings would
// escape them). Names compare without regard to letter case; a missing file,
// section or key reads as the caller's default; writing a key creates the
// file, the section and the key as needed and keeps every other line.
class IniFile {
public:
    explicit IniFile(QString path) : path_(std::move(path)) {}

    // The file beside the program: "sys.ini" in the program's folder.
    static IniFile beside(const QString& fileName = QStringLiteral("sys.ini"));

    const QString& path() const { return path_; }
    QString read(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // False (nothing written) when the file cannot be written.
    bool write(const QString& section, const QString& key, const QString& value) const;

private:
    QString path_;
};

} // namespace settings
