/*
 * Shows one VIP card's data, photo and ledger, and opens the other card operations from a toolbar.
 * A number typed, read from a chip, matched by fingerprint, picked in the query window or returned
 * by a loss report goes into Text1 and then through Command1_Click, which has showCard fill the
 * labels and the ledger. Changing Text1 blanks part of the old card, so the number is set before
 * the look-up. shown_ holds the card on display and lets foundIn refresh it. Other windows
 * exchange values with this one through globals such as PassValue, which are read once
 * OpenTaskWindow returns.
 */
#include "cardservice/windows/frmCardInMoney.h"

#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/UserRole.h"
#include "app/windows/frmAffirm.h"
#include "cards/CardDialogVars.h"
#include "cardservice/CardAccount.h"
#include "cardservice/CardOperations.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace cardservice {

namespace {

// The constructor adds the operator to this title, and caption() hands the full title to the
// message boxes.
const QString DesignCaption = QStringLiteral("贵宾卡管理");

struct ToolButton {
    const char* caption;
    const char* window; // "" for the loss report and close
    bool gate;
    bool reRegister;    // the card-reader request again after it closed
};

// Entry 0 is a filler, so that positions count from 1 like Buttons. Toolbar1_ButtonClick knows the
// loss report and close by their positions, 13 and 16, so moving entries means changing those
// numbers too.
const ToolButton Tools[frmCardInMoney::ButtonCount + 1] = {
    {"", "", false, false},
    {"发  行", "frmCardReg", true, true},
    {"充  值", "frmCardAC", true, true},
    {"收取欠款", "frmRecQianKuan", true, true},
    {"撤消操作", "frmCardAC_Back", true, true},
    {"转 帐", "frmCard_Virement_List", true, true},
    {"项目转金额", "frmCard_ItemConvertMoney_List", true, true},
    {"积分兑换", "frmCard_JFExchange_List", true, true},
    {"主附卡管理", "frmCard_Boss", true, true},
    {"改卡信息", "frmCard_ModifyInfo", true, true},
    {"设置卡密码", "frmCard_SetPassWord", true, false},
    {"指纹管理", "frmCard_Finger_Edit", true, false},
    {"暂停使用", "frmCard_Pause", true, false},
    {"挂  失", "", true, false},
    {"遗失补卡", "frmCard_LostReplace_List", true, false},
    {"结帐预授权", "frmCard_PayAuthorized", false, false},
    {"退  出", "", false, false},
};

// Caption, field and format of the ledger grid's columns.
const char* const LedgerColumns[][3] = {
    {"流水号", "BillCode", ""},          {"使用金额", "Use_CardMoney", ""},
    {"使用赠送金额", "Use_GiftMoney", ""}, {"使用积分", "Use_JiFen", ""},
    {"划卡项目金额", "Use_CardPriceMoney", ""}, {"赠送项目金额", "Use_FreePriceMoney", ""},
    {"折扣金额", "Use_BrokeMoney", ""},   {"获取金额", "Gain_Money", ""},
    {"获取赠送金额", "Gain_GiftMoney", ""}, {"获取积分", "Gain_JiFen", ""},
    {"金额结余", "Cu_CardMoney", ""},     {"赠送金额结余", "Cu_GiftMoney", ""},
    {"积分结余", "Cu_JiFen", ""},         {"操作员", "RecvUser", ""},
    {"操作时间", "RecvTime", "yy-mm-dd HH:mm"}, {"备注", "ReMark", ""},
    {"ID", "ID", ""},                    {"BillID", "BillID", ""},
};

// In the order of the nine totals from LedgerTotals: loadUseList pairs them by index. Each text
// must also match a caption in LedgerColumns, as the footer is set by caption.
const char* const SumCaptions[9] = {"使用金额", "使用赠送金额", "使用积分", "划卡项目金额", "赠送项目金额",
                                    "折扣金额", "获取金额", "获取赠送金额", "获取积分"};

} // namespace

