/*
 * Turns a typed mobile number into a card number for the caller. Past four characters
 * TxtTel_Change offers matching numbers in ListCard, which is steered from TxtTel by eventFilter
 * and TxtTel_KeyDown so that the box keeps the focus. Command1_Click checks the number, accepts it
 * at once if the card exists, and otherwise issues one after a question. An issue whose outcome
 * stayed unknown is recorded with KeptCommits and has to be settled before the same number is
 * tried again. ReadMPhoneCard() is written just before accept(), so each refusal, error or exit
 * leaves it untouched.
 */
#include "cards/windows/frmRead_Card_MPhoneCard.h"

#include "cards/CardCommits.h"
#include "cards/CardDialogVars.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using box::MsgBox;

namespace {
// Rows the highlight moves on PageUp and PageDown; the visible height of the list plays no part in
// it.
constexpr int PageRows = 15;
}

frmRead_Card_MPhoneCard::frmRead_Card_MPhoneCard(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("使用手机号码卡"));
    setModal(true);

    const QString captions[3] = {QStringLiteral("手机号码"), QStringLiteral("卡类型"), QStringLiteral("客户名称")};
    for (int i = 0; i < 3; ++i) Label1[i] = new QLabel(captions[i], this);
    TxtTel = new QLineEdit(this);
    TxtTel->setObjectName(QStringLiteral("TxtTel"));
    TxtTel->installEventFilter(this);
    ComCardType = new QComboBox(this);
    ComCardType->setObjectName(QStringLiteral("ComCardType"));
    TxtClient = new QLineEdit(this);
    TxtClient->setObjectName(QStringLiteral("TxtClient"));
    Command1[0] = new QPushButton(QStringLiteral("确 认"), this);
    Command1[1] = new QPushButton(QStringLiteral("退 出"), this);
    for (QPushButton* b : Command1) b->setAutoDefault(false);
    PressOnEnter(this, {Command1[0], Command1[1]});
    connect(Command1[0], &QPushButton::clicked, this, &frmRead_Card_MPhoneCard::Command1_Click);
    connect(Command1[1], &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1[0], 0, 0);
    grid->addWidget(TxtTel, 0, 1);
    grid->addWidget(Label1[1], 1, 0);
    grid->addWidget(ComCardType, 1, 1);
    grid->addWidget(Label1[2], 2, 0);
    grid->addWidget(TxtClient, 2, 1);
    grid->setColumnMinimumWidth(1, 240);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    auto* root = new QVBoxLayout(this);
    root->addLayout(grid);
    root->addStretch();
    root->addLayout(buttons);
    setMinimumSize(380, 260);

    // Over the other controls, outside the layout.
    ListCard = new QListWidget(this);
    ListCard->setObjectName(QStringLiteral("ListCard"));
    // If the list could take the focus, clicking it would send FocusOut to TxtTel, and eventFilter
    // would hide the list before itemClicked arrived.
    ListCard->setFocusPolicy(Qt::NoFocus);
    ListCard->hide();
    connect(ListCard, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { fillFromList(item->text(), false); });
    connect(TxtTel, &QLineEdit::textChanged, this, &frmRead_Card_MPhoneCard::TxtTel_Change);

    try {
        types_ = cards::PhoneCardTypes(db::AdoConn());
    } catch (const db::DbError& e) {
        // The window still opens without types. An existing card can be used as before, while a
        // new issue is stopped in Command1_Click because no type is selected.
        reportError(e);
    }
    // Entries are added in the order of types_, so the index in the box is also the index of the
    // type's code. Sorting the box would break this.
    for (const cards::PhoneCardType& t : types_) ComCardType->addItem(t.name);
    ComCardType->setCurrentIndex(types_.isEmpty() ? -1 : 0);
}

void frmRead_Card_MPhoneCard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TxtTel->setFocus();
    placeList();
}

void frmRead_Card_MPhoneCard::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeList();
}

void frmRead_Card_MPhoneCard::placeList()
{
    // As tall as its entries need, within the window.
    const QRect r = TxtTel->geometry();
    const int rows = qMax(ListCard->count(), 1);
    // With rows 18 pixels high and a frame of 1, six entries want 6 * 18 + 2 = 110 pixels. If
    // TxtTel ends at row 40 of a 260 pixel window, 260 - 40 - 4 = 216 are available, so six fit,
    // while fifteen would want 272 and are cut to 216, leaving the rest to scrolling.
    const int wanted = rows * ListCard->sizeHintForRow(0) + 2 * ListCard->frameWidth();
    ListCard->setGeometry(r.left(), r.bottom() + 1, r.width(), qMin(wanted, height() - r.bottom() - 4));
    ListCard->raise();
}

void frmRead_Card_MPhoneCard::reportError(const std::exception& e)
{
    MsgBox(box::withReason(QStringLiteral("操作出错，"), CashierReason(e)),
           box::vbCritical, windowTitle());
}

void frmRead_Card_MPhoneCard::TxtTel_Change()
{
    const QString typed = TxtTel->text();
    // Suggestions start with the fifth character, so short beginnings cause no query. The flag
    // covers a number put in by fillFromList, which would otherwise open the list again at once.
    if (typed.size() <= 4 || fillingFromList_) {
        ListCard->hide();
        return;
    }
    ListCard->clear();
    try {
        ListCard->addItems(cards::PhoneCardSuggestions(db::AdoConn(), typed));
    } catch (const db::DbError& e) {
        // Suggestions are a help only: without them the number is typed in full.
        WriteErrorLog(QStringLiteral("读取手机卡号提示时出错：") + e.reason());
    }
    if (ListCard->count() > 0) {
        placeList();
        ListCard->show();
    } else {
        ListCard->hide();
    }
}

