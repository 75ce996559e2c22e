#pragma once
// Drives the login window in tests as the station's start does: the
// handshake with the configuration server saved in the settings, then the
// cashier's code and password. The timers are driven by hand.
#include "app/windows/frmLogin.h"
#include "LoadedWait.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The timers stay "running" but never fire.
inline void holdTimers(frmLogin& w)
{
    w.TimerCheck->setInterval(24 * 3600 * 1000);
    w.TimerCom->setInterval(24 * 3600 * 1000);
}

// First activation: connects, sends the hello at the next tick once the
// socket is up. Returns after the hello went out.
inline void connectAndHello(frmLogin& w)
{
    holdTimers(w);
    w.Form_Activate();
    QVERIFY(w.TimerCheck->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(w.Winsock1->state(), QAbstractSocket::ConnectedState, kLoadedWaitMs);
    w.TimerCheck_Timer();
}

// The whole handshake up to the opened database, within `timeoutMs` (a
// configuration server that is a program of its own, or a server that asks
// for a password, takes longer than the stand-in).
inline void completeHandshake(frmLogin& w, int timeoutMs = 5000)
{
    connectAndHello(w);
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(!w.TimerCheck->isActive(), timeoutMs);
    QVERIFY2(w.cmdOK->isEnabled(), qPrintable(w.statusText()));
}

// The cashier's code and password typed and OK pressed, after the
// handshake: the login is made.
inline void logIn(frmLogin& w, const QString& code, const QString& password)
{
    w.Text1[0]->setText(code);
    w.Text1[1]->setText(password);
    w.cmdOK_Click();
    QVERIFY2(w.LogOK, qPrintable(w.statusText()));
}

// A station's start up to the cashier's login: the window through the saved
// configuration server, the login, the window unloaded.
inline void logInAtStart(const QString& code, const QString& password)
{
    frmLogin w;
    completeHandshake(w, 20000);
    if (QTest::currentTestFailed()) return;
    logIn(w, code, password);
    if (QTest::currentTestFailed()) return;
    w.Form_Unload();
}
