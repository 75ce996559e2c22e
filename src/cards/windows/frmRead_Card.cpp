/*
 * Builds a ten-row grid and fills it from several sources: two polling timers, buttons and hot
 * keys, child windows that leave their answer in shared variables, and a number waiting at
 * opening. Card numbers go through load(), which holds both polls while cards::LoadCardInfo works
 * with the dialog through its CardReadView overrides. Grid rows 1 to 10 share their index with
 * cards::PayCards(), so a row button finds its card there. Handlers run inside guarded(), which
 * turns a database error into a message, and unload() stops the polls and withdraws requests once,
 * from done() or the destructor. A small second dialog picks a room and writes its code to RCardHC
 * for the reader request.
 */
#include "cards/windows/frmRead_Card.h"

#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/windows/frmAffirm.h"
#include "cards/CardDialogVars.h"
#include "cards/CardDiscount.h"
#include "cards/CardLoad.h"
#include "cards/CardLookup.h"
#include "cards/CardMiniApp.h"
#include "cards/CardPayInfo.h"
#include "cards/windows/frmCard_Input_PassWord.h"
#include "checkout/PayBill.h"
#include "checkout/PayRecords.h"
#include "checkout/windows/frmPay.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

using namespace box;

namespace {

// Compared with InfoKind; a match means a room asked for the checkout, which fixes the reader to
// that room.
const QString kRoomCheckout = QStringLiteral("贵宾卡结帐");
// Kept apart from the check box because Check1_Click rebuilds the caption from it, so an earlier
// room number never piles up in the text.
const QString kCheckCaption = QStringLiteral("允许房间刷卡");

// Grid columns: row number, the seven cells, then the three row buttons.
constexpr int ColNo = 0;
// The label cells take columns 0 to 7, so the three buttons start at 8.
constexpr int ColInfo = 8;
constexpr int ColAC = 9;
constexpr int ColItems = 10;

QLabel* cellBox(QWidget* parent, const QString& text = {})
{
    auto* l = new QLabel(text, parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumHeight(26);
    return l;
}

} // namespace

// The order matters: formLoad() may already load a card, which writes cells, moves the entry
// buttons and shows boxes, so every widget and connection must exist before it runs.
frmRead_Card::frmRead_Card(QWidget* parent) : QDialog(parent)
{
    baseCaption_ = QStringLiteral("贵宾卡读卡");
    setWindowTitle(baseCaption_);
    Timer1 = new CardReadRequest(this);
    connect(Timer1, &CardReadRequest::CardRead, this, &frmRead_Card::cardRead);
    TimerWxAPP.setInterval(1000);
    connect(&TimerWxAPP, &QTimer::timeout, this, &frmRead_Card::TimerWxAPP_Timer);

    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(2);
    grid_->setVerticalSpacing(2);
    const QStringList headers{QStringLiteral("序号"), QStringLiteral("卡号"), QStringLiteral("卡类型"),
                              QStringLiteral("卡余额"), QStringLiteral("赠送金额"), QStringLiteral("卡积分"),
                              QStringLiteral("预授权"), QStringLiteral("折扣率")};
    // Lets the loops below address the label arrays by grid column: columns[c] is Label(c+1), so
    // columns[3][2] is Label4[2], the balance in row 2.
    QLabel** columns[] = {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8};
    for (int c = 0; c < 8; ++c) {
        columns[c][0] = cellBox(this, headers.at(c));
        columns[c][0]->setStyleSheet(QStringLiteral("font-weight: bold;"));
        grid_->addWidget(columns[c][0], 0, c);
    }
    // The header row has no buttons; index 0 is set to null because the arrays have no
    // initialisers of their own.
    CmdCardInfo[0] = CmdCardAC[0] = Command2[0] = nullptr;
    for (int i = 1; i <= Rows; ++i) {
        Label1[i] = cellBox(this, QString::number(i));
        grid_->addWidget(Label1[i], i, ColNo);
        // Starts at 1 because column 0, the row number, was filled just above with its own text.
        for (int c = 1; c < 8; ++c) {
            columns[c][i] = cellBox(this);
            grid_->addWidget(columns[c][i], i, c);
        }
        CmdCardInfo[i] = new QPushButton(this);
        CmdCardInfo[i]->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
        CmdCardInfo[i]->setToolTip(QStringLiteral("卡信息"));
        CmdCardAC[i] = new QPushButton(QStringLiteral("充值"), this);
        Command2[i] = new QPushButton(QStringLiteral("赠送"), this);
        // Row buttons stay disabled until enableRowButtons() is called for their row. HotKey
        // relies on this to find loaded rows.
        for (QPushButton* b : {CmdCardInfo[i], CmdCardAC[i], Command2[i]}) {
            b->setEnabled(false);
            b->setAutoDefault(false);
        }
        grid_->addWidget(CmdCardInfo[i], i, ColInfo);
        grid_->addWidget(CmdCardAC[i], i, ColAC);
        grid_->addWidget(Command2[i], i, ColItems);
        connect(CmdCardInfo[i], &QPushButton::clicked, this, [this, i] { CmdCardInfo_Click(i); });
        connect(CmdCardAC[i], &QPushButton::clicked, this, [this, i] { CmdCardAC_Click(i); });
        connect(Command2[i], &QPushButton::clicked, this, [this, i] { Command2_Click(i); });
    }
    Label12[0] = new QLabel(QStringLiteral("合计："), this);
    Label12[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid_->addWidget(Label12[0], Rows + 1, 1, 1, 2);
    for (int k = 1; k <= 4; ++k) {
        Label12[k] = cellBox(this, QStringLiteral("0"));
        // Total k stands in column 2 + k: total 1 in column 3 under the balance, total 4 in column
        // 6 under the pre-authorisation. Columns 1 and 2 are taken by the caption, which spans
        // both.
        grid_->addWidget(Label12[k], Rows + 1, 2 + k);
    }
    grid_->setColumnMinimumWidth(1, 120);
    grid_->setColumnMinimumWidth(2, 100);
    for (int c = 3; c < 8; ++c) grid_->setColumnMinimumWidth(c, 80);

    // The entry buttons stand over the first empty row's number, type and
    // balance cells.
    CmdInputCard = new QPushButton(QStringLiteral("录入卡号(F11)"), this);
    CmdReadMagnet = new QPushButton(QStringLiteral("读可视卡(F2)"), this);
    CmdFinger = new QPushButton(QStringLiteral("读指纹(F3)"), this);
    // Needs the grid and all three buttons. fingerInUse_ is still false here, so the fingerprint
    // button stays hidden until formLoad() has looked it up.
    moveEntryButtons(1);

    CmdReadMagnetic = new QPushButton(QStringLiteral("读磁条卡(F10)"), this);
    CmdMPhoneCard = new QPushButton(QStringLiteral("手机号码卡(F12)"), this);
    CmdCustomBroke = new QPushButton(QStringLiteral("折扣"), this);
    CmdCustomBroke->hide();
    Check1 = new QCheckBox(kCheckCaption, this);
    Check2 = new QCheckBox(QStringLiteral("定义不折扣的项目及数量"), this);
    Label9 = new QLabel(QStringLiteral("F9：查询卡信息"), this);
    Command1 = new QPushButton(QStringLiteral("关 闭(Esc)"), this);
    // No button is the dialog's default, the entry buttons neither: one
    // took Enter given on another button or a check box.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    // findChildren sees the buttons that exist at this moment, the thirty row buttons included. A
    // button created further down would miss both this and the autoDefault loop.
    PressOnEnter(this, findChildren<QPushButton*>());

    picHolder = new QLabel(this);
    picHolder->setFrameStyle(QFrame::Box);
    picHolder->setAlignment(Qt::AlignCenter);
    picHolder->setFixedSize(110, 130);
    picHolder->hide();

    auto* options = new QHBoxLayout;
    options->addWidget(Check1);
    options->addWidget(Check2);
    options->addStretch();
    options->addWidget(Label9);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CmdReadMagnetic);
    buttons->addWidget(CmdMPhoneCard);
    buttons->addWidget(CmdCustomBroke);
    buttons->addStretch();
    buttons->addWidget(Command1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid_);
    all->addLayout(options);
    all->addLayout(buttons);

    connect(CmdInputCard, &QPushButton::clicked, this, &frmRead_Card::CmdInputCard_Click);
    connect(CmdReadMagnet, &QPushButton::clicked, this, &frmRead_Card::CmdReadMagnet_Click);
    connect(CmdFinger, &QPushButton::clicked, this, &frmRead_Card::CmdFinger_Click);
    connect(CmdReadMagnetic, &QPushButton::clicked, this, &frmRead_Card::CmdReadMagnetic_Click);
    connect(CmdMPhoneCard, &QPushButton::clicked, this, &frmRead_Card::CmdMPhoneCard_Click);
    connect(CmdCustomBroke, &QPushButton::clicked, this, &frmRead_Card::CmdCustomBroke_Click);
    // clicked, unlike toggled, is not emitted by setChecked(). Code that sets a box itself must
    // therefore call the handler, as formLoad() does, and Check2_Click can untick its box without
    // being entered again.
    connect(Check1, &QCheckBox::clicked, this, &frmRead_Card::Check1_Click);
    connect(Check2, &QCheckBox::clicked, this, &frmRead_Card::Check2_Click);
    connect(Command1, &QPushButton::clicked, this, &QDialog::reject);

    // Hot keys act only while this dialog is the active window; Esc closes
    // it as every dialog's Esc does.
    for (const QString& k : {QStringLiteral("F2"), QStringLiteral("F3"), QStringLiteral("F9"), QStringLiteral("F10"),
                             QStringLiteral("F11"), QStringLiteral("F12")}) {
        auto* s = new QShortcut(QKeySequence(k), this);
        s->setContext(Qt::WindowShortcut);
        // A key held down would otherwise open its window or send its request over and over.
        s->setAutoRepeat(false);
        connect(s, &QShortcut::activated, this, [this, k] { HotKey(k); });
    }

    selectHouse = [](frmRead_Card& owner) {
        frmRead_Card_SelectHouse picker(&owner.RCardHC, &owner);
        picker.exec();
    };

    formLoad();
    CmdInputCard->setFocus();
}

frmRead_Card::~frmRead_Card()
{
    // Covers a dialog destroyed without having been closed; after done() the call returns at once.
    unload();
}

// Only db::DbError is caught; other exceptions pass through. The rest of the handler is skipped,
// but what it did before the error stays, so related steps belong in one guarded block and
// independent ones in separate blocks.
void frmRead_Card::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const db::DbError& e) {
        MsgBox(withReason(QStringLiteral("读取贵宾卡时出错,"), CashierReason(e)), vbCritical, caption());
    }
}

