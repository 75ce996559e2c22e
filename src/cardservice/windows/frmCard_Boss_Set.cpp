/*
 * Collects one master card and a list of secondary cards, then writes their binding. Numbers
 * arrive from the reader through Timer1 and CardRead, from the card dialog behind CmdBossRead, or,
 * for secondary cards, by typing; ReadTarget decides which box a presented card fills.
 * ReadBossCardNo and the master box have to agree, so code that fills the box sets ReadBossCardNo
 * first. Saving keeps a fixed order: an unsettled earlier binding, authorisation, the final
 * question, a fresh check of the cards, the write, and then bound().
 */
#include "cardservice/windows/frmCard_Boss_Set.h"

#include "app/CardReadRequest.h"
#include "app/windows/frmAffirm.h"
#include "cards/CardCommits.h"
#include "cardservice/CardBoss.h"
#include "cardservice/CardBossChange.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cardservice {

frmCard_Boss_Set::frmCard_Boss_Set(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_Boss_Set"));
    setWindowTitle(BossSetCaption);
    resize(560, 400);

    TxtSet_Boss = new QLineEdit(this);
    TxtSet_Boss->setObjectName(QStringLiteral("TxtSet_Boss"));
    TxtSet_Odd = new QLineEdit(this);
    TxtSet_Odd->setObjectName(QStringLiteral("TxtSet_Odd"));
    ListSet_Odd = new QListWidget(this);
    ListSet_Odd->setObjectName(QStringLiteral("ListSet_Odd"));
    TxtBossInfo = new QPlainTextEdit(this);
    TxtBossInfo->setObjectName(QStringLiteral("TxtBossInfo"));
    TxtBossInfo->setReadOnly(true);
    CmdBossRead = new QPushButton(QStringLiteral("读卡"), this);
    CmdBossRead->setObjectName(QStringLiteral("CmdBossRead"));
    CmdSet_Odd = new QPushButton(QStringLiteral("选择"), this);
    CmdSet_Odd->setObjectName(QStringLiteral("CmdSet_Odd"));
    CmdSet_Save = new QPushButton(QStringLiteral("确 认"), this);
    CmdSet_Save->setObjectName(QStringLiteral("CmdSet_Save"));
    CmdQuit = new QPushButton(QStringLiteral("退 出"), this);
    CmdQuit->setObjectName(QStringLiteral("CmdQuit"));
    // QDialog lets Return press an auto-default button. With that off, Return in a card box
    // reaches only the box's own returnPressed handler.
    for (QPushButton* b : {CmdBossRead, CmdSet_Odd, CmdSet_Save, CmdQuit}) b->setAutoDefault(false);
    PressOnEnter(this, {CmdBossRead, CmdSet_Odd, CmdSet_Save, CmdQuit});

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("主卡"), this), 0, 0);
    grid->addWidget(TxtSet_Boss, 0, 1);
    grid->addWidget(CmdBossRead, 0, 2);
    grid->addWidget(TxtBossInfo, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("附属卡"), this), 2, 0);
    grid->addWidget(TxtSet_Odd, 2, 1);
    grid->addWidget(CmdSet_Odd, 2, 2);
    grid->addWidget(ListSet_Odd, 3, 1, 1, 2);
    auto* note = new QLabel(QStringLiteral("说明：主卡必须刷卡读入，点击主卡与附属卡的输入框分别读入主卡与附属卡"), this);
    note->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmdSet_Save);
    buttons->addWidget(CmdQuit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note);
    layout->addLayout(buttons);

    Timer1 = new CardReadRequest(this);

    TxtSet_Boss->installEventFilter(this);
    TxtSet_Odd->installEventFilter(this);
    // The master is taken only from a card read: any other change empties
    // the box and forgets the card.
    connect(TxtSet_Boss, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Typing a 5 after a read "1001" gives "10015", which differs from ReadBossCardNo, so both
        // are emptied. The clear() below emits textChanged again with "", which now equals the
        // emptied ReadBossCardNo and ends the recursion.
        if (text == ReadBossCardNo) return;
        ReadBossCardNo.clear();
        TxtSet_Boss->clear();
    });
    connect(TxtSet_Boss, &QLineEdit::returnPressed, this, &frmCard_Boss_Set::TxtSet_Boss_Enter);
    connect(TxtSet_Odd, &QLineEdit::returnPressed, this, &frmCard_Boss_Set::TxtSet_Odd_Enter);
    connect(CmdSet_Odd, &QPushButton::clicked, this, &frmCard_Boss_Set::TxtSet_Odd_Enter);
    connect(CmdBossRead, &QPushButton::clicked, this, &frmCard_Boss_Set::CmdBossRead_Click);
    connect(CmdSet_Save, &QPushButton::clicked, this, &frmCard_Boss_Set::CmdSet_Save_Click);
    connect(CmdQuit, &QPushButton::clicked, this, &QDialog::close);
    connect(ListSet_Odd, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { ListSet_Odd_DblClick(ListSet_Odd->row(item)); });
    connect(Timer1, &CardReadRequest::CardRead, this, &frmCard_Boss_Set::CardRead);

    Affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };
    ReadCard = [] {
        // Emptied first so that a number left from an earlier use is not returned as if it had
        // just been read.
        PassValue.clear();
        mainwin::OpenTaskWindow(QStringLiteral("frmReadCard"), BossSetCaption);
        return PassValue;
    };

    ReadBossCardNo.clear();
    // Until showEvent sets a target, a card from the reader fills neither box.
    ReadTarget = -1;
    StartReadCard();
}

