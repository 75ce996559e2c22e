/*
 * Lets the operator choose one card and hands its number back in PassValue. A chip from the
 * reader, a typed number and a fingerprint result all end in ShowCard, which looks up the card and
 * fills Label3. The text of Label3[0] is the choice itself: confirming copies it and nothing else
 * remembers the card. The reader needs the requests made by registerReads, which have to be made
 * again after the supervisor dialog has used the reader.
 */
#include "cards/windows/frmReadCard.h"

#include "app/CardReadRequest.h"
#include "app/UserRole.h"
#include "core/ErrorLog.h"
#include "app/windows/frmAffirm.h"
#include "cards/CardDialogVars.h"
#include "cards/CardNumberReader.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using box::MsgBox;

frmReadCard::frmReadCard(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("选择使用贵宾卡(请刷卡)"));
    setModal(true);

    const QString captions[4] = {QStringLiteral("卡 号："), QStringLiteral("金额结余："),
                                 QStringLiteral("赠送结余："), QStringLiteral("积 分：")};
    auto* grid = new QGridLayout;
    QFont valueFont = font();
    valueFont.setPointSize(valueFont.pointSize() + 4);
    valueFont.setBold(true);
    for (int i = 0; i < 4; ++i) {
        Label2[i] = new QLabel(captions[i], this);
        Label2[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Label3[i] = new QLabel(this);
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        Label3[i]->setFont(valueFont);
        Label3[i]->setMinimumWidth(200);
        Label3[i]->setFrameShape(QFrame::StyledPanel);
        grid->addWidget(Label2[i], i, 0);
        grid->addWidget(Label3[i], i, 1);
    }

    Command1[0] = new QPushButton(QStringLiteral("确 认"), this);
    Command1[1] = new QPushButton(QStringLiteral("取 消"), this);
    CmdInputCard = new QPushButton(QStringLiteral("手工录入"), this);
    CmdFinger = new QPushButton(QStringLiteral("指纹验证"), this);
    for (QPushButton* b : {Command1[0], Command1[1], CmdInputCard, CmdFinger}) b->setAutoDefault(false);
    PressOnEnter(this, {Command1[0], Command1[1], CmdInputCard, CmdFinger});
    // Hidden until FingerInfoExists() says otherwise, so the button also stays away when that
    // question fails with an exception.
    CmdFinger->hide();
    connect(Command1[0], &QPushButton::clicked, this, [this] { Command1_Click(0); });
    connect(Command1[1], &QPushButton::clicked, this, [this] { Command1_Click(1); });
    connect(CmdInputCard, &QPushButton::clicked, this, &frmReadCard::CmdInputCard_Click);
    connect(CmdFinger, &QPushButton::clicked, this, &frmReadCard::CmdFinger_Click);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CmdInputCard);
    buttons->addWidget(CmdFinger);
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    auto* root = new QVBoxLayout(this);
    root->addLayout(grid);
    root->addLayout(buttons);

    Timer1 = new CardReadRequest(this);
    // The reader delivers a chip number, so it goes into the second argument and the card number
    // stays empty.
    connect(Timer1, &CardReadRequest::CardRead, this, [this](const QString& chip) { ShowCard({}, chip); });

    try {
        CmdFinger->setVisible(FingerInfoExists());
        registerReads();
    } catch (const std::exception& e) {
        reportError(e);
    }
}

frmReadCard::~frmReadCard()
{
    try {
        // A database error is logged here, because an exception leaving a destructor would end the
        // program.
        ClearVisualCardRequests();
    } catch (const db::DbError& e) {
        // Replaced by the next card window's request anyway.
        WriteErrorLog(QStringLiteral("清除读卡请求时出错：") + e.reason());
    }
}

void frmReadCard::reportError(const std::exception& e)
{
    MsgBox(box::withReason(QStringLiteral("操作出错，"), CashierReason(e)),
           box::vbCritical, windowTitle());
}

// Lets exceptions through: the constructor and CmdInputCard_Click both call it inside a try that
// reports them.
void frmReadCard::registerReads()
{
    Timer1->StartReadCard(QStringLiteral("查询"));
    SendVisualCardRequest(QStringLiteral("读卡"));
}

// Takes a card number or a chip number; callers leave the other one empty.
void frmReadCard::ShowCard(const QString& cardNo, const QString& chipNo)
{
    std::optional<cards::ReaderCard> card;
    try {
        card = cards::FindReaderCard(db::AdoConn(), cardNo, chipNo);
    } catch (const std::exception& e) {
        reportError(e);
        return;
    }
    if (!card) {
        // Emptied so that confirming after an unknown card cannot hand back the card shown before
        // it.
        for (QLabel* l : Label3) l->clear();
        MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, windowTitle());
        return;
    }
    Label3[0]->setText(card->cardNo);
    Label3[1]->setText(card->remain.toString());
    Label3[2]->setText(card->gift.toString());
    Label3[3]->setText(card->points.toString());
}

void frmReadCard::Command1_Click(int index)
{
    // Confirming while no card is shown accepts with an empty PassValue, so acceptance alone does
    // not prove that a card was chosen.
    PassValue = index == 0 ? Label3[0]->text() : QString();
    if (index == 0)
        accept();
    else
        reject();
}

void frmReadCard::CmdInputCard_Click()
{
    try {
        const QString roles = GetSystemSetup(cards::InputCardRolesMain, cards::InputCardRolesSub, QString());
        // Blank roles switch typed entry off for everyone, before a number is even asked for.
        if (roles.trimmed().isEmpty()) {
            MsgBox(QStringLiteral("本系统设置不允许使用手工录入贵宾卡号"), box::vbInformation, windowTitle());
            return;
        }
        const QString typed = box::InputBox(QStringLiteral("请输入会员卡号："), windowTitle());
        // A blank entry ends quietly and leaves the card shown so far in place.
        if (typed.trimmed().isEmpty()) return;
        // Checked before the roles, so no supervisor is called for a number that would be refused
        // anyway.
        if (cards::IsIllegalTypedCardNo(typed)) {
            MsgBox(QStringLiteral("非法会员卡!"), box::vbInformation, windowTitle());
            return;
        }
        // An operator who holds one of the roles goes straight to the lookup; anyone else needs a
        // supervisor's authorisation first.
        if (!CheckUserRole(CurUserCode, roles, true)) {
            // The supervisor dialog asks the card reader for an operator
            // card of its own: this window's request is made again after it.
            const QString authorised = AuthoriseByRole(roles, true, windowTitle(), this);
            // Comes before the test of the answer, so the reader works for this window again even
            // when the authorisation was not given.
            registerReads();
            if (authorised.isEmpty()) return;
        }
        // Exactly as typed: blanks at its ends are part of what is looked up.
        ShowCard(typed, {});
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void frmReadCard::CmdFinger_Click()
{
    // Mode and item type are shared variables, set before the window opens so that it can find
    // them.
    cards::FingerMode() = 0;
    cards::FingerItemType() = QStringLiteral("Card");
    // Emptied first: a fingerprint dialog that is not there must not leave
    // an earlier identification to be taken for this one.
    cards::FingerResult().clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmFinger"), windowTitle());
    // The result is looked up as a card number, not as a chip. An empty one leaves the displayed
    // card unchanged.
    if (!cards::FingerResult().isEmpty()) ShowCard(cards::FingerResult(), {});
}