// Runs in three guarded blocks so that a failure in one does not stop the next: without the
// fingerprint lookup the cards can still be read, and without the reader the mini-app request is
// still made.
void frmRead_Card::formLoad()
{
    fingerInUse_ = false;
    guarded([this] { fingerInUse_ = FingerInfoExists(); });
    CmdFinger->setVisible(fingerInUse_);
    // Must come before any load: caption() returns the window title, and message boxes and task
    // windows are given it.
    baseCaption_ += QStringLiteral("___本单合计金额：") + cards::CardBillMoney().toFixed(1);
    setWindowTitle(baseCaption_);

    guarded([this] {
        db::Database& db = db::AdoConn();
        Check1->setVisible(GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("是否允许在房间刷贵宾卡结帐"),
                                          QStringLiteral("是"))
                           == QStringLiteral("是"));
        CmdMPhoneCard->setVisible(cards::AnyPhoneCardType(db));

        if (InfoKind != kRoomCheckout) {
            StartReadCard(QString());
        } else {
            // A room asked for the checkout: its own reader reads the card,
            // and the room may not be given up.
            Check1->setVisible(true);
            Check1->setEnabled(false);
            Check1->setChecked(true);
            // Called by hand because setChecked() does not emit clicked. It copies InfoHouseCode
            // to RCardHC and puts the room number in the caption.
            Check1_Click();
            StartReadCard(InfoHouseCode);
            SendRoomVoice(InfoHouseCode,
                          QStringLiteral("消费总额：") + cards::CardBillMoney().toString() + QStringLiteral("元"),
                          QStringLiteral("46"));
        }

        if (!ReadAgoCardNo.isEmpty()) {
            // Copied and cleared before the load, so the waiting number is used once, even when
            // the load fails or the dialog is opened again.
            const QString cardNo = ReadAgoCardNo;
            ReadAgoCardNo.clear();
            const bool ask = GetSystemSetup(db, QStringLiteral("收银"),
                                            QStringLiteral("贵宾卡预授权结帐时是否还要检测卡密码"),
                                            QStringLiteral("是"))
                             == QStringLiteral("是");
            // Row 0 together with a number stands for a new card, as in the other sources;
            // CmdCardAC_Click passes a real row instead.
            load(0, cardNo, QString(), ask, QString());
        }
    });
    // If the request cannot be made, appRequestId_ stays 0 and the poll is not started; the other
    // sources keep working.
    guarded([this] {
        appRequestId_ = cards::StartAppCardRequest(db::AdoConn(), cards::CardBillMoney(), CurUserCode, PCName);
        TimerWxAPP.start();
    });
}

