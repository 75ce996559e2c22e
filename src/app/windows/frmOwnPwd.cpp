/*
 * Lets a user replace the login password after proving the present one. cmdOK_Click runs its
 * checks in a fixed order: the user exists, the old password matches, both new entries agree, and
 * the scrambled form can be turned back. Only then is the scrambled text saved. Every failed step
 * shows a message and returns with the dialog open, so an accepted dialog means that the password
 * was stored.
 */
#include "app/windows/frmOwnPwd.h"

#include "app/windows/EntryKeys.h"
#include "app/Login.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace box;

frmOwnPwd::frmOwnPwd(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("自设密码"));
    const char* labels[] = {"工  号:", "原密码:", "新密码:", "重复新密码:"};
    auto* rows = new QFormLayout;
    for (int i = 0; i < 4; ++i) {
        Text1[i] = new QLineEdit(this);
        // Box 0 holds the user code and stays readable; the three password boxes are masked.
        if (i > 0) ShowAsStars(Text1[i]);
        Text1[i]->installEventFilter(this);
        rows->addRow(QString::fromUtf8(labels[i]), Text1[i]);
    }
    cmdOK = new QPushButton(QStringLiteral("确 认"), this);
    cmdCancel = new QPushButton(QStringLiteral("取 消"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(rows);
    all->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, &frmOwnPwd::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Only a suggestion: cmdOK_Click works with whatever code stands in the box, not with
    // CurUserCode.
    Text1[0]->setText(CurUserCode);
}

void frmOwnPwd::cmdOK_Click()
{
    const QString code = Text1[0]->text();
    try {
        const auto user = FindAvailableUser(code);
        if (!user) {
            MsgBox(QStringLiteral("该用户工号不存在"), vbInformation, windowTitle());
            return;
        }
        // Both sides go through TrimBlanks, so the typed text and the expected password are
        // compared in the same form.
        if (TrimBlanks(Text1[1]->text()) != TrimBlanks(ExpectedPassword(*user))) {
            MsgBox(code + QStringLiteral("原密码错误, 请重新输入!"), vbExclamation, QStringLiteral("Login"));
            Text1[1]->setFocus();
            return;
        }
        // Compared exactly, without trimming: "abc" and "abc" followed by a blank do not agree.
        if (Text1[2]->text() != Text1[3]->text()) {
            MsgBox(code + QStringLiteral("新密码重复校对错误, 请重新输入!"), vbExclamation, QStringLiteral("Login"));
            Text1[3]->setFocus();
            return;
        }
        const QString fresh = Text1[3]->text();
        const QString stored = OwnerPwd_Encode(fresh);
        // The stored text is later useful only if decoding gives the same password back. A
        // password that does not survive the round trip is refused before anything is saved, and
        // both new entries are emptied because repeating them would fail again.
        if (OwnerPwd_Decode(stored) != fresh) {
            MsgBox(QStringLiteral("本组密码加密/还原错误, 不能采用，请重新输入!"), vbExclamation, QStringLiteral("Login"));
            Text1[2]->clear();
            Text1[3]->clear();
            Text1[2]->setFocus();
            return;
        }
        if (!SaveOwnPassword(code, stored)) {
            // Removed or disabled since the check above: nothing was stored.
            MsgBox(code + QStringLiteral("密码修改失败：该用户工号已不存在或已停用!"), vbExclamation, windowTitle());
            return;
        }
    } catch (const db::DbError& e) {
        MsgBox(withReason(QStringLiteral("修改密码时出错,"), CashierReason(e)), vbCritical, windowTitle());
        return;
    }
    MsgBox(code + QStringLiteral("密码修改成功！你必须使用新的自设密码!"), vbExclamation, QStringLiteral("Login"));
    accept();
}

bool frmOwnPwd::eventFilter(QObject* o, QEvent* e)
{
    // Sees the keys of the four boxes because the constructor installed this dialog as their event
    // filter. A key that HandleEntryKeys has dealt with is swallowed here; the rest take the
    // normal path.
    if (HandleEntryKeys(o, e, {Text1[0], Text1[1], Text1[2], Text1[3]}, [this] { cmdOK->setFocus(); }, [this] { reject(); }))
        return true;
    return QDialog::eventFilter(o, e);
}