frmCardInMoney::frmCardInMoney(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCardInMoney"));
    setWindowTitle(DesignCaption);
    resize(1140, 700);

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (int i = 1; i <= ButtonCount; ++i) {
        Buttons[i] = Toolbar1->addAction(ButtonCaption(i));
        Buttons[i]->setObjectName(QStringLiteral("Button%1").arg(i));
        connect(Buttons[i], &QAction::triggered, this, [this, i] { Toolbar1_ButtonClick(i); });
    }

    // The search row.
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMinimumWidth(200);
    Command1 = new QPushButton(QStringLiteral("查 询"), this);
    Command3 = new QPushButton(QStringLiteral("多条件查询"), this);
    CmdFinger = new QPushButton(QStringLiteral("指纹验证"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command3->setObjectName(QStringLiteral("Command3"));
    CmdFinger->setObjectName(QStringLiteral("CmdFinger"));
    // Push buttons in a QDialog are auto-default, so Enter elsewhere in the window could press
    // one. That is switched off here; Enter in Text1 is handled by eventFilter.
    for (QPushButton* b : {Command1, Command3, CmdFinger}) b->setAutoDefault(false);
    // Hidden until the end of the constructor, which shows it if FingerInfoExists says so.
    CmdFinger->hide();
    auto* search = new QHBoxLayout;
    search->addStretch(1);
    search->addWidget(new QLabel(QStringLiteral("卡号"), this));
    search->addWidget(Text1);
    search->addWidget(Command1);
    search->addWidget(Command3);
    search->addWidget(CmdFinger);
    search->addStretch(1);

    // The frame of the card's data, the photo beside it.
    FrameInfo = new QGroupBox(QStringLiteral("贵宾卡信息"), this);
    FrameInfo->setObjectName(QStringLiteral("FrameInfo"));
    const QString captions[11] = {QStringLiteral("类 型:"),   QStringLiteral("余 额:"),     QStringLiteral("积 分:"),
                                  QStringLiteral("有效期:"),  QStringLiteral("状 态:"),     QStringLiteral("客户名:"),
                                  QStringLiteral("发卡日期:"), QStringLiteral("密 码:"),     QStringLiteral("联系电话:"),
                                  QStringLiteral("备 注:"),   QStringLiteral("赠送余额:")};
    auto* info = new QGridLayout;
    // Indexes into captions and Label3, in reading order with two pairs to a row. For k = 3 the
    // index is 10, giving row 1 and column 2: the gift balance stands beside the balance. Index 9,
    // the remark, is left out because it gets the edit field TxtRemark, so Label3[9] is not
    // created here and loops over the labels must skip it.
    const int order[10] = {0, 5, 1, 10, 2, 6, 3, 7, 4, 8};
    for (int k = 0; k < 10; ++k) {
        const int i = order[k];
        Label3[i] = new QLabel(FrameInfo);
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        Label3[i]->setMinimumWidth(150);
        const int row = k / 2, col = (k % 2) * 2;
        info->addWidget(new QLabel(captions[i], FrameInfo), row, col, Qt::AlignRight);
        info->addWidget(Label3[i], row, col + 1);
    }
    TxtRemark = new QLineEdit(FrameInfo);
    TxtRemark->setObjectName(QStringLiteral("TxtRemark"));
    info->addWidget(new QLabel(captions[9], FrameInfo), 5, 0, Qt::AlignRight);
    info->addWidget(TxtRemark, 5, 1, 1, 3);
    Command2 = new QPushButton(QStringLiteral("查看赠送项目明细"), FrameInfo);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command3, CmdFinger, Command2});
    info->addWidget(Command2, 6, 0, 1, 4);
    info->setColumnStretch(1, 1);
    info->setColumnStretch(3, 1);
    picHolder = new QLabel(FrameInfo);
    picHolder->setObjectName(QStringLiteral("picHolder"));
    picHolder->setFixedSize(150, 180);
    picHolder->setFrameShape(QFrame::StyledPanel);
    picHolder->setAlignment(Qt::AlignCenter);
    auto* frame = new QHBoxLayout(FrameInfo);
    frame->addLayout(info, 1);
    frame->addWidget(picHolder, 0, Qt::AlignVCenter);

    TDBCard = new grid::DataGrid(this);
    TDBCard->setObjectName(QStringLiteral("TDBCard"));
    QVector<grid::GridColumn> columns;
    for (const auto& c : LedgerColumns) {
        grid::GridColumn g;
        g.caption = QString::fromUtf8(c[0]);
        g.dataField = QString::fromUtf8(c[1]);
        g.numberFormat = QString::fromUtf8(c[2]);
        // The two IDs are hidden but stay columns of the grid: TDBCard_DblClick reads BillID from
        // the row.
        g.visible = g.caption != QStringLiteral("ID") && g.caption != QStringLiteral("BillID");
        columns << g;
    }
    TDBCard->setColumns(columns);

    auto* root = new QVBoxLayout(this);
    root->setMenuBar(Toolbar1);
    root->addLayout(search);
    root->addWidget(FrameInfo);
    root->addWidget(TDBCard, 1);

    Request = new CardReadRequest(this);
    connect(Request, &CardReadRequest::CardRead, this, &frmCardInMoney::cardRead);
    // Fires for typed text and for setText alike, so the old card's main data goes as soon as the
    // number differs.
    connect(Text1, &QLineEdit::textChanged, this, [this] { clearCardInfo(false); });
    connect(Command1, &QPushButton::clicked, this, &frmCardInMoney::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &frmCardInMoney::Command3_Click);
    connect(CmdFinger, &QPushButton::clicked, this, &frmCardInMoney::CmdFinger_Click);
    connect(Command2, &QPushButton::clicked, this, &frmCardInMoney::Command2_Click);
    connect(TDBCard, &grid::DataGrid::rowActivated, this, [this] { TDBCard_DblClick(); });
    Text1->installEventFilter(this);

    Affirm = [this] {
        // Emptied first, so that a code left from an earlier confirmation is not returned when the
        // dialog closes without setting one.
        AffirmUserCode.clear();
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };

    // Load: the gate closed, the reader followed, then the settings.
    GatePassed = false;
    try {
        StartReadCard();
        setWindowTitle(DesignCaption + QStringLiteral(" --- 操作员：") + CurUserCode);
        const QString roles = GetSystemSetup(SetupMain, QStringLiteral("允许查询贵宾卡基本信息的权限ID"), QString(),
                                             QStringLiteral("权限ID之间以逗号分隔,为空时即代表所有操作员有此权限"));
        // An empty setting leaves the search open to every operator. Otherwise an operator without
        // a listed role gets the number field and both query buttons disabled, and showEvent then
        // leaves the focus alone.
        if (!roles.isEmpty() && !CheckUserRole(CurUserCode, roles, false)) {
            for (QWidget* w : {static_cast<QWidget*>(Text1), static_cast<QWidget*>(Command1),
                               static_cast<QWidget*>(Command3)})
                w->setEnabled(false);
        }
        if (FingerInfoExists()) CmdFinger->show();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, caption());
    }
    // No card yet: the grid gets its fields without rows, and the footers are filled for an empty
    // number.
    loadUseList(db::AdoConn(), QString(), false);
}