// QDialog's accept, reject and close box all end here, so the polls are stopped and the requests
// withdrawn before exec() returns to the caller.
void frmRead_Card::done(int r)
{
    unload();
    QDialog::done(r);
}

void frmRead_Card::unload()
{
    if (unloaded_) return;
    // Set before anything else, since load() and the timer handler read it to decide whether a
    // poll may be started again.
    unloaded_ = true;
    // Polls stop first, and before the connection check, so that no tick comes in after closing
    // even when the database is gone.
    Timer1->StopReadCard();
    TimerWxAPP.stop();
    // The card-reader request stays until the next window replaces it.
    if (!db::hasAdoConn()) return;
    // Logs instead of using guarded(): this also runs from the destructor, where an escaping
    // exception would end the program, and the cashier is already leaving. If the first clearing
    // fails, the second is skipped.
    try {
        ClearVisualCardRequests();
        cards::ClearAppRequests(db::AdoConn(), PCName);
    } catch (const db::DbError& e) {
        // Replaced by the next card window's requests anyway.
        WriteErrorLog(QStringLiteral("清除读卡请求时出错：") + e.reason());
    }
}

// ---- sources ----

void frmRead_Card::load(int index, const QString& cardNo, const QString& idCardNo, bool askPassWord,
                        const QString& markers)
{
    // No other card may come in while one is checked: the boxes of the
    // check run the event loop, and a second load started from a poll
    // there would pass the twice-on-the-bill check beside the first.
    struct Pause {
        frmRead_Card& w;
        // Whether each poll was running on entry. TimerWxAPP_Timer stops its own poll before
        // loading, so app is false there and the pause does not restart it between two cards of
        // one answer.
        bool reader, app;
        explicit Pause(frmRead_Card& owner)
            : w(owner), reader(owner.Timer1->timer().isActive()), app(owner.TimerWxAPP.isActive())
        {
            w.loading_ = true;
            w.Timer1->timer().stop();
            w.TimerWxAPP.stop();
        }
        // A destructor so that the polls resume on every way out. On a database error it runs
        // during unwinding, before guarded() shows its message, so polling is already on again
        // while that box is open.
        ~Pause()
        {
            w.loading_ = false;
            // The dialog can be closed while a box of the check is open; the polls must then stay
            // stopped.
            if (w.unloaded_) return;
            // reRegistered_ comes from affirm(): a request made during the check needs its poll
            // even if the reader was idle when the check began.
            if (reader || w.reRegistered_) w.Timer1->timer().start();
            if (app) w.TimerWxAPP.start();
            w.reRegistered_ = false;
        }
    } pause(*this);
    cards::LoadCardInfo(db::AdoConn(), *this, index, cardNo, idCardNo, QString(), askPassWord, markers);
}

