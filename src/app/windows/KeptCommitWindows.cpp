/*
 * Gives the commit settler a role check for the supervisor's confirmation and a test that holds it
 * off during password entry.
 */
#include "app/windows/KeptCommitWindows.h"

#include "app/windows/frmAffirm.h"
#include "commitoutcome/KeptCommits.h"
#include "ui/windows/OwnerWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

namespace {

bool takesPassword(const QWidget* window)
{
    if (!window || !window->isVisible()) return false;
    // findChildren searches the whole subtree, so a password box nested in a panel counts too.
    for (const QLineEdit* e : window->findChildren<QLineEdit*>())
        if (e->isVisible() && e->isEnabled()
            && (e->echoMode() == QLineEdit::Password || e->echoMode() == QLineEdit::PasswordEchoOnEdit))
            return true;
    return false;
}

} // namespace

bool PasswordBeingTyped()
{
    // activeWindow() is null while another program has the focus; an open modal dialog is still
    // found by the first call.
    return takesPassword(QApplication::activeModalWidget()) || takesPassword(QApplication::activeWindow());
}

void RegisterKeptCommitWindows()
{
    // The venue's back-office right, the cashier's own or a supervisor's.
    KeptCommits::setSupervisor(
        [](const QString& caption) { return AuthoriseByRole(QString(), true, caption, ui::ownerWindow()); });
    CommitSettler::setHoldOff(PasswordBeingTyped);
}
