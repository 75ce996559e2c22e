/*
 * Releases a secondary card from its master card. Enter leads from the master's box to the
 * secondary's and on to the confirm button, whose handler does the work. CmdSet_Save_Click checks
 * the entries, an earlier unsettled release, the authorisation, the user's confirmation, both
 * cards and their binding, in that order, and writes only after all have passed. A refusal or
 * error is told and leaves the window open, an unknown outcome is kept through KeptCommits, and
 * success goes on to released(), which offers the receipt.
 */
#include "cardservice/windows/frmCard_Boss_Cancel.h"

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
#include "ui/windows/SelectOnFocus.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cardservice {

frmCard_Boss_Cancel::frmCard_Boss_Cancel(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_Boss_Cancel"));
    setWindowTitle(BossCancelCaption);
    resize(380, 160);

    TxtSet_Boss = new QLineEdit(this);
    TxtSet_Boss->setObjectName(QStringLiteral("TxtSet_Boss"));
    TxtSet_Odd = new QLineEdit(this);
    TxtSet_Odd->setObjectName(QStringLiteral("TxtSet_Odd"));
    CmdSet_Save = new QPushButton(QStringLiteral("确 认"), this);
    CmdSet_Save->setObjectName(QStringLiteral("CmdSet_Save"));
    CmdQuit = new QPushButton(QStringLiteral("退 出"), this);
    CmdQuit->setObjectName(QStringLiteral("CmdQuit"));
    // In a QDialog, Enter in a line edit also clicks an auto-default button. With that switched
    // off, Enter in TxtSet_Odd only moves the focus to the confirm button and does not start the
    // release at once.
    for (QPushButton* b : {CmdSet_Save, CmdQuit}) b->setAutoDefault(false);
    PressOnEnter(this, {CmdSet_Save, CmdQuit});

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("主卡"), this), 0, 0);
    grid->addWidget(TxtSet_Boss, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("附属卡"), this), 1, 0);
    grid->addWidget(TxtSet_Odd, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmdSet_Save);
    buttons->addWidget(CmdQuit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);

    TxtSet_Boss->installEventFilter(this);
    TxtSet_Odd->installEventFilter(this);
    connect(TxtSet_Boss, &QLineEdit::returnPressed, this, &frmCard_Boss_Cancel::TxtSet_Boss_Enter);
    connect(TxtSet_Odd, &QLineEdit::returnPressed, this, [this] { CmdSet_Save->setFocus(); });
    connect(CmdSet_Save, &QPushButton::clicked, this, &frmCard_Boss_Cancel::CmdSet_Save_Click);
    connect(CmdQuit, &QPushButton::clicked, this, &QDialog::close);

    // The dialog leaves the confirmed user in AffirmUserCode, which is read after exec() has
    // returned. CmdSet_Save_Click passes on this member, so assigning another function replaces
    // the dialog.
    Affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };
}

void frmCard_Boss_Cancel::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Boss_Cancel"), [] {
        frmCard_Boss_Cancel w(ui::ownerWindow());
        w.exec();
    });
}

void frmCard_Boss_Cancel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (activated_) return;
    activated_ = true;
    TxtSet_Boss->setFocus();
}

bool frmCard_Boss_Cancel::eventFilter(QObject* watched, QEvent* event)
{
    // Both card boxes share this filter, and the cast picks out whichever one got the focus.
    if (event->type() == QEvent::FocusIn)
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            SelectAllOnceFocused(box);
    return QDialog::eventFilter(watched, event);
}

void frmCard_Boss_Cancel::say(const QString& text)
{
    box::MsgBox(text, box::vbInformation, BossCancelCaption);
}

void frmCard_Boss_Cancel::sayFailed(const QString& what, const QString& reason)
{
    box::MsgBox(what + QStringLiteral("原因：\n") + reason, box::vbCritical, BossCancelCaption);
}

// Tells the reason itself, so callers just stop on false. A card whose data could not be read
// counts as refused.
bool frmCard_Boss_Cancel::CheckCardNo(const QString& cardNo)
{
    QString why;
    try {
        why = ReleaseCardRefusal(db::AdoConn(), cardNo);
    } catch (const db::DbError& e) {
        sayFailed(QStringLiteral("读取数据时出错，"), CashierReason(e));
        return false;
    }
    if (why.isEmpty()) return true;
    say(why);
    return false;
}