void frmRead_Card::StartReadCard(const QString& room)
{
    // The check box picks the kind of request, so it must have its new state before this is
    // called.
    Timer1->StartReadCard(Check1->isChecked() ? QStringLiteral("贵宾卡远程刷卡") : QStringLiteral("结帐"), room);
}

void frmRead_Card::cardRead(const QString& identifier)
{
    // The reader's identifier goes in as idCardNo with cardNo empty; the typed and window sources
    // do the reverse.
    guarded([&] { load(0, QString(), identifier, true, QString()); });
}

void frmRead_Card::Check1_Click()
{
    guarded([this] {
        Check1->setText(kCheckCaption);
        if (InfoKind == kRoomCheckout) {
            RCardHC = InfoHouseCode;
        } else {
            // Emptied before the picker opens: the picker writes RCardHC only on a confirmed room,
            // so cancelling leaves no room instead of the previous one.
            RCardHC.clear();
            if (Check1->isChecked() && selectHouse) selectHouse(*this);
        }
        if (!RCardHC.isEmpty()) Check1->setText(kCheckCaption + QStringLiteral("   刷卡房号：") + RCardHC);
        // Registered again on each click, because both the kind of request and the room may have
        // changed.
        StartReadCard(RCardHC);
    });
}

void frmRead_Card::CmdInputCard_Click()
{
    if (CmdInputCard->isHidden()) return; // ten cards are loaded
    guarded([this] { cards::TypedCardEntry(db::AdoConn(), *this); });
}

