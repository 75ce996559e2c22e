/*
 * Puts a modal progress window on screen while the outcome of a commit is awaited. Instances form
 * a chain through the display each one replaced, so they must be destroyed in reverse order of
 * creation.
 */
#include "core/windows/CommitWaitWindow.h"

#include "platform/dialogs/MessageBoxes.h"

#include <QApplication>
#include <QProgressDialog>

CommitWaitWindow::CommitWaitWindow() : previous_(setCommitWaitDisplay(this)) {}

CommitWaitWindow::~CommitWaitWindow()
{
    setCommitWaitDisplay(previous_);
}

void CommitWaitWindow::started(std::chrono::milliseconds limit)
{
    dialog_ = std::make_unique<QProgressDialog>(
        QStringLiteral("与数据库服务器的连接在提交时断开，正在等待连接恢复，以确认本次操作是否已经完成……"),
        QStringLiteral("不再等待"), 0, int(limit.count() / 1000), QApplication::activeWindow());
    dialog_->setWindowTitle(box::applicationTitle());
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setMinimumDuration(0);
    // Otherwise the dialog would reset and hide itself at full bar.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
    dialog_->show();
}

bool CommitWaitWindow::waiting(std::chrono::milliseconds elapsed)
{
    if (!dialog_) return true;
    dialog_->setValue(qMin(dialog_->maximum(), int(elapsed.count() / 1000)));
    // Lets the dialog repaint and a click on its button arrive before the cancel state is read.
    QApplication::processEvents();
    return !dialog_->wasCanceled();
}

void CommitWaitWindow::finished()
{
    dialog_.reset();
}
