#pragma once

#include "LoadedWait.h"

#include <QProcess>
#include <QString>
#include <QTest>

// The text of a PDF file as poppler's pdftotext reads it (layout kept), or ""
// when it cannot be read. Tests of printed reports compare against this.
inline QString pdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
                                          QStringLiteral("-")});
    if (!p.waitForFinished(kLoadedWaitMs) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}
