/*
 * Lets an operator pick a card by reader, fingerprint or typed number, and then enrol or delete
 * its fingerprints. The three ways meet in LoadCard, which checks the card and sets cardNo_, the
 * number that enrolling and deleting work on. Other dialogs are opened by name and exchange values
 * through shared variables in cards, which therefore have to be set or emptied before each
 * opening. Handlers pause the reader's polling while they run, and database errors are reported in
 * the window without closing it.
 */
#include "cards/windows/frmCard_Finger_Edit.h"

#include "app/CardReadRequest.h"
#include "app/UserRole.h"
#include "app/windows/frmAffirm.h"
#include "cards/CardDialogVars.h"
#include "cards/CardFingers.h"
#include "cards/CardNumberReader.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace box;

namespace {
const QString Tip = QStringLiteral("提示");
// The values put into cards::FingerMode() before frmFinger is opened: one to take a new
// fingerprint, the other to find the card of a known one.
constexpr int EnrolMode = -1, IdentifyMode = 0;
}

frmCard_Finger_Edit::frmCard_Finger_Edit(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("贵宾卡指纹管理"));
    setModal(true);

    Text1 = new QTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setMinimumSize(460, 300);
    QFont f = Text1->font();
    f.setPointSize(f.pointSize() + 2);
    Text1->setFont(f);
    Text1->setPlainText(QStringLiteral("\n 请刷贵宾卡、指纹确认或录入卡号\n"));

    CmdFinger = new QPushButton(QStringLiteral("指纹确认"), this);
    CmdInputCard = new QPushButton(QStringLiteral("录入卡号"), this);
    CmdAdd = new QPushButton(QStringLiteral("登记指纹"), this);
    CmdCancel = new QPushButton(QStringLiteral("删除指纹"), this);
    CmdQuit = new QPushButton(QStringLiteral("退 出"), this);
    // Both stay off until LoadCard has accepted a card.
    CmdAdd->setEnabled(false);
    CmdCancel->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {CmdFinger, CmdInputCard, CmdAdd, CmdCancel, CmdQuit}) {
        // Keeps QDialog from making one of these the default button that Enter presses; the
        // buttons are handed to PressOnEnter instead.
        b->setAutoDefault(false);
        b->setMinimumHeight(32);
        buttons->addWidget(b);
    }
    connect(CmdFinger, &QPushButton::clicked, this, &frmCard_Finger_Edit::CmdFinger_Click);
    connect(CmdInputCard, &QPushButton::clicked, this, &frmCard_Finger_Edit::CmdInputCard_Click);
    connect(CmdAdd, &QPushButton::clicked, this, &frmCard_Finger_Edit::CmdAdd_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &frmCard_Finger_Edit::CmdCancel_Click);
    connect(CmdQuit, &QPushButton::clicked, this, &QDialog::reject);
    PressOnEnter(this, {CmdFinger, CmdInputCard, CmdAdd, CmdCancel, CmdQuit});

    auto* root = new QVBoxLayout(this);
    root->addWidget(Text1);
    root->addLayout(buttons);

    Timer1 = new CardReadRequest(this);
    // A presented card is known by its chip number alone, so the card number is left empty, and
    // its password is asked.
    connect(Timer1, &CardReadRequest::CardRead, this,
            [this](const QString& chip) { LoadCard({}, chip, true); });
    // Caught here so that the window still opens when the reader request fails; a fingerprint or a
    // typed number can be used without it.
    try {
        registerRead();
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void frmCard_Finger_Edit::reportError(const std::exception& e)
{
    MsgBox(withReason(QStringLiteral("操作出错，"), CashierReason(e)), vbCritical,
           windowTitle());
}

void frmCard_Finger_Edit::registerRead() { Timer1->StartReadCard(QStringLiteral("读卡")); }

bool frmCard_Finger_Edit::passWordAccepted(const QString& passWord)
{
    // Allows three answers: a wrong first or second one brings the prompt again, a wrong third one
    // shows both messages and refuses.
    for (int tries = 1;; ++tries) {
        // The same variable carries the prompt in and the answer out, so it is set again on each
        // round, or the last answer would stand as the prompt.
        cards::InputPassWord() = QStringLiteral("请输入密码:");
        // A prompt that is not there must not answer with what it was given.
        if (!mainwin::OpenTaskWindow(QStringLiteral("frmCard_Input_PassWord"), windowTitle())) return false;
        const QString answer = cards::InputPassWord();
        // An empty answer gives up at once, without an error message.
        if (answer.isEmpty()) return false;
        if (answer == passWord) return true;
        MsgBox(QStringLiteral("密码错，请重新输入"), vbCritical, windowTitle());
        if (tries >= 3) {
            MsgBox(QStringLiteral("输入错误已超过三次!"), vbInformation, windowTitle());
            return false;
        }
    }
}

void frmCard_Finger_Edit::LoadCard(const QString& cardNo, const QString& chipNo, bool askPassWord)
{
    // Here and below the card-reader poll waits while a prompt of the window
    // is open, so that a card presented meanwhile is not loaded in the middle
    // of another one's load; its answer stays in the request row until the
    // poll goes on.
    const auto pause = Timer1->pausePolling();
    // The previous card is forgotten before anything is checked, so a refusal or an error leaves
    // no card on which fingerprints could be added or deleted.
    cardNo_.clear();
    Text1->clear();
    CmdAdd->setEnabled(false);
    CmdCancel->setEnabled(false);
    try {
        db::Database& db = db::AdoConn();
        const std::optional<cards::FingerCard> card = cards::FindFingerCard(db, cardNo, chipNo);
        if (!card) {
            MsgBox(QStringLiteral("非法卡！"), vbExclamation, Tip);
            return;
        }
        if (card->paused) {
            MsgBox(card->cardNo + QStringLiteral(" 已暂停使用，不可以使用"), vbExclamation, Tip);
            return;
        }
        if (!card->issued) {
            MsgBox(card->cardNo + QStringLiteral(" 卡并未登记，不可以使用！"), vbExclamation, Tip);
            return;
        }
        // Asked after the other refusals, so no password is requested for a card that cannot be
        // used. A card without a password passes, as do calls with askPassWord false: a
        // fingerprint match and the reload after a change.
        if (askPassWord && !card->passWord.isEmpty() && !passWordAccepted(card->passWord)) return;

        const QList<cards::CardFinger> fingers = cards::CardFingers(db, card->cardNo);
        // Set only once the fingerprints have been read: if that query throws, cardNo_ stays empty
        // and both buttons stay off.
        cardNo_ = card->cardNo;
        Text1->setPlainText(cards::CardFingersText(card->cardNo, card->clientName, fingers));
        // Deleting needs at least one stored fingerprint; adding is open to a card that has none.
        CmdCancel->setEnabled(!fingers.isEmpty());
        CmdAdd->setEnabled(true);
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void frmCard_Finger_Edit::CmdFinger_Click()
{
    const auto pause = Timer1->pausePolling();
    cards::FingerMode() = IdentifyMode;
    cards::FingerItemType() = cards::CardFingerType;
    // Emptied first: a dialog that is not there must not leave an earlier
    // result to be taken for this one.
    cards::FingerResult().clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmFinger"), windowTitle());
    const QString matched = cards::FingerResult();
    // In this mode the result is a card number. An empty one means no match, and the card shown
    // before stays loaded.
    if (!matched.isEmpty()) LoadCard(matched, {}, false);
}

void frmCard_Finger_Edit::CmdInputCard_Click()
{
    const auto pause = Timer1->pausePolling();
    try {
        // The setting lists the roles allowed to type a card number; an empty list turns typing
        // off for everybody.
        const QString roles = GetSystemSetup(cards::InputCardRolesMain, cards::InputCardRolesSub, QString());
        if (roles.trimmed().isEmpty()) {
            MsgBox(QStringLiteral("本系统设置不允许使用手工录入贵宾卡号"), vbInformation, windowTitle());
            return;
        }
        const QString typed = InputBox(QStringLiteral("请输入会员卡号："), windowTitle());
        // A cancelled or blank input ends quietly and keeps the loaded card.
        if (typed.trimmed().isEmpty()) return;
        if (cards::IsIllegalTypedCardNo(typed)) {
            MsgBox(QStringLiteral("非法会员卡!"), vbInformation, windowTitle());
            return;
        }
        // An operator without one of the roles needs someone who has one to authorise this single
        // entry.
        if (!CheckUserRole(CurUserCode, roles, true)) {
            // The supervisor dialog asks the card reader for an operator
            // card of its own: this window's request is made again after it.
            const QString authorised = AuthoriseByRole(roles, true, windowTitle(), this);
            // Comes before the check of the answer, because a refused authorisation has to restore
            // the card reading too.
            registerRead();
            if (authorised.isEmpty()) return;
        }
        LoadCard(typed, {}, true);
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void frmCard_Finger_Edit::CmdAdd_Click()
{
    const auto pause = Timer1->pausePolling();
    if (cardNo_.isEmpty()) return;
    if (MsgBox(QStringLiteral("是否要该卡的新登记指纹？"), vbYesNo | vbQuestion | vbDefaultButton1, windowTitle()) != vbYes)
        return;
    // A copy is needed: LoadCard takes its argument by reference and clears cardNo_ first, so
    // passing cardNo_ itself would search for an empty number.
    const QString cardNo = cardNo_;
    cards::FingerItemType() = cards::CardFingerType;
    cards::FingerMode() = EnrolMode;
    // Emptied first: without a dialog, an earlier result (another card's
    // number or template) must never be stored for this card.
    cards::FingerResult().clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmFinger"), windowTitle());
    const QString templateText = cards::FingerResult();
    // No template came back, so nothing is stored and the card stays as loaded.
    if (templateText.isEmpty()) return;
    try {
        cards::AddCardFinger(db::AdoConn(), cardNo, templateText, CurUserCode);
    } catch (const std::exception& e) {
        reportError(e);
    }
    // Runs after a failed store as well, so the window shows what the database really holds. The
    // card was already accepted, so its password is not asked again.
    LoadCard(cardNo, {}, false);
}

void frmCard_Finger_Edit::CmdCancel_Click()
{
    const auto pause = Timer1->pausePolling();
    if (cardNo_.isEmpty()) return;
    if (MsgBox(QStringLiteral("是否要删除该卡的所有指纹？"), vbYesNo | vbQuestion | vbDefaultButton1, windowTitle())
        != vbYes)
        return;
    // Copied for the same reason as in CmdAdd_Click: the reload below clears cardNo_.
    const QString cardNo = cardNo_;
    try {
        cards::DeleteCardFingers(db::AdoConn(), cardNo);
    } catch (const std::exception& e) {
        reportError(e);
    }
    // Reads the card again, which empties the list shown and turns the delete button off once no
    // fingerprint is left.
    LoadCard(cardNo, {}, false);
}

void frmCard_Finger_Edit::registerWindow()
{
    // A fresh window is built on each opening, so no loaded card carries over from the last one.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Finger_Edit"), [] {
        frmCard_Finger_Edit w(ui::ownerWindow());
        w.exec();
    });
}

namespace cards {
void RegisterCardFingerEditWindow() { frmCard_Finger_Edit::registerWindow(); }
} // namespace cards