frmCardInMoney::~frmCardInMoney()
{
    // Text1 is a child widget and is destroyed after this body has run; without the filter, its
    // last events no longer come to this object.
    Text1->removeEventFilter(this);
}

QString frmCardInMoney::ButtonCaption(int position)
{
    // A position outside 1 to ButtonCount gives an empty string, so the table is not read past its
    // ends.
    return position >= 1 && position <= ButtonCount ? QString::fromUtf8(Tools[position].caption) : QString();
}

QString frmCardInMoney::ButtonWindow(int position)
{
    return position >= 1 && position <= ButtonCount ? QString::fromUtf8(Tools[position].window) : QString();
}

QString frmCardInMoney::caption() const
{
    return windowTitle();
}

QTimer& frmCardInMoney::Timer1()
{
    return Request->timer();
}

void frmCardInMoney::StartReadCard()
{
    // Called at construction, and again after a toolbar window marked reRegister has closed.
    Request->StartReadCard(QStringLiteral("查询"));
}

void frmCardInMoney::Timer1_Timer()
{
    Request->Poll();
}

void frmCardInMoney::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (Text1->isEnabled()) Text1->setFocus();
}

bool frmCardInMoney::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the key from the field: Enter becomes a look-up and goes no further,
    // and a typed single or double quote is not entered.
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Command1_Click();
            return true;
        }
        if (k->text() == QStringLiteral("'") || k->text() == QStringLiteral("\"")) return true;
    }
    if (watched == Text1 && event->type() == QEvent::FocusIn) SelectAllOnceFocused(Text1);
    return QDialog::eventFilter(watched, event);
}

// With everything false, as when the number is edited, only the type, balance, points, validity,
// state and photo go; the holder's data stays until the next look-up. Emptying shown_ also makes
// foundIn ignore the window until a card is shown again.
void frmCardInMoney::clearCardInfo(bool everything)
{
    shown_.clear();
    for (int i : {0, 1, 2, 3, 4}) Label3[i]->clear();
    picHolder->clear();
    if (!everything) return;
    // A card that was not found leaves nothing of the previous one on screen.
    for (int i : {5, 6, 7, 8, 10}) Label3[i]->clear();
    TxtRemark->clear();
}