void frmRead_Card::CmdReadMagnet_Click()
{
    // The visual-card program answers through the card-reader request.
    guarded([] { SendVisualCardRequest(QStringLiteral("读卡")); });
}

void frmRead_Card::CmdReadMagnetic_Click()
{
    // Emptied first: a dialog that is not there must not leave an earlier
    // card to be loaded again.
    cards::MagCardNo().clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmCard_ReadMagcard"), caption());
    // The child window leaves its answer in this shared variable, so it must have finished by the
    // time OpenTaskWindow returns. The phone-card and fingerprint handlers work the same way.
    const QString cardNo = cards::MagCardNo();
    if (!cardNo.isEmpty()) guarded([&] { load(0, cardNo, QString(), true, QString()); });
}

void frmRead_Card::CmdMPhoneCard_Click()
{
    // F12 calls this handler without looking at the button, so the check for a hidden button has
    // to be here.
    if (CmdMPhoneCard->isHidden()) return;
    cards::ReadMPhoneCard().clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmRead_Card_MPhoneCard"), caption());
    const QString cardNo = cards::ReadMPhoneCard();
    if (cardNo.isEmpty()) return;
    guarded([&] { load(0, cardNo, QString(), true, QString()); });
    // Slot 0 is not a grid row, since the rows use 1 to 10. A card number found there after the
    // load ends the dialog at once.
    if (!cards::PayCards()[0].CardNo.isEmpty()) close();
}

void frmRead_Card::CmdFinger_Click()
{
    // Mode, item type and an emptied result must be in place before the window opens, since they
    // are its input and output.
    cards::FingerMode() = 0;
    cards::FingerItemType() = QStringLiteral("Card");
    cards::FingerResult().clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmFinger"), caption());
    const QString cardNo = cards::FingerResult();
    // The only source that passes a fixed false for askPassWord on a new card: the fingerprint has
    // identified the holder.
    if (!cardNo.isEmpty()) guarded([&] { load(0, cardNo, QString(), false, QString()); });
}

void frmRead_Card::CmdCustomBroke_Click()
{
    guarded([this] {
        cards::InputCustomBroke(db::AdoConn(), *this);
        // The totals row does not follow by itself; it is calculated again after the discount
        // entry, and skipped if that entry throws.
        cards::CalcuCardSum(*this);
    });
}

void frmRead_Card::CmdCardInfo_Click(int index)
{
    // Tests the row's card as well as the range, since a row without a card has nothing to show.
    if (index < 1 || index > Rows || cards::PayCards()[index].CardNo.isEmpty()) return;
    PassValue = cards::PayCards()[index].CardNo;
    mainwin::OpenTaskWindow(QStringLiteral("frmRead_Card_Info"), caption());
}

void frmRead_Card::CmdCardAC_Click(int index)
{
    if (index < 1 || index > Rows || cards::PayCards()[index].CardNo.isEmpty()) return;
    // The top-up window queries the card handed over in PassValue at its
    // first activation.
    PassValue = cards::PayCards()[index].CardNo;
    mainwin::OpenTaskWindow(QStringLiteral("frmCardAC"), caption());
    // Loads the same row again after the top-up, with the row index and no card number, and
    // without asking for the password a second time.
    guarded([&] { load(index, QString(), QString(), false, QString()); });
}

void frmRead_Card::Command2_Click(int index)
{
    if (index < 1 || index > Rows || cards::PayCards()[index].CardNo.isEmpty()) return;
    // Tells the item window which row it works for; it has to be set before the window opens.
    cards::CardRowIndex() = index;
    mainwin::OpenTaskWindow(QStringLiteral("frmRead_Card_Prices"), caption());
    guarded([&] {
        // A reference, so the two amounts land in the shared PayCards row, where CalcuCardSum runs
        // after them. They are read from the database again whatever the window did.
        cards::CardPayInfo& row = cards::PayCards()[index];
        const cards::CardItemUse use =
            cards::CardItemUseMoney(db::AdoConn(), row.CardNo, CurUserCode, PCName);
        row.UseCardPriceMoney = use.cardItems;
        row.UseFreePriceMoney = use.giftItems;
        cards::CalcuCardSum(*this);
    });
}