frmCard_Boss_Set::~frmCard_Boss_Set() = default;

void frmCard_Boss_Set::registerWindow()
{
    // A new dialog is built for each opening and destroyed when exec returns, so no card, list or
    // reader target carries over to the next one.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Boss_Set"), [] {
        frmCard_Boss_Set w(ui::ownerWindow());
        w.exec();
    });
}

void frmCard_Boss_Set::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show sets the focus and the target; a later show of the same dialog keeps the
    // box the cashier was working in.
    if (activated_) return;
    activated_ = true;
    TxtSet_Boss->setFocus();
    ReadTarget = 1;
}

bool frmCard_Boss_Set::eventFilter(QObject* watched, QEvent* event)
{
    // Only the two card boxes change the target. When the focus moves on to a button, the last box
    // still receives the next card. The events are only observed here and go on to the boxes as
    // usual.
    if (event->type() == QEvent::FocusIn) {
        if (watched == TxtSet_Boss) ReadTarget = 1;
        if (watched == TxtSet_Odd) ReadTarget = 2;
    } else if (event->type() == QEvent::FocusOut && watched == TxtSet_Boss && !TxtSet_Boss->text().isEmpty()) {
        ShowBossInfo(TxtSet_Boss->text());
    }
    return QDialog::eventFilter(watched, event);
}

void frmCard_Boss_Set::say(const QString& text)
{
    box::MsgBox(text, box::vbInformation, BossSetCaption);
}

void frmCard_Boss_Set::sayFailed(const QString& what, const QString& reason)
{
    box::MsgBox(what + QStringLiteral("原因：\n") + reason, box::vbCritical, BossSetCaption);
}

void frmCard_Boss_Set::StartReadCard()
{
    try {
        // A failed registration is told and the dialog stays usable. This is called again wherever
        // another dialog may have taken the reader over.
        Timer1->StartReadCard(BossReadRequest);
    } catch (const db::DbError& e) {
        sayFailed(QStringLiteral("读卡请求未能登记，"), CashierReason(e));
    }
}

bool frmCard_Boss_Set::CheckCard(int mode, const QString& cardNo)
{
    QString why;
    try {
        // Any mode other than 0 is checked as a secondary card. A database error counts as a
        // refusal, so callers go on only when the check really ran and found nothing against the
        // card.
        why = BossCardRefusal(db::AdoConn(), mode == 0 ? BossRole::Master : BossRole::Secondary, cardNo);
    } catch (const db::DbError& e) {
        sayFailed(QStringLiteral("读取数据时出错，"), CashierReason(e));
        return false;
    }
    if (why.isEmpty()) return true;
    say(why);
    return false;
}