// With found false the grid gets a record set of the ledger's field names and no rows, which
// clears the previous card's entries. The totals are read in both cases.
void frmCardInMoney::loadUseList(db::Database& db, const QString& cardNo, bool found)
{
    if (found) {
        TDBCard->setRows(ReadLedger(db, cardNo));
    } else {
        QStringList fields;
        for (const auto& c : LedgerColumns) fields << QString::fromUtf8(c[1]);
        TDBCard->setRows(db::RecordSet(fields, {}));
    }
    const std::array<Money, 9> totals = LedgerTotals(db, cardNo);
    for (int i = 0; i < 9; ++i) TDBCard->setFooter(QString::fromUtf8(SumCaptions[i]), totals[i].toString());
}

// Returns false for an unknown card, after blanking the window, and leaves the message to the
// caller. shown_ is set last, once the ledger has been read without an error.
bool frmCardInMoney::showCard(db::Database& db, const QString& cardNo)
{
    const std::optional<AccountCard> card = ReadAccountCard(db, cardNo);
    if (!card) {
        clearCardInfo(true);
        loadUseList(db, cardNo, false);
        return false;
    }
    Label3[0]->setText(card->typeName);
    Label3[1]->setText(card->remain.toString());
    Label3[10]->setText(card->gift.toString());
    Label3[2]->setText(card->jiFen.toString());
    Label3[3]->setText(card->validity);
    Label3[4]->setText(card->state);
    Label3[5]->setText(card->clientName);
    Label3[6]->setText(card->replDay);
    Label3[7]->setText(card->hasPassword ? QStringLiteral("有") : QStringLiteral("无"));
    Label3[8]->setText(card->tele);
    TxtRemark->setText(card->remark);
    loadUseList(db, cardNo, true);
    shown_ = cardNo;
    return true;
}

void frmCardInMoney::foundIn(db::Database& db, const KeptCommit& kept)
{
    const CommitParticulars& p = kept.particulars;
    // Only the part of the kind before the first dot counts: "card.x" passes, "bill.card" does
    // not. The subject must also be the card on display, upper or lower case aside.
    if (shown_.isEmpty() || p.kind.section(u'.', 0, 0) != QLatin1String("card")
        || p.subject.compare(shown_, Qt::CaseInsensitive) != 0)
        return;
    // A copy is needed because showCard takes the number by reference and empties shown_ when the
    // card is gone; passing shown_ itself would leave it with an empty number for the ledger.
    const QString card = shown_;
    showCard(db, card);
}

void frmCardInMoney::Command1_Click()
{
    const QString cardNo = Text1->text();
    try {
        db::Database& db = db::AdoConn();
        if (!showCard(db, cardNo)) {
            box::MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, caption());
            return;
        }
        // Arrears are only told, not a bar to showing the card. The message box is modal, so the
        // photo appears after it is closed.
        if (const std::optional<Money> owed = UnpaidArrears(db, cardNo))
            box::MsgBox(ArrearsWarning(*owed), box::vbInformation, caption());
        ShowHolderPhoto(cardNo);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation, caption());
    }
}

// The photo travels through a file of fixed name in the program's folder, replaced on screen only
// after the old picture is cleared. True means a photo file was written, not that it could be
// displayed.
bool frmCardInMoney::ShowHolderPhoto(const QString& cardNo)
{
    picHolder->clear();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("PhotoTemp.bak"));
    if (WriteHolderPhoto(db::AdoConn(), cardNo, path).isEmpty()) return false;
    LoadPictureFile(path);
    return true;
}

void frmCardInMoney::LoadPictureFile(const QString& path)
{
    QPixmap picture;
    // The .bak extension names no image format, so Qt recognises the format from the content. An
    // unreadable file leaves the box empty.
    if (!picture.load(path) || picture.isNull()) return;
    // contentsRect leaves out the label's frame. FitPicture has settled both sides by now, which
    // is why scaled is told to ignore the aspect ratio.
    const QSize size = FitPicture(picture.size(), picHolder->contentsRect().size());
    if (size.isEmpty()) return;
    // The label centres the picture in the box.
    picHolder->setPixmap(picture.size() == size ? picture
                                                : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QSize frmCardInMoney::photoSize() const
{
    const QPixmap p = picHolder->pixmap();
    // Without a photo the size returned is an invalid QSize, for which isEmpty is true.
    return p.isNull() ? QSize() : p.size();
}

void frmCardInMoney::cardRead(const QString& identifier)
{
    // One answer at a time: no further card is taken while this one's
    // messages may be open.
    const auto paused = Request->pausePolling();
    try {
        const QString cardNo = CardNoOfChip(identifier);
        // A chip with no card number clears the whole window, holder's data included, so the
        // previous customer is not taken for this chip's owner.
        if (cardNo.isEmpty()) {
            Text1->clear();
            clearCardInfo(true);
            loadUseList(db::AdoConn(), QString(), false);
            box::MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, caption());
            return;
        }
        // The number goes in first: its change signal blanks the old card, and Command1_Click
        // reads the number from the field.
        Text1->setText(cardNo);
        Command1_Click();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation, caption());
    }
}

