#include "app/windows/Startup.h"

#include "app/AppIdentity.h"
#include "app/UpdateDataBase.h"
#include "app/windows/frmLogin.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "commitoutcome/KeyPurge.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QMainWindow>

frmLogin* LoginForm = nullptr;
QMainWindow* MainForm = nullptr;

namespace {
MainWindowFactory& factory()
{
    static MainWindowFactory f;
    return f;
}
} // namespace

void SetMainWindowFactory(MainWindowFactory f)
{
    factory() = std::move(f);
}

bool Main(const QString& commandLine)
{
    EndMain();
    LoginForm = new frmLogin(commandLine);
    LoginForm->exec();
    if (!LoginForm->LogOK) return false;

    PCName = ReadComputerName();
    if (!UpdateDataBase()) return false;

    // The main window's load may end the program (no accounting department).
    MainForm = factory() ? factory()() : nullptr;
    if (!MainForm) return false;
    try {
        LoadSystemSet();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取系统设置时出错,"), CashierReason(e)), box::vbCritical);
        return false;
    }
    MainForm->show();
    // What an earlier run left not known is settled now that the server answers.
    CommitSettler::cashierIn();
    KeyPurge::cashierIn(db::AdoConn().info());
    return true;
}

void EndMain()
{
    delete MainForm;
    MainForm = nullptr;
    // The run ends: a connection known lost is not opened again for the
    // logout (a login may wait for seconds).
    if (LoginForm && db::hasAdoConn()) db::AdoConn().stopReopening();
    if (LoginForm) LoginForm->Form_Unload();
    delete LoginForm;
    LoginForm = nullptr;
}