void frmCard_Boss_Cancel::TxtSet_Boss_Enter()
{
    const QString text = TxtSet_Boss->text();
    // A blank or refused number keeps the focus in the master's box.
    if (text.trimmed().isEmpty() || !CheckCardNo(text)) return;
    TxtSet_Odd->setFocus();
}

void frmCard_Boss_Cancel::CmdSet_Save_Click()
{
    // Both numbers are read once, so the checks, the questions, the release and the receipt all
    // concern the same pair.
    const QString master = TxtSet_Boss->text();
    const QString secondary = TxtSet_Odd->text();
    if (master.trimmed().isEmpty()) {
        say(QStringLiteral("必须选择主卡"));
        return;
    }
    if (secondary.trimmed().isEmpty()) {
        say(QStringLiteral("必须选择附属卡"));
        return;
    }
    if (master == secondary) {
        say(QStringLiteral("主卡与附属卡不可以为同一张卡"));
        return;
    }
    db::Database& db = db::AdoConn();
    // A release of this secondary card told as not known is settled first.
    const CommitParticulars request = BossReleaseRequest(master, secondary);
    // The same request goes to mayRun, keepAndTell and done, so that all three speak of one
    // release of this pair.
    if (!KeptCommits::mayRun(db, request, BossCancelCaption)) return;
    std::optional<QString> authUser;
    try {
        authUser = AuthoriseBossChange(db, BossCancelRolesSetting, CurUserCode, Affirm, BossCancelCaption);
    } catch (const db::DbError& e) {
        sayFailed(QStringLiteral("读取数据时出错，"), CashierReason(e));
        return;
    }
    // The test is whether a user was returned at all, not whether the code has text. Without one
    // the release ends before the confirmation is asked.
    if (!authUser) return;
    if (box::MsgBox(QStringLiteral("是否要确认以上设置？"), box::vbYesNo | box::vbQuestion, BossCancelCaption) != box::vbYes)
        return;
    // The master is checked again because Tab or the mouse can reach the button without Enter, and
    // the secondary has not been checked before. The first refusal ends the line, so only one
    // message appears.
    if (!CheckCardNo(master) || !CheckCardNo(secondary)) return;
    qint64 masterRow = 0;
    try {
        // Each card may pass on its own without the two belonging together, so the pair is checked
        // as well. The release can still refuse after this, since another workstation may act in
        // between.
        if (!AreBound(db, master, secondary)) {
            say(NotBoundText(master, secondary));
            return;
        }
        masterRow = ReleaseSecondaryCard(db, master, secondary, *authUser, CurUserCode, GetServerTime());
    } catch (const BossChangeRefused& e) {
        // Released (or bound elsewhere) by another workstation meanwhile.
        say(e.message());
        return;
    } catch (const CommitOutcomeUnknown& e) {
        // Whether the release was written is not known here, so neither success nor failure is
        // told. A row id noted by the exception is kept in the slip as text, 57 as "57"; without
        // one the slip stays empty.
        QJsonObject slip;
        if (const qint64* row = e.noted<qint64>()) slip = {{QStringLiteral("changeId"), QString::number(*row)}};
        KeptCommits::keepAndTell(db, request, e, BossCancelCaption, slip);
        return;
    } catch (const db::DbError& e) {
        sayFailed(QStringLiteral("处理时出错，操作未能完成!"), CashierReason(e));
        return;
    }
    // Reached only when the release returned normally. The request is settled and the card's
    // change announced before released() puts up its question, so neither waits for the user's
    // answer.
    KeptCommits::done(request);
    cards::CardChanged(master);
    released(masterRow);
}

void frmCard_Boss_Cancel::released(qint64 masterRow)
{
    // Any answer other than yes closes the window. After a yes it stays open, and the receipt is
    // printed from the row the release returned.
    if (box::MsgBox(QStringLiteral("操作成功，是否要打印确认单"), box::vbYesNo | box::vbQuestion, BossCancelCaption)
        != box::vbYes) {
        close();
        return;
    }
    // Only a row id above 0 can name a record to print; with 0 the receipt is left out.
    if (masterRow > 0) PrintBossChangeReceipt(db::AdoConn(), masterRow, BossCancelCaption);
}

} // namespace cardservice
