#pragma once

// Tests that make a namespace of their own (a private network to cut, a
// computer name of a till's own) skip where this machine cannot make one,
// saying why. Under CI (CI=true, as .ci/run sets it) the machine runs them as
// root and can: a skip there would pass with the test never run, so it
// fails, saying the same.
#include <QByteArray>
#include <QString>
#include <QTest>

inline bool runUnderCi()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return ci == "true" || ci == "1";
}

#define SKIP_WITHOUT_NAMESPACE(why)                                                                                    \
    do {                                                                                                               \
        const QString why_ = (why);                                                                                    \
        if (runUnderCi())                                                                                              \
            QFAIL(qPrintable(QStringLiteral("no namespace of its own under CI (CI=true): ") + why_));                 \
        QSKIP(qPrintable(why_));                                                                                       \
    } while (0)
