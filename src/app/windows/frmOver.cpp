/*
 * Keeps the station locked in a modal dialog until a user code and password pass the check. The
 * entry boxes and the operator card come from SignInFields, whose callback leads to the same
 * CmdOK_Click as the button. From there the current cashier goes straight to finish(), while
 * another one must first have the cashier right, confirm any login still open elsewhere and have
 * the log records switched. The shared login state from core/LoginState.h is replaced only after
 * that, and finish() is the one way to close the dialog.
 */
#include "app/windows/frmOver.h"

#include "app/windows/SignInFields.h"
#include "app/AppIdentity.h"
#include "app/Login.h"
#include "app/ShiftHandover.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace box;

frmOver::frmOver(QWidget* parent) : QDialog(parent)
{
    auto* frame = new QGroupBox(QStringLiteral("交班登录"), this);
    auto* rows = new QFormLayout(frame);
    fields_ = new SignInFields(this, frame,
                               {[this] { CmdOK_Click(); }, [this] { CmdOK->setFocus(); }, [this] { CmdCancel->setFocus(); }});
    Text1[0] = fields_->code();
    Text1[1] = fields_->password();
    rows->addRow(QStringLiteral("工  号:"), Text1[0]);
    rows->addRow(QStringLiteral("密  码:"), Text1[1]);
    CmdOK = new QPushButton(QStringLiteral("确认"), this);
    CmdCancel = new QPushButton(QStringLiteral("重填"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmdOK);
    buttons->addWidget(CmdCancel);
    auto* notice = new QLabel(QStringLiteral("提示：从即日起，收银结算报表更改在收银主界面的菜单项“结算报表”处打印"), this);
    notice->setWordWrap(true);
    auto* all = new QVBoxLayout(this);
    all->addWidget(frame);
    all->addLayout(buttons);
    all->addWidget(notice);
    UC_Login1 = fields_->card();

    connect(CmdOK, &QPushButton::clicked, this, &frmOver::CmdOK_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &frmOver::CmdCancel_Click);

    setWindowTitle(QStringLiteral("收银交接班") + QStringLiteral("----") + CurUserName + QStringLiteral("锁定"));
    fields_->startCardIfAllowed();
}

void frmOver::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Text1[0]->setFocus();
}

void frmOver::CmdCancel_Click()
{
    Text1[0]->clear();
    Text1[1]->clear();
    Text1[0]->setFocus();
}

void frmOver::CmdOK_Click()
{
    // Read once, so that the comparison, the rights check, the question and the records below use
    // the same code.
    const QString code = Text1[0]->text();
    try {
        const auto user = fields_->checkUser(QStringLiteral("Login"));
        if (!user) return;
        // The cashier who locked the station needs no rights check and no new records. handedOver_
        // stays false, so finish() closes without the greeting.
        if (code == CurUserCode) {
            finish();
            return;
        }
        if (!UserMayUseCashier(code)) {
            MsgBox(QStringLiteral("你无权进入收银系统"), vbInformation, windowTitle());
            return;
        }
        const QString computer = ReadComputerName();
        // Asked before anything changes: No leaves the outgoing cashier
        // logged in and the station locked.
        if (const auto other = OpenLoginElsewhere(code, computer)) {
            const int answer = MsgBox(QStringLiteral("工号") + code + QStringLiteral("用户于")
                                          + other->text(QStringLiteral("LoginTime")) + QStringLiteral("在")
                                          + other->text(QStringLiteral("CmptName"))
                                          + QStringLiteral("机上登录系统，且尚未退出！ 你还要继续登录本系统吗？"),
                                      vbExclamation | vbYesNo | vbDefaultButton1, QStringLiteral("Login"));
            // Any answer but Yes ends here with the dialog still open and no record written.
            if (answer != vbYes) return;
        }
        // CurUserCode still holds the outgoing cashier here, so this call must come before the
        // assignments below. If it throws, they are skipped along with finish().
        const HandedOver incoming = HandOverLogs(CurUserCode, code, computer);
        // The login state changes only once the records are committed.
        handedOver_ = true;
        CurUserCode = code;
        CurUserName = user->text(QStringLiteral("ChineseName"));
        CurRoleID = user->text(QStringLiteral("RoleID"));
        // The logout at the end of the run closes the incoming cashier's row.
        LoginLogID = incoming.logId;
        LoginLogTime = incoming.loginTime;
    } catch (const db::DbError& e) {
        // The records went back with the transaction and the station stays
        // locked under the old cashier; the supervisor is told why.
        MsgBox(QStringLiteral("交接班时出现错误！原因：\n") + CashierReason(e), vbCritical, windowTitle());
        return;
    }
    finish();
}

void frmOver::finish()
{
    // Set before closing, since reject() ignores requests until then.
    mayClose_ = true;
    fields_->stopCard();
    // CurUserName is already the incoming cashier's name at this point.
    if (handedOver_)
        MsgBox(CurUserName + QStringLiteral(",您好！您现在可以上班了。上班时间：") + GetServerTime(), vbInformation,
               QStringLiteral("提示"));
    QDialog::done(QDialog::Accepted);
}

void frmOver::reject()
{
    // Escape and the window's close button both arrive here in Qt. Doing nothing leaves the dialog
    // visible, and QDialog then ignores the close event too.
    if (mayClose_) QDialog::reject();
}