void frmCardInMoney::CmdFinger_Click()
{
    cards::FingerMode() = 0;
    cards::FingerItemType() = QStringLiteral("Card");
    // Emptied before the window opens, so that one closed without a match leaves an empty result
    // and not the card of an earlier match.
    cards::FingerResult().clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmFinger"), caption());
    const QString cardNo = cards::FingerResult();
    if (cardNo.isEmpty()) return;
    Text1->setText(cardNo);
    Command1_Click();
}

void frmCardInMoney::Command3_Click()
{
    // Cleared before, so that an old value is not taken for a pick, and again after reading, so
    // that the pick is not handed on to the next window that reads PassValue.
    PassValue.clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmCard_QuerySelect"), caption());
    const QString cardNo = PassValue;
    PassValue.clear();
    if (cardNo.isEmpty()) return;
    Text1->setText(cardNo);
    Command1_Click();
}

void frmCardInMoney::Command2_Click()
{
    const QString cardNo = Text1->text().trimmed();
    if (cardNo.isEmpty()) return;
    // PassValue carries the card number to the window opened next, so it must be set before the
    // call.
    PassValue = cardNo;
    mainwin::OpenTaskWindow(QStringLiteral("frmCard_Item"), caption());
}

void frmCardInMoney::TDBCard_DblClick()
{
    if (TDBCard->currentRow() < 0) return;
    const qint64 billId = TDBCard->cellValue(QStringLiteral("BillID")).toLongLong();
    // An empty or non-numeric BillID converts to 0, so ledger rows without a bill open nothing.
    if (billId <= 0) return;
    PassValue = QString::number(billId);
    mainwin::OpenTaskWindow(QStringLiteral("frmBillDetail"), caption());
}

void frmCardInMoney::Toolbar1_ButtonClick(int position)
{
    if (position < 1 || position > ButtonCount) return;
    const ToolButton& b = Tools[position];
    try {
        // The gate comes before the positions are told apart, so the loss report passes it as
        // well, while positions 15 and 16 are open without it. A refusal ends the click with no
        // window opened.
        if (b.gate && !PassCardHubGate(GatePassed, Affirm, caption())) return;
        if (position == 16) {
            close();
            return;
        }
        if (position == 13) {
            // The loss report has no window name and runs from here. A number returned is looked
            // up at once, so the state on screen is read anew; an empty one leaves the display as
            // it was.
            const QString cardNo = RunLossReport(db::AdoConn(), caption());
            if (cardNo.isEmpty()) return;
            Text1->setText(cardNo);
            Command1_Click();
            return;
        }
        // Nothing is handed to the operation's window.
        PassValue.clear();
        mainwin::OpenTaskWindow(QString::fromUtf8(b.window), caption());
        // For positions 1 to 9 the 查询 request is started again once the operation's window has
        // returned.
        if (b.reRegister) StartReadCard();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("操作失败。"), CashierReason(e)), box::vbCritical, caption());
    }
}

void frmCardInMoney::done(int result)
{
    // QDialog ends accept, reject and close in done, so the logout time is written here. unloaded_
    // keeps it to one attempt should done be called again, and a database error does not stop the
    // window from closing.
    if (!unloaded_) {
        unloaded_ = true;
        try {
            MarkCardHubLogout(db::AdoConn(), CurUserCode, ReadComputerName());
        } catch (const db::DbError& e) {
            // Closing goes on; the log keeps the row open.
            qWarning("frmCardInMoney: logout time not written: %s", qPrintable(e.reason()));
        }
    }
    QDialog::done(result);
}

void RegisterAccountWindow()
{
    // The window lives for one exec call, so each opening begins with the gate closed and no card
    // shown.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCardInMoney"), [] {
        frmCardInMoney w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace cardservice
