#include "cardshare/windows/frmRemoteCard_OnLineWK.h"

#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QEvent>
#include <QFrame>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTimer>

namespace cardshare {

namespace {
const QString Online = QStringLiteral("online");
}

frmRemoteCard_OnLineWK::frmRemoteCard_OnLineWK(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRemoteCard_OnLineWK"));
    setWindowTitle(QStringLiteral("查询在线工作站"));
    resize(460, 300);

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setGeometry(rect());

    RC = new RemoteCard_Ctl(db::AdoConn(), this);
    RC->setObjectName(QStringLiteral("RC"));
    wait = new ShareWaitPanel(this, *RC,
                              {[this](const QString&) { return RC->QueryOnLineWorkstation(); },
                               [](const QString&) { return QStringLiteral("正在查询在线工作站"); },
                               // Nothing to disable: this window may close while it waits.
                               {}, {}});
    // The on-line question is always pending: a connection that completes
    // after a time-out still sends it.
    wait->fixedRequest = true;
    wait->CurOpt = Online;
    // Installed after the panel's filter, so it sees a close first and ends
    // the wait, which lets the panel pass the close on.
    installEventFilter(this);

    connect(RC, &RemoteCard_Ctl::QueryOnLineWorkstationOK, this, &frmRemoteCard_OnLineWK::answered);
}

frmRemoteCard_OnLineWK::~frmRemoteCard_OnLineWK() = default;

void frmRemoteCard_OnLineWK::QueryOnlineWK()
{
    wait->SendPendingOpt();
}

void frmRemoteCard_OnLineWK::answered(const QString& list)
{
    if (!wait->takeReply(Online)) return;
    if (!RC->C_Info.isEmpty()) {
        box::MsgBox(RC->C_Info, box::vbInformation, windowTitle());
        return;
    }
    Text1->setPlainText(list);
}

bool frmRemoteCard_OnLineWK::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    // An activation that arrives after the window was closed asks nothing.
    if (e->type() == QEvent::WindowActivate && isVisible()) QueryOnlineWK();
    return handled;
}

bool frmRemoteCard_OnLineWK::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == this && e->type() == QEvent::Close && wait->waiting()) wait->Reset();
    return QDialog::eventFilter(watched, e);
}

void frmRemoteCard_OnLineWK::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    Text1->setGeometry(rect());
}

} // namespace cardshare