void frmCard_Boss_Set::ShowBossInfo(const QString& cardNo)
{
    // Emptied before the read so that a failure does not leave the previous card's details beside
    // the new number.
    TxtBossInfo->clear();
    try {
        TxtBossInfo->setPlainText(BossInfoText(db::AdoConn(), cardNo));
    } catch (const db::DbError& e) {
        sayFailed(QStringLiteral("读取数据时出错，"), CashierReason(e));
    }
}

void frmCard_Boss_Set::CmdBossRead_Click()
{
    const QString cardNo = ReadCard ? ReadCard() : QString();
    if (!cardNo.isEmpty()) {
        // Must precede setText: the textChanged handler compares the box with this value and would
        // empty the box at once.
        ReadBossCardNo = cardNo;
        TxtSet_Boss->setText(cardNo);
        TxtSet_Odd->setFocus();
        ReadTarget = 2;
    }
    // The card dialog took the reader away.
    StartReadCard();
}

void frmCard_Boss_Set::TxtSet_Boss_Enter()
{
    // Serves both Return and a card from the reader. A refused card stays in the box and the focus
    // does not move on. For an accepted one, moving the focus out of the master box makes
    // eventFilter load the card's details.
    const QString text = TxtSet_Boss->text();
    if (text.trimmed().isEmpty()) return;
    if (!CheckCard(0, text)) return;
    TxtSet_Odd->setFocus();
    ReadTarget = 2;
}

void frmCard_Boss_Set::TxtSet_Odd_Enter()
{
    // Shared by Return, the button and the reader. A refused or repeated number stays in the box
    // to be seen; an accepted one moves to the list and leaves the box empty and focused, so
    // several cards can be entered in a row.
    const QString text = TxtSet_Odd->text();
    if (text.isEmpty()) return;
    if (!CheckCard(1, text)) return;
    if (!ListSet_Odd->findItems(text, Qt::MatchExactly).isEmpty()) {
        say(text + QStringLiteral(" 已选择，不可认重复选择"));
        return;
    }
    ListSet_Odd->addItem(text);
    TxtSet_Odd->clear();
    TxtSet_Odd->setFocus();
}

void frmCard_Boss_Set::ListSet_Odd_DblClick(int row)
{
    // takeItem hands the item over to the caller, so it has to be deleted here. For a row outside
    // the list it returns null, and deleting null does nothing.
    delete ListSet_Odd->takeItem(row);
}

void frmCard_Boss_Set::CardRead(const QString& chip)
{
    // Messages of this card are answered before the next card is taken.
    auto pause = Timer1->pausePolling();
    QString cardNo;
    try {
        cardNo = CardNoOfChip(chip);
    } catch (const db::DbError& e) {
        sayFailed(QStringLiteral("读取数据时出错，"), CashierReason(e));
        return;
    }
    if (cardNo.isEmpty()) {
        say(QStringLiteral("此卡不存在"));
        return;
    }
    // An accepted master moves the target to 2. Presenting three cards one after another therefore
    // fills the master box with the first and offers the other two to the list. With target -1 the
    // card is dropped without a message.
    if (ReadTarget == 1) {
        ReadBossCardNo = cardNo;
        TxtSet_Boss->setText(cardNo);
        TxtSet_Boss_Enter();
    } else if (ReadTarget == 2) {
        TxtSet_Odd->setText(cardNo);
        TxtSet_Odd_Enter();
    }
}