void frmRead_Card::Check2_Click()
{
    if (!Check2->isChecked()) return;
    mainwin::OpenTaskWindow(QStringLiteral("frmRead_Card_NoRebate"), caption());
    // The box works as a button: it is unticked after the window closes, so the next click ticks
    // it and opens the window again.
    Check2->setChecked(false);
}

void frmRead_Card::TimerWxAPP_Timer()
{
    if (appRequestId_ == 0) return;
    cards::AppAnswer answer;
    // The next tick tries again; the cashier is told once.
    bool answered = false;
    // A failed read and a missing answer both leave here with the poll still running, so the next
    // tick, a second later, asks again.
    if (!appTicks_.run([&] { answered = cards::TakeAppAnswer(db::AdoConn(), appRequestId_, &answer); }, caption())
        || !answered)
        return;
    // One answer at a time: the boxes it may open must not let the next
    // tick take another meanwhile.
    TimerWxAPP.stop();
    const cards::AppAnswerCards cards = cards::ReadAppAnswer(answer);
    // One answer may bring several cards. Each has its own guard, so a database error on one does
    // not keep the others from loading.
    for (const QString& cardNo : cards.cardNos) guarded([&] { load(0, cardNo, QString(), true, QString()); });
    if (!cards.message.isEmpty()) MsgBox(cards.message, vbInformation, caption());
    // Resumes for a further answer, unless the dialog was closed while one of the boxes was open.
    if (!unloaded_) TimerWxAPP.start();
}

void frmRead_Card::HotKey(const QString& key)
{
    if (QApplication::activeWindow() != this) return;
    // A hot key must do no more than the button could: F3 does nothing while the fingerprint
    // button is hidden.
    auto usable = [](QPushButton* b) { return b->isVisible() && b->isEnabled(); };
    if (key == QLatin1String("F11")) {
        if (usable(CmdInputCard)) CmdInputCard_Click();
    } else if (key == QLatin1String("F2")) {
        if (usable(CmdReadMagnet)) CmdReadMagnet_Click();
    } else if (key == QLatin1String("F3")) {
        if (usable(CmdFinger)) CmdFinger_Click();
    } else if (key == QLatin1String("F9")) {
        // Searches upwards from the last row, so F9 shows the lowest loaded card: with rows 1 to 3
        // loaded, rows 10 to 4 are disabled and row 3 is opened.
        for (int i = Rows; i >= 1; --i)
            if (CmdCardInfo[i]->isEnabled()) {
                CmdCardInfo_Click(i);
                break;
            }
    } else if (key == QLatin1String("F10")) {
        CmdReadMagnetic_Click();
    } else if (key == QLatin1String("F12")) {
        CmdMPhoneCard_Click();
    }
}

