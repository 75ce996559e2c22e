#pragma once

// The test row under way run again as the test's own program on an X display
// of its own (Xvfb, started at the first row that needs it), for what the
// offscreen platform has not (the primary selection, a click that gives a
// window the keyboard through the X server). Fails the test where that run
// fails or does not pass the row; does nothing where Xvfb is not installed.
// The run there knows it is there (onOwnDisplay): a display the test did not
// start is a person's, whose mouse it leaves alone.
#include "XDisplay.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <memory>

inline const char* const OwnDisplayVariable = "CASHIER_TEST_OWN_DISPLAY";

inline bool onOwnDisplay() { return qEnvironmentVariableIsSet(OwnDisplayVariable); }

inline void againOnOwnDisplay(std::unique_ptr<VirtualDisplay>& display, const char* testClass)
{
    if (VirtualDisplay::tool("Xvfb").isEmpty()) return;
    if (!display) {
        display = std::make_unique<VirtualDisplay>();
        if (!display->start()) {
            display.reset();
            QFAIL("Xvfb did not start");
        }
    }
    QProcess onX;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display->name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(OwnDisplayVariable), QStringLiteral("1"));
    onX.setProcessEnvironment(env);
    onX.setProcessChannelMode(QProcess::MergedChannels);
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    onX.start(QCoreApplication::applicationFilePath(), {function + u':' + QString::fromUtf8(QTest::currentDataTag())});
    QVERIFY2(onX.waitForFinished(300000), "the test on the display of its own did not end");
    const QByteArray out = onX.readAll();
    QVERIFY2(onX.exitStatus() == QProcess::NormalExit && onX.exitCode() == 0, out.constData());
    QVERIFY2(out.contains(QStringLiteral("PASS   : %1::%2(").arg(QLatin1StringView(testClass), function).toUtf8()),
             out.constData());
}
