/*
 * Sets, changes or clears the password of one card. A card arrives from the reader through
 * cardRead or by hand through Command2_Click, and both end in showCard, which fills the labels and
 * enables the two password commands. The labels are the working state: the commands take the card
 * number from Label3 and whether it has a password from Label4. A write carries the old password
 * along, and whether it succeeds or is refused the card is cleared, so the next command starts
 * from a card presented again. Polling of the reader is paused while a password command runs.
 */
#include "cardservice/windows/frmCard_SetPassWord.h"

#include "app/CardReadRequest.h"
#include "app/UserRole.h"
#include "app/windows/frmAffirm.h"
#include "cards/CardNumberReader.h"
#include "cards/windows/frmCard_Input_PassWord.h"
#include "cardservice/CardPassWord.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace cardservice {

namespace {

const QString Caption = QStringLiteral("设置贵宾卡使用密码");
// These texts are compared as well as shown: the commands decide from Label4 whether a password
// exists, so it must hold exactly one of them or be empty.
const QString Has = QStringLiteral("有");
const QString HasNot = QStringLiteral("无");

void inform(const QString& text)
{
    box::MsgBox(text, box::vbInformation, Caption);
}

// A command's database error is told, with its reason, and ends the command.
template <typename Fn>
void guarded(Fn&& fn)
{
    // A return inside fn leaves only fn, so a command must keep all its remaining steps inside the
    // guarded call. Exceptions other than DbError pass through.
    try {
        fn();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("操作失败。"), CashierReason(e)), box::vbCritical, Caption);
    }
}

} // namespace

frmCard_SetPassWord::frmCard_SetPassWord(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_SetPassWord"));
    setWindowTitle(Caption);

    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Command2 = new QPushButton(QStringLiteral("录入卡号"), this);
    Command1 = new QPushButton(QStringLiteral("设置密码"), this);
    Command3 = new QPushButton(QStringLiteral("清除密码"), this);
    // Return must not press a button that does not have the focus.
    for (QPushButton* b : {Command2, Command1, Command3}) b->setAutoDefault(false);
    PressOnEnter(this, {Command2, Command1, Command3});

    auto* card = new QGridLayout;
    card->addWidget(new QLabel(QStringLiteral("卡号:"), this), 0, 0);
    card->addWidget(Label3, 0, 1);
    card->addWidget(new QLabel(QStringLiteral("密码:"), this), 1, 0);
    card->addWidget(Label4, 1, 1);
    card->setColumnMinimumWidth(1, 180);
    auto* hint = new QLabel(QStringLiteral("请刷卡，或录入卡号"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command2);
    buttons->addWidget(Command1);
    buttons->addWidget(Command3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(card);
    layout->addLayout(buttons);

    Request = new CardReadRequest(this);
    connect(Request, &CardReadRequest::CardRead, this, &frmCard_SetPassWord::cardRead);
    connect(Command2, &QPushButton::clicked, this, &frmCard_SetPassWord::Command2_Click);
    connect(Command1, &QPushButton::clicked, this, &frmCard_SetPassWord::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &frmCard_SetPassWord::Command3_Click);

    AskPassWord = [](const QString& prompt) { return cards::InputCardPassWord(prompt); };
    // The dialog's result code is not used: an empty AffirmUserCode is what Command2_Click takes
    // as not affirmed.
    Affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };
    // Starts without a card, so both password commands are disabled until showCard runs.
    ClearCardInfo();
}

QTimer& frmCard_SetPassWord::Timer1()
{
    return Request->timer();
}

void frmCard_SetPassWord::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (loaded_) return;
    // Set before the request starts, so a database error is told once and not again each time the
    // dialog is shown.
    loaded_ = true;
    guarded([this] { StartReadCard(); });
}

void frmCard_SetPassWord::StartReadCard()
{
    Request->StartReadCard(QStringLiteral("设置密码"));
}

void frmCard_SetPassWord::Timer1_Timer()
{
    Request->Poll();
}