void frmCard_Boss_Set::CmdSet_Save_Click()
{
    const QString master = TxtSet_Boss->text();
    if (master.trimmed().isEmpty()) {
        say(QStringLiteral("必须选择主卡"));
        return;
    }
    if (ListSet_Odd->count() == 0) {
        say(QStringLiteral("必须选择附属卡"));
        return;
    }
    // The request is built from the cards as listed now, and the same object later marks the
    // binding as done or keeps it as unsettled.
    db::Database& db = db::AdoConn();
    QStringList listed;
    for (int i = 0; i < ListSet_Odd->count(); ++i) listed << ListSet_Odd->item(i)->text();
    // A binding of this master card told as not known is settled first.
    const CommitParticulars request = BossBindRequest(master, listed);
    if (!KeptCommits::mayRun(db, request, BossSetCaption)) return;
    std::optional<QString> authUser;
    try {
        // There are three results: no value ends the save, an empty code goes on without a checked
        // role list, and a filled code goes on after one. The code is passed on to the binding.
        authUser = AuthoriseBossChange(db, BossSetRolesSetting, CurUserCode, Affirm, BossSetCaption);
    } catch (const db::DbError& e) {
        sayFailed(QStringLiteral("读取数据时出错，"), CashierReason(e));
        return;
    }
    if (!authUser) return;
    // A role list was checked: the supervisor dialog may have taken the reader.
    if (!authUser->isEmpty()) StartReadCard();
    if (box::MsgBox(QStringLiteral("是否要确认以上设置？"), box::vbYesNo | box::vbQuestion, BossSetCaption) != box::vbYes)
        return;
    // The cards were checked on entry, but time has passed in the dialogs since, so all of them
    // are checked again. The first refusal stops the save before anything is written.
    if (!CheckCard(0, master)) return;
    QStringList secondaries;
    for (int i = 0; i < ListSet_Odd->count(); ++i) {
        const QString s = ListSet_Odd->item(i)->text();
        if (!CheckCard(1, s)) return;
        // Entering a secondary card does not compare it with the master, and the master can change
        // after the list is filled, so the two are compared here.
        if (s == master) {
            say(QStringLiteral("附属卡与主卡不能为同一张卡"));
            return;
        }
        secondaries << s;
    }
    // Taken after the last question, so the time spent waiting for answers is not part of it.
    const QString time = GetServerTime();
    qint64 masterRow = 0;
    try {
        // On any failure below, the master and the list stay as they are, so the cashier can try
        // again without entering the cards anew.
        masterRow = BindSecondaryCards(db, master, secondaries, *authUser, CurUserCode, time);
    } catch (const BossChangeRefused& e) {
        // Another workstation changed a card since the checks.
        sayFailed(QStringLiteral("处理时出错，操作未能完成!"), e.message());
        return;
    } catch (const CommitOutcomeUnknown& e) {
        QJsonObject slip;
        // The commit may or may not have taken effect. If the exception carries the row number, it
        // is kept with the request as text under changeId; otherwise the slip stays empty.
        if (const qint64* row = e.noted<qint64>()) slip = {{QStringLiteral("changeId"), QString::number(*row)}};
        KeptCommits::keepAndTell(db, request, e, BossSetCaption, slip);
        return;
    } catch (const db::DbError& e) {
        sayFailed(QStringLiteral("处理时出错，操作未能完成!"), CashierReason(e));
        return;
    }
    // Reached only when the write is known to have succeeded; the refused, unknown and failed
    // outcomes have all returned above.
    KeptCommits::done(request);
    // A release of a secondary found in before is no longer alike a later one.
    for (const QString& s : std::as_const(secondaries)) cards::CardChanged(s);
    bound(masterRow);
}

void frmCard_Boss_Set::bound(qint64 masterRow)
{
    // Emptied before the question, so a second press of the confirm button cannot submit the same
    // secondary cards. Answering no closes the dialog; answering yes leaves it open with the
    // master still in its box.
    ListSet_Odd->clear();
    if (box::MsgBox(QStringLiteral("操作成功，是否要打印确认单"), box::vbYesNo | box::vbQuestion, BossSetCaption)
        != box::vbYes) {
        close();
        return;
    }
    // Without a positive row number there is no record to print from, so the receipt is left out.
    if (masterRow > 0) PrintBossChangeReceipt(db::AdoConn(), masterRow, BossSetCaption);
}

} // namespace cardservice
