#include "commitoutcome/windows/CommitWaitWindow.h"

#include "commitoutcome/CommitTexts.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

// Holds back every timer tick but the wait window's own while it is shown:
// a held tick of a repeating timer comes at its next interval, a
// single-shot one's at its interval after the wait.
class CommitWaitWindow::TimersHeld : public QObject {
public:
    explicit TimersHeld(QObject* allowed) : allowed_(allowed) { qApp->installEventFilter(this); }
    ~TimersHeld() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::Timer) return false;
        for (const QObject* o = receiver; o; o = o->parent())
            if (o == allowed_) return false;
        return true;
    }

private:
    QPointer<QObject> allowed_;
};

CommitWaitWindow::CommitWaitWindow() : previous_(setCommitWaitDisplay(this)) {}

CommitWaitWindow::~CommitWaitWindow()
{
    close();
    setCommitWaitDisplay(previous_);
}

void CommitWaitWindow::close()
{
    held_.reset();
    delete dialog_.data();
}

void CommitWaitWindow::started(std::chrono::milliseconds limit, const QString& earlier)
{
    close();
    dialog_ = new QProgressDialog(CommitWaitText(earlier), QStringLiteral("不再等待"), 0, int(limit.count() / 1000),
                                  ui::ownerWindow());
    dialog_->setWindowTitle(box::applicationTitle());
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
    held_ = std::make_unique<TimersHeld>(dialog_.data());
    dialog_->show();
    // Drawn before the first try.
    QApplication::processEvents();
}

bool CommitWaitWindow::waiting(std::chrono::milliseconds elapsed, std::chrono::milliseconds next)
{
    // Its window gone with the one it belonged to: as if the cashier stopped
    // waiting, the station keeps the operation and settles it by itself.
    if (!dialog_) return false;
    dialog_->setValue(qMin(dialog_->maximum(), int(elapsed.count() / 1000)));
    if (dialog_->wasCanceled()) return false;
    // The pause before the next try, the window live; "不再等待" ends it at once.
    // Its timer is the window's, the one whose ticks are not held, and goes
    // with it should the window end during the pause.
    QEventLoop pause;
    const QPointer<QTimer> due = new QTimer(dialog_.data());
    due->setSingleShot(true);
    QObject::connect(due.data(), &QTimer::timeout, &pause, &QEventLoop::quit);
    QObject::connect(dialog_.data(), &QProgressDialog::canceled, &pause, &QEventLoop::quit);
    QObject::connect(dialog_.data(), &QObject::destroyed, &pause, &QEventLoop::quit);
    due->start(int(next.count()));
    pause.exec();
    delete due.data();
    return dialog_ && !dialog_->wasCanceled();
}

void CommitWaitWindow::finished()
{
    close();
}
