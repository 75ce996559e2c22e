#include "app/windows/frmAffirm.h"

#include "app/windows/EntryKeys.h"
#include "app/CardReadRequest.h"
#include "app/Login.h"
#include "app/UserRole.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace box;

frmAffirm::frmAffirm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("权限确认"));
    auto* rows = new QFormLayout;
    for (int i = 0; i < 2; ++i) {
        Text1[i] = new QLineEdit(this);
        ShowAsStars(Text1[i]);
        Text1[i]->installEventFilter(this);
    }
    rows->addRow(QStringLiteral("用户名:"), Text1[0]);
    rows->addRow(QStringLiteral("密 码:"), Text1[1]);
    CmdOK = new QPushButton(QStringLiteral("确  认"), this);
    CmdCancel = new QPushButton(QStringLiteral("关  闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmdOK);
    buttons->addWidget(CmdCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(rows);
    all->addWidget(new QLabel(QStringLiteral("提示：请输入工号/密码或刷卡确认"), this));
    all->addLayout(buttons);
    UC_Login1 = new UC_Login(this);

    connect(CmdOK, &QPushButton::clicked, this, &frmAffirm::CmdOK_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(UC_Login1, &UC_Login::ReadCardOK, this, &frmAffirm::onReadCardOK);

    AffirmUserCode.clear();
    try {
        UC_Login1->StartReadCard();
    } catch (const db::DbError&) {
        // Without a request the supervisor can still type the code.
    }
}

void frmAffirm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Text1[0]->setFocus();
}

void frmAffirm::CmdOK_Click()
{
    const QString code = Text1[0]->text();
    if (code.isEmpty()) return;
    std::optional<db::Row> user;
    try {
        user = FindAvailableUser(code);
    } catch (const db::DbError& e) {
        MsgBox(withReason(QStringLiteral("读取用户时出错,"), e.reason()), vbCritical, windowTitle());
        return;
    }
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
    AffirmUserCode = code;
    UC_Login1->timer().stop();
    accept();
}

void frmAffirm::onReadCardOK(const QString& userCode, const QString& passWord, const QString& retStr)
{
    if (!userCode.isEmpty()) {
        Text1[0]->setText(userCode);
        Text1[1]->setText(passWord);
        CmdOK_Click();
    } else {
        MsgBox(retStr, vbInformation, windowTitle());
    }
}

bool frmAffirm::eventFilter(QObject* o, QEvent* e)
{
    if (HandleEntryKeys(o, e, {Text1[0], Text1[1]}, [this] { CmdOK->setFocus(); }, [this] { CmdCancel->setFocus(); }))
        return true;
    return QDialog::eventFilter(o, e);
}

QString AuthoriseByRole(const QString& roleList, bool backOfficeFlag, const QString& caption, QWidget* parent)
{
    if (CheckUserRole(CurUserCode, roleList, backOfficeFlag)) return CurUserCode;
    {
        frmAffirm dialog(parent);
        dialog.exec();
    }
    if (AffirmUserCode.isEmpty()) return {};
    if (!CheckUserRole(AffirmUserCode, roleList, backOfficeFlag)) {
        MsgBox(QStringLiteral("你无确认的权限"), vbInformation, caption);
        return {};
    }
    return AffirmUserCode;
}