// Brings the dialog back to having no card. The empty Label3 also makes the password commands
// return at once, should they be called with their buttons disabled.
void frmCard_SetPassWord::ClearCardInfo()
{
    Label3->clear();
    Label4->clear();
    Command1->setEnabled(false);
    Command3->setEnabled(false);
}

// The one place where a card becomes current; the number and the password mark must change
// together, because the commands read both.
void frmCard_SetPassWord::showCard(const QString& cardNo, bool hasPassWord)
{
    Label3->setText(cardNo);
    Label4->setText(hasPassWord ? Has : HasNot);
    Command1->setEnabled(true);
    Command3->setEnabled(true);
}

void frmCard_SetPassWord::cardRead(const QString& chip)
{
    // Held to the end of the function, so no second card is read while a message about this one is
    // still open.
    const auto paused = Request->pausePolling();
    guarded([&] {
        const PassWordCard card = CardOfChip(db::AdoConn(), chip);
        if (card.outcome == PassWordCard::Shown) {
            showCard(card.cardNo, card.hasPassWord);
            return;
        }
        // A refused card leaves the card shown before; an unknown chip not.
        if (card.outcome == PassWordCard::Missing) ClearCardInfo();
        inform(card.message());
    });
}

void frmCard_SetPassWord::Command2_Click()
{
    guarded([this] {
        db::Database& db = db::AdoConn();
        // The setting lists the roles allowed to type a number. It defaults to empty, which means
        // that typing is not allowed at all.
        const QString roles =
            GetSystemSetup(db, cards::InputCardRolesMain, cards::InputCardRolesSub, QString());
        if (roles.trimmed().isEmpty()) {
            inform(QStringLiteral("本系统设置不允许使用手工录入贵宾卡号"));
            return;
        }
        QString typed;
        {
            // The inner block ends the pause as soon as the input box closes.
            const auto paused = Request->pausePolling();
            typed = box::InputBox(QStringLiteral("请输入会员卡号或联系电话："), Caption, QString());
        }
        if (typed.trimmed().isEmpty()) return;
        // Screened before the role check, so that a supervisor is not called for a number that
        // will be refused anyway.
        if (cards::IsIllegalTypedCardNo(typed)) {
            inform(QStringLiteral("非法会员卡!"));
            return;
        }
        // A user without one of the roles needs someone who has it. The code from the dialog goes
        // through the same check, so affirming alone is not enough.
        if (!CheckUserRole(CurUserCode, roles, true)) {
            const QString affirmed = Affirm();
            if (affirmed.isEmpty()) return;
            if (!CheckUserRole(affirmed, roles, true)) {
                inform(QStringLiteral("你无确认的权限"));
                return;
            }
        }
        // Three results are possible: a card number, no number but cards found by phone, or
        // neither, which is refused just below.
        const TypedCard found = FindTypedCard(db, typed);
        QString cardNo = found.cardNo;
        if (cardNo.isEmpty() && found.phoneCards.isEmpty()) {
            box::MsgBox(QStringLiteral("非法卡！"), box::vbExclamation, QStringLiteral("提示"));
            return;
        }
        if (cardNo.isEmpty()) {
            // Typing 555 as a phone opens the search locked to "Tel:555". The search answers in
            // the same variable, with "" when nothing was chosen, and it is emptied afterwards so
            // that the number does not reach another window.
            PassValue = QStringLiteral("Tel:") + typed;
            mainwin::OpenTaskWindow(QStringLiteral("frmCard_QuerySelect"), Caption);
            cardNo = PassValue;
            PassValue.clear();
            if (cardNo.isEmpty()) return;
        }
        const PassWordCard card = CardOfNumber(db, cardNo);
        // Whether the card is missing or refused, the one shown before stays current.
        if (card.outcome == PassWordCard::Missing) return;
        if (card.outcome != PassWordCard::Shown) {
            inform(card.message());
            return;
        }
        showCard(card.cardNo, card.hasPassWord);
    });
}