void frmRead_Card::LoadPictureFile(const QString& fileName)
{
    // Cleared first, so an unreadable file leaves an empty box and not the previous holder's
    // photo.
    picHolder->clear();
    QPixmap picture;
    if (!picture.load(fileName) || picture.isNull()) return;
    const QSize size = cards::PictureFitSize(picture.size(), picHolder->contentsRect().size());
    // The target size has already been worked out above, so scaled() takes it as it is.
    picHolder->setPixmap(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// ---- CardReadView ----

QString frmRead_Card::caption() const
{
    return windowTitle();
}

// Maps a CardReadView cell to its label, or gives null for an unknown column or a row outside 1 to
// 10. Row 0 is refused, which keeps the headers from being overwritten. cell() then returns an
// empty string and setCell() does nothing.
QLabel* frmRead_Card::cellLabel(int row, int column) const
{
    if (row < 1 || row > Rows) return nullptr;
    switch (column) {
    case cards::CellCardNo: return Label2[row];
    case cards::CellCardName: return Label3[row];
    case cards::CellRemainNum: return Label4[row];
    case cards::CellGiftMoney: return Label5[row];
    case cards::CellJiFen: return Label6[row];
    case cards::CellLockMoney: return Label7[row];
    case cards::CellBrokeRate: return Label8[row];
    }
    return nullptr;
}

QString frmRead_Card::cell(int row, int column) const
{
    const QLabel* l = cellLabel(row, column);
    return l ? l->text() : QString();
}

void frmRead_Card::setCell(int row, int column, const QString& text)
{
    if (QLabel* l = cellLabel(row, column)) l->setText(text);
}

QString frmRead_Card::total(int index) const
{
    // Index 0 is the caption in front of the totals and is neither read nor written through this
    // pair.
    return index >= 1 && index <= 4 ? Label12[index]->text() : QString();
}

void frmRead_Card::setTotal(int index, const QString& text)
{
    if (index >= 1 && index <= 4) Label12[index]->setText(text);
}

// Only switches on: with itemsLeft false the gift button keeps the state it had, and the class has
// no step that disables a row's buttons again.
void frmRead_Card::enableRowButtons(int row, bool itemsLeft)
{
    if (row < 1 || row > Rows) return;
    CmdCardInfo[row]->setEnabled(true);
    CmdCardAC[row]->setEnabled(true);
    if (itemsLeft) Command2[row]->setEnabled(true);
}

void frmRead_Card::moveEntryButtons(int nextRow)
{
    // Asked before the buttons are moved or hidden, so the keyboard can stay on the entry button
    // at its new place.
    const bool hadFocus = CmdInputCard->hasFocus();
    for (QPushButton* b : {CmdInputCard, CmdReadMagnet, CmdFinger}) grid_->removeWidget(b);
    // Reached when all ten rows are taken: nextRow 11 is greater than Rows. Hiding the buttons
    // also blocks F11, F2 and F3, as HotKey tests their visibility.
    if (nextRow > Rows) {
        entryRow_ = Rows + 1;
        CmdInputCard->hide();
        CmdReadMagnet->hide();
        CmdFinger->hide();
        return;
    }
    entryRow_ = nextRow;
    grid_->addWidget(CmdInputCard, nextRow, 1);
    grid_->addWidget(CmdReadMagnet, nextRow, 2);
    grid_->addWidget(CmdFinger, nextRow, 3);
    CmdInputCard->show();
    CmdReadMagnet->show();
    CmdFinger->setVisible(fingerInUse_);
    // The buttons share their grid cells with the empty labels of that row; without raise() a
    // label could be drawn over them.
    for (QPushButton* b : {CmdInputCard, CmdReadMagnet, CmdFinger}) b->raise();
    if (hadFocus) CmdInputCard->setFocus();
}

void frmRead_Card::showPhoto(int row, const QByteArray& picture)
{
    if (picture.isEmpty()) {
        picHolder->hide();
        return;
    }
    // Written beside the program, as the card account window does.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("PhotoTemp.bak"));
    // Removes the last card's picture, so a failed write cannot show the wrong person.
    QFile::remove(path);
    QFile file(path);
    picHolder->clear();
    if (file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size()) {
        // Closed before loading, because QFile buffers writes and the picture would otherwise be
        // read back incomplete.
        file.close();
        LoadPictureFile(path);
    }
    // Applies pending layout changes now; the label positions read below could otherwise be out of
    // date.
    layout()->activate();
    // The photo starts one row below the card, at row 8 at the latest: row 1 gives 2, row 9 gives
    // min(10, 8) = 8. Starting lower would push the 130-pixel box further past the grid.
    const int below = std::min(row + 1, 8);
    picHolder->move(Label7[1]->geometry().left(), Label7[below]->geometry().top());
    picHolder->show();
    picHolder->raise();
}

void frmRead_Card::showCustomBroke()
{
    CmdCustomBroke->show();
}

QString frmRead_Card::askPassword(const QString& prompt)
{
    return cards::InputCardPassWord(prompt);
}

QString frmRead_Card::affirm()
{
    {
        // The inner block destroys the supervisor dialog before the reader is registered for cards
        // again.
        frmAffirm dialog(this);
        dialog.exec();
    }
    // The supervisor dialog's operator-card read took the reader.
    StartReadCard(QString());
    // During a check the poll must stay silent, so it is stopped again and the flag leaves the
    // restart to the Pause in load().
    if (loading_) {
        Timer1->timer().stop();
        reRegistered_ = true;
    }
    return AffirmUserCode;
}

Money frmRead_Card::discountedBillTotal()
{
    db::Database& db = db::AdoConn();
    cards::BrokeInputs in;
    in.bill = checkout::BillFilter{OrderTempWhere};
    // The card boxes were emptied when the card payment began; the price
    // kind is the checkout window's.
    if (frmPay* pay = frmPay::current()) in.priceMode = pay->CurPriceMode;
    // Works out the bill with its discounts. When none applies, the result is not used and the
    // bill lines are summed instead.
    const cards::BrokeResult r = cards::BrokeYes(db, in);
    if (r.applied) return r.SumRecvMoney;
    return checkout::SumBill(checkout::LoadBillLines(db, in.bill), Money(), Money()).recvMoney;
}

// ---- TypedEntryHost ----

void frmRead_Card::pauseForPrompt()
{
    // Stops the reader's poll alone; the mini-app poll goes on during the prompt.
    Timer1->timer().stop();
}

void frmRead_Card::resumeAfterPrompt()
{
    // Not started after closing, nor while there is no reader request (id 0) to poll for.
    if (!unloaded_ && Timer1->requestId() != 0) Timer1->timer().start();
}

QString frmRead_Card::queryCard(const QString& preset)
{
    // PassValue carries the preset into the window and the chosen number out, and is emptied
    // afterwards so that the choice does not linger for the next user of this shared variable.
    PassValue = preset;
    if (!mainwin::OpenTaskWindow(QStringLiteral("frmCard_QuerySelect"), caption())) return {};
    const QString chosen = PassValue;
    PassValue.clear();
    return chosen;
}

void frmRead_Card::handOver(const QString& cardNo, const QString& markers)
{
    // Not guarded here: a database error travels up to the guard that CmdInputCard_Click puts
    // around the whole typed entry.
    load(0, cardNo, QString(), true, markers);
}

// ---- room picker ----

frmRead_Card_SelectHouse::frmRead_Card_SelectHouse(QString* target, QWidget* parent)
    : QDialog(parent), target_(target)
{
    setWindowTitle(QStringLiteral("选择远程读卡房间号"));
    Combo1 = new QComboBox(this);
    Combo1->setEditable(true);
    // The box is editable, and Enter would otherwise add the typed text to the list as if it were
    // a room.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Command1 = new QPushButton(QStringLiteral("确 定"), this);
    Command2 = new QPushButton(QStringLiteral("取 消"), this);
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command2});
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("房间号"), this));
    row->addWidget(Combo1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(row);
    all->addLayout(buttons);
    connect(Command1, &QPushButton::clicked, this, &frmRead_Card_SelectHouse::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    // Key events go to the line edit inside the combo box, so the filter has to sit there to catch
    // Enter.
    Combo1->lineEdit()->installEventFilter(this);

    // If the list cannot be read the dialog still opens, and a room can be typed by hand.
    try {
        const db::RecordSet rs = db::AdoConn().query(
            QStringLiteral("SELECT HouseCode FROM Houses WHERE COALESCE(HouseCode, '') <> '' ORDER BY HouseCode"));
        for (const db::Row& r : rs) Combo1->addItem(r.text(QStringLiteral("HouseCode")));
    } catch (const db::DbError& e) {
        MsgBox(withReason(QStringLiteral("读取房间时出错,"), CashierReason(e)), vbCritical, windowTitle());
    }
    // Adding the first item to an empty combo box selects it. Undone here, so that a room is taken
    // only when the cashier picks one.
    Combo1->setCurrentIndex(-1);
}

void frmRead_Card_SelectHouse::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Combo1->setFocus();
}