void frmRead_Card_MPhoneCard::fillFromList(const QString& number, bool selectAll)
{
    // setText emits textChanged before it returns, so TxtTel_Change runs while the flag is set.
    // The flag must be cleared straight afterwards, or typing would bring no more suggestions.
    fillingFromList_ = true;
    TxtTel->setText(number);
    fillingFromList_ = false;
    if (selectAll) TxtTel->selectAll();
    ListCard->hide();
}

void frmRead_Card_MPhoneCard::moveHighlight(int by)
{
    const int last = ListCard->count() - 1;
    // With nothing highlighted currentRow() is -1, so Down gives row 0 and PageDown gives row 14,
    // or the last row of a shorter list. Moves past either end stop there. The list must not be
    // empty, as last would be -1 and the bounds reversed; TxtTel_KeyDown checks that first.
    ListCard->setCurrentRow(qBound(0, ListCard->currentRow() + by, last));
}

bool frmRead_Card_MPhoneCard::TxtTel_KeyDown(int key)
{
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Enter has two meanings: with no row highlighted it confirms the number as typed, and with
    // one highlighted it falls through to the switch below and takes that row.
    if (enter && !TxtTel->text().isEmpty() && (ListCard->isHidden() || ListCard->currentRow() < 0)) {
        Command1_Click();
        return true;
    }
    if (ListCard->isHidden() || ListCard->count() == 0) return false;
    switch (key) {
    // Consumed here, so the first Escape closes just the list. Once the list is hidden, Escape
    // passes on to QDialog, which rejects the window.
    case Qt::Key_Escape: ListCard->hide(); return true;
    case Qt::Key_Up: moveHighlight(-1); return true;
    case Qt::Key_Down: moveHighlight(1); return true;
    case Qt::Key_PageUp: moveHighlight(-PageRows); return true;
    case Qt::Key_PageDown: moveHighlight(PageRows); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (QListWidgetItem* item = ListCard->currentItem()) fillFromList(item->text(), true);
        return true;
    default: return false;
    }
}

bool frmRead_Card_MPhoneCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TxtTel) {
        if (event->type() == QEvent::KeyPress) {
            if (TxtTel_KeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
        } else if (event->type() == QEvent::FocusOut) {
            ListCard->hide();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmRead_Card_MPhoneCard::Command1_Click()
{
    const QString number = TxtTel->text();
    const QString refusal = cards::PhoneNumberError(number);
    if (!refusal.isEmpty()) {
        MsgBox(refusal, box::vbInformation, windowTitle());
        TxtTel->setFocus();
        return;
    }
    const int row = ComCardType->currentIndex();
    // Built before the card is looked up, because its kind and subject are what an earlier
    // unsettled issue is found by. With no type selected, itemText(-1) gives an empty string.
    const CommitParticulars request = cards::PhoneCardRequest(number, ComCardType->itemText(row));
    try {
        db::Database& conn = db::AdoConn();
        // An issue of this number told as not known is settled first: until
        // then nothing tells whether the number is a card.
        if (KeptCommits::isOpen(request.kind, request.subject) && !KeptCommits::mayRun(conn, request, windowTitle()))
            return;
        // For an existing card the whole block is skipped, so the selected type and the client
        // name have no effect on it.
        if (!cards::PhoneCardExists(conn, number)) {
            // Checked ahead of the question and of types_[row] below, which would be out of range
            // if the types could not be read.
            if (row < 0 || row >= types_.size()) {
                MsgBox(QStringLiteral("必须选择卡类型"), box::vbInformation, windowTitle());
                return;
            }
            if (!KeptCommits::mayRun(conn, request, windowTitle())) return;
            if (MsgBox(QStringLiteral("该号码不存在，是否新增？"), box::vbYesNo | box::vbQuestion, windowTitle())
                != box::vbYes)
                return;
            // The earlier check and this issue are separate steps, so another till can take the
            // number in between; that comes back as Conflict. Only Issued goes on to accept the
            // window, while the other results return with it still open for another try.
            switch (cards::IssuePhoneCard(conn, number, types_[row].code, ComCardType->itemText(row),
                                          cards::PhoneCardHolder(TxtClient->text()), CurUserCode)) {
            case cards::PhoneCardIssue::Issued:
                KeptCommits::done(request);
                break;
            case cards::PhoneCardIssue::TypeGone:
                MsgBox(QStringLiteral("指定的卡类型不存在"), box::vbInformation, windowTitle());
                return;
            case cards::PhoneCardIssue::Conflict:
                MsgBox(QStringLiteral("该号码已被其他收银台发行，请重新确认"), box::vbInformation, windowTitle());
                TxtTel->setFocus();
                return;
            }
        }
    } catch (const CommitOutcomeUnknown& e) {
        // Handlers are tried in order, so this one must stand before the general one, which would
        // only report the error and not keep the request. The connection is fetched again because
        // conn belongs to the try block.
        KeptCommits::keepAndTell(db::AdoConn(), request, e, windowTitle());
        return;
    } catch (const std::exception& e) {
        reportError(e);
        return;
    }
    cards::ReadMPhoneCard() = number;
    accept();
}
