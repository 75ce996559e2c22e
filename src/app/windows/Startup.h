#pragma once

#include <QString>
#include <functional>

class QMainWindow;
class frmLogin;

// The program's start-up: the login window (modal), the schema upgrade, the
// main window's load, the start-up settings, and the main window shown.

// The login window, hidden after the login and kept for the whole run: it
// keeps the configuration server's connection alive, and unloading it
// records the logout.
extern frmLogin* LoginForm;
// The one main window.
extern QMainWindow* MainForm;

// Creates (and so loads) the main window; the later main window registers
// itself here (RegisterStationWindows). A factory that returns nullptr ends
// the program (its load refused to go on), as does having none.
using MainWindowFactory = std::function<QMainWindow*()>;
void SetMainWindowFactory(MainWindowFactory factory);

// Runs the start-up sequence with the program's command line (its arguments
// joined by blanks). False: the program ends now (no login, or the upgrade
// ended it); nothing after the failing step has run.
bool Main(const QString& commandLine);

// The end of the run: the main window goes, then the login window is
// unloaded, which closes the server connection and records the logout. A
// connection known lost is not opened again for it: the logout is kept and
// written at the next start (RecordLogoutAtExit).
void EndMain();
