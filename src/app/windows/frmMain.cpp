/*
 * Shows the current cashier's code in the window title and runs the shift handover as a modal
 * dialog.
 */
#include "app/windows/frmMain.h"

#include "app/windows/frmOver.h"
#include "core/LoginState.h"

#include <QMenuBar>

frmMain::frmMain(QWidget* parent) : QMainWindow(parent)
{
    resize(1024, 700);
    mnuPayerApply = menuBar()->addAction(QStringLiteral("◆交接班 "));
    connect(mnuPayerApply, &QAction::triggered, this, &frmMain::mnuPayerApply_Click);
    RefreshCaption();
}

void frmMain::RefreshCaption()
{
    setWindowTitle(QStringLiteral("沐澜---收银系统           操作员：") + CurUserCode);
}

void frmMain::mnuPayerApply_Click()
{
    {
        frmOver over(this);
        over.exec();
    }
    // Built again because the handover may have replaced CurUserCode; after a mere unlock the text
    // stays the same.
    RefreshCaption();
}
