#include "app/windows/frmOver.h"

#include "app/windows/EntryKeys.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/Login.h"
#include "app/ShiftHandover.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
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
    for (int i = 0; i < 2; ++i) {
        Text1[i] = new QLineEdit(frame);
        ShowAsStars(Text1[i]);
        Text1[i]->installEventFilter(this);
    }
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
    UC_Login1 = new UC_Login(this);

    connect(CmdOK, &QPushButton::clicked, this, &frmOver::CmdOK_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &frmOver::CmdCancel_Click);
    connect(UC_Login1, &UC_Login::ReadCardOK, this, &frmOver::onReadCardOK);

    setWindowTitle(QStringLiteral("收银交接班") + QStringLiteral("----") + CurUserName + QStringLiteral("锁定"));
    try {
        if (GetSystemSetup(QStringLiteral("收银"), QStringLiteral("是否允许刷操作员卡进入系统"), QStringLiteral("否"))
            == u"是")
            UC_Login1->StartReadCard();
    } catch (const db::DbError&) {
        // Typing the code still works.
    }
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
    const QString code = Text1[0]->text();
    try {
        const auto user = FindAvailableUser(code);
        if (!user) {
            MsgBox(QStringLiteral("无此工号, 请重新输入!"), vbExclamation, QStringLiteral("Login"));
            Text1[0]->setFocus();
            Text1[0]->selectAll();
            return;
        }
        if (!PasswordMatches(Text1[1]->text(), ExpectedPassword(*user))) {
            MsgBox(code + QStringLiteral("密码错误, 请重新输入!"), vbExclamation, QStringLiteral("Login"));
            Text1[1]->setFocus();
            Text1[1]->selectAll();
            return;
        }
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
            if (answer != vbYes) return;
        }
        const qint64 logId = HandOverLogs(CurUserCode, code, computer);
        // The login state changes only once the records are committed.
        handedOver_ = true;
        CurUserCode = code;
        CurUserName = user->text(QStringLiteral("ChineseName"));
        CurRoleID = user->text(QStringLiteral("RoleID"));
        LoginLogID = logId;
    } catch (const db::DbError& e) {
        // The records went back with the transaction and the station stays
        // locked under the old cashier; the supervisor is told why.
        MsgBox(QStringLiteral("交接班时出现错误！原因：\n") + e.reason(), vbCritical, windowTitle());
        return;
    }
    finish();
}

void frmOver::finish()
{
    mayClose_ = true;
    UC_Login1->timer().stop();
    if (handedOver_)
        MsgBox(CurUserName + QStringLiteral(",您好！您现在可以上班了。上班时间：") + GetServerTime(), vbInformation,
               QStringLiteral("提示"));
    QDialog::done(QDialog::Accepted);
}

void frmOver::reject()
{
    if (mayClose_) QDialog::reject();
}

void frmOver::onReadCardOK(const QString& userCode, const QString& passWord, const QString& retStr)
{
    if (!userCode.isEmpty()) {
        Text1[0]->setText(userCode);
        Text1[1]->setText(passWord);
        CmdOK_Click();
    } else {
        MsgBox(retStr, vbInformation, windowTitle());
    }
}

bool frmOver::eventFilter(QObject* o, QEvent* e)
{
    if (HandleEntryKeys(o, e, {Text1[0], Text1[1]}, [this] { CmdOK->setFocus(); }, [this] { CmdCancel->setFocus(); }))
        return true;
    return QDialog::eventFilter(o, e);
}
