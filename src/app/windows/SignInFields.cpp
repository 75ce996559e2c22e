/*
 * Joins two line edits and the card control into one sign-in piece. Keys pass through eventFilter
 * to the window's actions, while a read card fills both boxes and calls `submit`, so typed and
 * card sign-ins can share the window's confirm step. checkUser only checks and reports: accepting
 * the user and stopping the card are left to the window.
 */
#include "app/windows/SignInFields.h"

#include "app/CardReadRequest.h"
#include "app/Login.h"
#include "app/windows/EntryKeys.h"
#include "core/ErrorLog.h"
#include "core/SystemSetup.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QLineEdit>
#include <QWidget>

using namespace box;

SignInFields::SignInFields(QWidget* window, QWidget* boxParent, Actions actions)
    : QObject(window), window_(window), actions_(std::move(actions))
{
    code_ = new QLineEdit(boxParent);
    password_ = new QLineEdit(boxParent);
    for (QLineEdit* box : {code_, password_}) {
        ShowAsStars(box);
        box->installEventFilter(this);
    }
    card_ = new UC_Login(this);
    connect(card_, &UC_Login::ReadCardOK, this, &SignInFields::onCard);
}

void SignInFields::logCardUnavailable(const db::DbError& e)
{
    WriteErrorLog(QStringLiteral("登记读操作员卡请求时出错，暂时不能刷卡登录：") + e.reason());
}

void SignInFields::startCard()
{
    try {
        card_->StartReadCard();
    } catch (const db::DbError& e) {
        logCardUnavailable(e);
    }
}

void SignInFields::startCardIfAllowed()
{
    // The setting is read inside the try as well, so a failed read leaves the card off and is
    // logged like a failed start.
    try {
        if (GetSystemSetup(QStringLiteral("收银"), QStringLiteral("是否允许刷操作员卡进入系统"), QStringLiteral("否"))
            == u"是")
            card_->StartReadCard();
    } catch (const db::DbError& e) {
        logCardUnavailable(e);
    }
}

void SignInFields::stopCard()
{
    card_->timer().stop();
}

std::optional<db::Row> SignInFields::checkUser(const QString& passwordTitle)
{
    const QString typed = code_->text();
    auto user = FindAvailableUser(typed);
    if (!user) {
        MsgBox(QStringLiteral("无此工号, 请重新输入!"), vbExclamation, QStringLiteral("Login"));
        code_->setFocus();
        code_->selectAll();
        return std::nullopt;
    }
    // Reached only with a user found, so dereferencing `user` is valid.
    if (!PasswordMatches(password_->text(), ExpectedPassword(*user))) {
        MsgBox(typed + QStringLiteral("密码错误, 请重新输入!"), vbExclamation, passwordTitle);
        password_->setFocus();
        password_->selectAll();
        return std::nullopt;
    }
    return user;
}

void SignInFields::onCard(const QString& userCode, const QString& passWord, const QString& message)
{
    // An empty code means the card gave no user; whatever was typed stays in the boxes.
    if (userCode.isEmpty()) {
        MsgBox(message, vbInformation, window_->windowTitle());
        return;
    }
    code_->setText(userCode);
    password_->setText(passWord);
    // Both boxes must be filled before this call, because the confirm step reads the code and
    // password back from them. It may also close the window, so nothing follows it.
    actions_.submit();
}

bool SignInFields::eventFilter(QObject* watched, QEvent* event)
{
    // A consumed key stops here. Passed on, an Enter that the line edit leaves unhandled would
    // reach the dialog and could press its default button.
    if (HandleEntryKeys(watched, event, {code_, password_}, actions_.onEnter, actions_.onEscape)) return true;
    return QObject::eventFilter(watched, event);
}