bool frmRead_Card_SelectHouse::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Command1_Click();
            // Swallows the key, so Enter confirms once and is not handled again by the combo box
            // or the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void frmRead_Card_SelectHouse::Command1_Click()
{
    const QString room = Combo1->currentText().trimmed();
    if (room.isEmpty()) {
        MsgBox(QStringLiteral("请选择或输入房号"), vbInformation, windowTitle());
        return;
    }
    QString known;
    try {
        // Looked up even for a listed room, because the text may have been typed. An empty result
        // means there is no such room, and the dialog stays open.
        known = db::AdoConn()
                    .scalar(QStringLiteral("SELECT HouseCode FROM Houses WHERE HouseCode = ?"), {room})
                    .toString();
    } catch (const db::DbError& e) {
        MsgBox(withReason(QStringLiteral("读取房间时出错,"), CashierReason(e)), vbCritical, windowTitle());
        return;
    }
    if (known.isEmpty()) {
        MsgBox(QStringLiteral("该房号不存在!"), vbInformation, windowTitle());
        return;
    }
    // Written only after the check, and as the database spells it, so cancelling or a failed
    // lookup leaves the target untouched.
    if (target_) *target_ = known;
    accept();
}

namespace cards {

void RegisterReadCardWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Card"), [] {
        // A new dialog for each opening, on the stack: its state starts fresh, and its destructor
        // runs unload() once exec() has returned.
        frmRead_Card dialog(ui::ownerWindow());
        dialog.exec();
    });
}

} // namespace cards