// For example, two wrong answers and a right one return the password on the third pass. Three
// wrong ones leave the loop, and the card is cleared so that it must be presented again.
std::optional<QString> frmCard_SetPassWord::confirmOld(const QString& stored)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString answer = AskPassWord(QStringLiteral("请输入原密码:"));
        // An empty answer counts as giving up, before any comparison; it uses no further try and
        // leaves the card shown.
        if (answer.isEmpty()) return std::nullopt;
        if (answer == stored) return answer;
        box::MsgBox(QStringLiteral("原密码不对请重新输入"), box::vbCritical, Caption);
    }
    inform(QStringLiteral("输入错误已超过三次,请重新刷卡!"));
    ClearCardInfo();
    return std::nullopt;
}

void frmCard_SetPassWord::Command1_Click()
{
    // Taken once, so that the password read, the confirmation and the write all concern the same
    // card.
    const QString cardNo = Label3->text();
    if (cardNo.isEmpty()) return;
    // The card shown stays the card written to: no card read meanwhile.
    const auto paused = Request->pausePolling();
    guarded([&] {
        db::Database& db = db::AdoConn();
        // Stays empty for a card shown without a password, and the write then expects to find
        // none.
        QString old;
        if (Label4->text() == Has) {
            // Read now rather than kept from when the card was shown, so the confirmation is
            // against the current password.
            const std::optional<QString> stored = StoredPassWord(db, cardNo);
            if (!stored) {
                inform(QStringLiteral("出现错误,未能找到该卡的信息!"));
                return;
            }
            const std::optional<QString> confirmed = confirmOld(*stored);
            // No message here: confirmOld has told the reason already, or the user gave up.
            if (!confirmed) return;
            old = *confirmed;
        }
        const QString fresh = AskPassWord(QStringLiteral("请输入新密码:"));
        // An empty new password ends the command; removing one is left to Command3_Click.
        if (fresh.isEmpty()) return;
        if (AskPassWord(QStringLiteral("请再输入一次确认新密码:")) != fresh) {
            inform(QStringLiteral("确认密码错误!"));
            return;
        }
        // False means the password is no longer the old one. If the card was shown with "无" and
        // another till has set a password since, the empty old value no longer matches and nothing
        // is overwritten.
        if (!WriteCardPassWord(db, cardNo, old, fresh)) {
            ClearCardInfo();
            inform(QStringLiteral("该卡密码已被更改,请重新刷卡!"));
            return;
        }
        // Label4 would be out of date after the write, so the card is dropped rather than left
        // showing "无".
        ClearCardInfo();
        inform(QStringLiteral("密码修改成功!"));
    });
}

void frmCard_SetPassWord::Command3_Click()
{
    const QString cardNo = Label3->text();
    if (cardNo.isEmpty()) return;
    if (Label4->text() == HasNot) {
        inform(QStringLiteral("该卡并未设置密码,无须清除!"));
        return;
    }
    // Taken before the question, so the card cannot change while the user is deciding.
    const auto paused = Request->pausePolling();
    // "No" is the default button, so a stray Enter does not clear anything.
    if (box::MsgBox(QStringLiteral("是否要清除该卡的密码?"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2,
                    Caption)
        != box::vbYes)
        return;
    guarded([&] {
        db::Database& db = db::AdoConn();
        const std::optional<QString> stored = StoredPassWord(db, cardNo);
        if (!stored) {
            inform(QStringLiteral("出现错误,未能找到该卡的信息!"));
            return;
        }
        const std::optional<QString> confirmed = confirmOld(*stored);
        if (!confirmed) return;
        // The empty new value is what removes the password; the confirmed old one guards the write
        // as it does when setting.
        if (!WriteCardPassWord(db, cardNo, *confirmed, QString())) {
            ClearCardInfo();
            inform(QStringLiteral("该卡密码已被更改,请重新刷卡!"));
            return;
        }
        ClearCardInfo();
        inform(QStringLiteral("密码清除成功!"));
    });
}

} // namespace cardservice
