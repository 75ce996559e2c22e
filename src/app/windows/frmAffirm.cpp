/*
 * Lets an operation go ahead on the current cashier's role or, failing that, on the role of a
 * second user who signs in through a dialog. The dialog settles only who that user is and leaves
 * the code in the shared AffirmUserCode; AuthoriseByRole checks the role once the dialog is gone.
 */
#include "app/windows/frmAffirm.h"

#include "app/windows/SignInFields.h"
#include "app/UserRole.h"
#include "core/Failures.h"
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
    // A read card confirms at once, while Enter and Esc only move the focus to a button. The
    // buttons are created further down, which works because the lambdas read the members when they
    // run.
    fields_ = new SignInFields(this, this,
                               {[this] { CmdOK_Click(); }, [this] { CmdOK->setFocus(); }, [this] { CmdCancel->setFocus(); }});
    Text1[0] = fields_->code();
    Text1[1] = fields_->password();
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
    UC_Login1 = fields_->card();

    connect(CmdOK, &QPushButton::clicked, this, &frmAffirm::CmdOK_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Without this, closing the dialog would leave the code of an earlier confirmation to be taken
    // as this one's.
    AffirmUserCode.clear();
    // Always: no setting governs the card here.
    fields_->startCard();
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
    try {
        if (!fields_->checkUser(QStringLiteral("Login"))) return;
    } catch (const db::DbError& e) {
        MsgBox(withReason(QStringLiteral("读取用户时出错,"), CashierReason(e)), vbCritical, windowTitle());
        // The dialog stays open after a database error, so the user can try again or close it.
        return;
    }
    AffirmUserCode = code;
    fields_->stopCard();
    accept();
}

QString AuthoriseByRole(const QString& roleList, bool backOfficeFlag, const QString& caption, QWidget* parent)
{
    if (CheckUserRole(CurUserCode, roleList, backOfficeFlag)) return CurUserCode;
    {
        // The inner block destroys the dialog, and its card control with it, before the role is
        // checked; closing without confirming does not call stopCard.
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
