/*
 * Collects the open debts of a card. The card number is typed, and loaded on Enter or on leaving
 * the box, or it arrives from the reader through cardRead; LoadCard then shows the card and keeps
 * its debts in debts_. Any change of the number runs ClearCard, so the debts held belong to the
 * number in the box, and only a sum above zero enables the collect button. Command3_Click first
 * settles an earlier collection of unknown outcome, asks the cashier, and hands everything to
 * CollectArrears; collected then resets the window and prints the receipt.
 */
#include "cards/windows/frmRecQianKuan.h"

#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "cards/CardCommits.h"
#include "cards/CardDetails.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

namespace cards {

namespace {

const QString Caption = QStringLiteral("收取欠款");
// Only the front part of the label; the running total is appended each time the split control
// reports a change.
const QString SplitTotal = QStringLiteral("兑换本位币金额合计：");

} // namespace

// Builds the controls, then connects them, and reads the database last. A failed read is reported
// and the window still opens, but the card-read request is then not started, because it follows
// the query in the same try block.
frmRecQianKuan::frmRecQianKuan(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRecQianKuan"));
    setWindowTitle(Caption);
    resize(560, 420);

    QFont big = font();
    big.setPointSize(12);
    big.setBold(true);
    auto* label1 = new QLabel(QStringLiteral("卡 号："), this);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    auto* label2 = new QLabel(QStringLiteral("欠 款："), this);
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setStyleSheet(QStringLiteral("QLabel { color: #c00000; background: white; border: 1px solid gray; padding: 2px; }"));
    // The casts give the list one common element type; labels and a line edit together would not
    // deduce one.
    for (QWidget* w : {static_cast<QWidget*>(label1), static_cast<QWidget*>(Text1), static_cast<QWidget*>(label2),
                       static_cast<QWidget*>(Label3)})
        w->setFont(big);
    auto* label4 = new QLabel(QStringLiteral("付款方式"), this);
    Combo2[0] = new QComboBox(this);
    Combo2[0]->setObjectName(QStringLiteral("Combo2_0"));
    Check1 = new QCheckBox(QStringLiteral("多种结帐方式及币种付款"), this);
    Check1->setObjectName(QStringLiteral("Check1"));

    auto* head = new QGridLayout;
    head->addWidget(label1, 0, 0);
    head->addWidget(Text1, 0, 1);
    head->addWidget(label2, 0, 2);
    head->addWidget(Label3, 0, 3);
    head->addWidget(label4, 1, 0);
    head->addWidget(Combo2[0], 1, 1);
    head->addWidget(Check1, 1, 2, 1, 2);
    head->setColumnStretch(1, 1);
    head->setColumnStretch(3, 1);

    // Text3 and the split control share one rectangle: the placeholder keeps
    // it in the layout, both are placed over it.
    Text3 = new QPlainTextEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setReadOnly(true);
    // Hidden under the split control, it still holds its rectangle: the
    // rows above and below stay where they are.
    QSizePolicy keep = Text3->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    Text3->setSizePolicy(keep);
    Text2 = new QLabel(SplitTotal + QStringLiteral("0"), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->hide();

    Command3 = new QPushButton(QStringLiteral("确认收款"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command1 = new QPushButton(QStringLiteral("退  出"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    for (QPushButton* b : {Command3, Command1}) {
        // Keeps Enter elsewhere in the dialog from pressing a button, above all the one that takes
        // money.
        b->setAutoDefault(false);
        b->setMinimumSize(110, 34);
    }
    // Stays disabled until LoadCard has found a debt above zero.
    Command3->setEnabled(false);
    PressOnEnter(this, {Command3, Command1});
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Text2);
    buttons->addStretch(1);
    buttons->addWidget(Command3);
    buttons->addWidget(Command1);

    auto* root = new QVBoxLayout(this);
    root->addLayout(head);
    root->addWidget(Text3, 1);
    root->addLayout(buttons);

    // Needs Text3 and Text2 to exist, as it copies the rectangle of the one and writes the total
    // into the other.
    makeSplitControl();

    Request = new CardReadRequest(this);
    connect(Request, &CardReadRequest::CardRead, this, &frmRecQianKuan::cardRead);
    // Covers typing as well as the setText of cardRead: a changed number drops the debts of the
    // previous card at once.
    connect(Text1, &QLineEdit::textChanged, this, &frmRecQianKuan::ClearCard);
    connect(Check1, &QCheckBox::clicked, this, &frmRecQianKuan::Check1_Click);
    connect(Command3, &QPushButton::clicked, this, &frmRecQianKuan::Command3_Click);
    connect(Command1, &QPushButton::clicked, this, &QDialog::close);
    Text1->installEventFilter(this);

    // Load: the enabled methods of the home currency, then the card-read request.
    try {
        db::Database& db = db::AdoConn();
        // A NULL in Use_Disabled counts as enabled and a NULL ExchangeRate as 1, so rows that
        // never had these fields filled are still offered.
        const db::RecordSet rs = db.query(QStringLiteral(
            "SELECT PayMentCode, PayMentName FROM PayMents WHERE COALESCE(Use_Disabled, 0) = 0 "
            "AND COALESCE(ExchangeRate, 1) = 1 ORDER BY PayMentCode"));
        for (const db::Row& r : rs) {
            // Filled in step with the combo box: the position of the selected entry finds the code
            // here, so the caption never has to be taken apart.
            PayMentCodes << r.text(QStringLiteral("PayMentCode"));
            Combo2[0]->addItem(r.text(QStringLiteral("PayMentCode")) + u' ' + r.text(QStringLiteral("PayMentName")));
        }
        if (Combo2[0]->count() > 0) Combo2[0]->setCurrentIndex(0);
        Request->StartReadCard(QStringLiteral("发行"));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, Caption);
    }
}

frmRecQianKuan::~frmRecQianKuan()
{
    // Closing moves the focus out of the card box: that is no card to load.
    Text1->removeEventFilter(this);
}

void frmRecQianKuan::registerWindow()
{
    // Each opening makes a new window, so no card or debt is carried over from the last one. It
    // can live on the stack because exec returns only after closing.
    mainwin::RegisterTaskWindow(QStringLiteral("frmRecQianKuan"), [] {
        frmRecQianKuan w(ui::ownerWindow());
        w.exec();
    });
}

void RegisterArrearsWindow()
{
    frmRecQianKuan::registerWindow();
}

QTimer& frmRecQianKuan::Timer1()
{
    return Request->timer();
}

// A fresh split control: its rows are loaded only once in a control's life,
// so a new one after each collection keeps the next card from inheriting
// the amounts of the last.
void frmRecQianKuan::makeSplitControl()
{
    // On the first call, from the constructor, there is no control yet and the new one starts
    // hidden. Later the replacement takes over the visibility of the one it replaces.
    const bool shown = MulitiPC_Control1 && MulitiPC_Control1->isVisible();
    delete MulitiPC_Control1;
    MulitiPC_Control1 = new MulitiPC_Control(db::AdoConn(), this);
    MulitiPC_Control1->setObjectName(QStringLiteral("MulitiPC_Control1"));
    MulitiPC_Control1->setGeometry(Text3->geometry());
    MulitiPC_Control1->setVisible(shown);
    connect(MulitiPC_Control1, &MulitiPC_Control::ChangeValue, this,
            [this](Money value) { Text2->setText(SplitTotal + value.toString()); });
    MulitiPC_Control1->TdbOnInit();
    // Set last, so the total starts at 0 whatever ChangeValue reported during TdbOnInit.
    Text2->setText(SplitTotal + QStringLiteral("0"));
}

void frmRecQianKuan::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The rectangle taken in the constructor predates the layout's final sizes, so it is copied
    // again once the window is shown.
    MulitiPC_Control1->setGeometry(Text3->geometry());
    Text1->setFocus();
}

void frmRecQianKuan::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The split control is in no layout and has to follow Text3 by hand. The test covers a resize
    // before the control has been made.
    if (MulitiPC_Control1) MulitiPC_Control1->setGeometry(Text3->geometry());
}

bool frmRecQianKuan::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1) {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                LoadCard();
                // Consumed, so that Enter only loads the card and does not travel on to the
                // dialog.
                return true;
            }
            // Typed quotes never reach the box. The queries do not depend on this, since LoadCard
            // binds the number as a parameter.
            if (k->text() == QStringLiteral("'") || k->text() == QStringLiteral("\"")) return true;
        } else if (event->type() == QEvent::FocusIn) {
            SelectAllOnceFocused(Text1);
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the box loads the card; a message box or the window
            // losing the focus is not the cashier leaving the box.
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) LoadCard();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Drops what is shown and held for a card but leaves the number in the box. With debts_ empty and
// the button disabled, nothing can be collected until LoadCard has run again.
void frmRecQianKuan::ClearCard()
{
    Label3->clear();
    Text3->clear();
    debts_ = {};
    if (Check1->isChecked()) {
        Check1->setChecked(false);
        // setChecked does not emit clicked, the signal this handler is connected to, so it is
        // called directly to hide the split control and bring back the text.
        Check1_Click();
    }
    Command3->setEnabled(false);
}

void frmRecQianKuan::LoadCard()
{
    // The message boxes below run their own event loop, from which another call could arrive; it
    // is turned away here. The scope guard lifts the lock on every way out, early returns and
    // exceptions included.
    if (loading_) return;
    loading_ = true;
    const auto done = qScopeGuard([this] { loading_ = false; });
    Text3->clear();
    const QString cardNo = Text1->text();
    try {
        db::Database& db = db::AdoConn();
        const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM Cards WHERE CardNo = ?"), {cardNo});
        if (rs.isEmpty()) {
            ClearCard();
            box::MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, Caption);
            return;
        }
        const db::Row& c = rs.first();
        const QString gap = QStringLiteral("\n\n");
        QString text = QStringLiteral(" 有效期：") + ChineseDate(c.text(QStringLiteral("StartDay"))) + QStringLiteral(" 至 ")
                       + ChineseDate(c.text(QStringLiteral("EndDay")));
        text += gap + QStringLiteral(" 储值余额：") + c.money(QStringLiteral("RemainNum")).toString();
        text += gap + QStringLiteral(" 赠送余额：") + c.money(QStringLiteral("GiftMoney")).toString();
        // Points are listed only when above zero, while the two balances above are listed even at
        // zero.
        const Money points = c.money(QStringLiteral("JiFen"));
        if (points > Money()) text += gap + QStringLiteral(" 积分余额：") + points.toString();
        const db::RecordSet type = db.query(QStringLiteral("SELECT CardName FROM CardTypes WHERE CardType = ?"),
                                            {c.value(QStringLiteral("CardType"))});
        // Cleared first, so that a card whose type has no row does not go into the collection
        // under the previous card's type name.
        CardTypeName.clear();
        if (!type.isEmpty()) {
            CardTypeName = type.first().text(QStringLiteral("CardName"));
            text = QStringLiteral("\n 卡类型：") + CardTypeName + gap + text;
        }
        Text3->setPlainText(text);

        // Without open debts the label stays blank instead of showing 0.
        Label3->clear();
        debts_ = ReadOpenDebts(db, cardNo);
        if (!debts_.isEmpty()) Label3->setText(debts_.sum.toString());
        Command3->setEnabled(debts_.sum > Money());
    } catch (const db::DbError& e) {
        // Takes back whatever was already shown, so a card read only halfway cannot be collected
        // on.
        ClearCard();
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation, Caption);
    }
}

// Brings the window in line with the check box. The split control lies exactly over Text3, which
// keeps its place in the layout while hidden. Unticking only hides the control, it is not rebuilt.
// A failed load is reported and leaves the split view open.
void frmRecQianKuan::Check1_Click()
{
    MulitiPC_Control& s = *MulitiPC_Control1;
    if (Check1->isChecked()) {
        Combo2[0]->setEnabled(false);
        s.setGeometry(Text3->geometry());
        s.show();
        s.raise();
        Text2->show();
        Text3->hide();
        s.C_UserCode = CurUserCode;
        s.C_Computer_Name = ReadComputerName();
        try {
            s.TdbLoad();
        } catch (const db::DbError& e) {
            box::MsgBox(box::withReason(QStringLiteral("读取多种付款方式时出错，"), CashierReason(e)), box::vbCritical, Caption);
        }
    } else {
        Combo2[0]->setEnabled(true);
        s.hide();
        Text2->hide();
        Text3->show();
    }
}

void frmRecQianKuan::Command3_Click()
{
    // Repeats the condition that enables the button, so the method also refuses when it is called
    // in another way.
    if (debts_.sum <= Money()) {
        box::MsgBox(QStringLiteral("欠款为零，无须收款!"), box::vbInformation, Caption);
        return;
    }
    // A collection on this card told as not known is settled first: the
    // window keeps the debts as read after it, and a second press must not
    // take the money twice.
    const CommitParticulars request = ArrearsRequest(Text1->text(), debts_.sum);
    // The same request is later passed to keepAndTell or done, which is how a second press for the
    // same card and sum is matched with the first. It is checked before the question, so the
    // cashier is not asked about a collection that may not run.
    if (!KeptCommits::mayRun(db::AdoConn(), request, Caption)) return;
    if (box::MsgBox(QStringLiteral("是否确认收取欠款：") + debts_.sum.toString() + QStringLiteral(" 元?"),
                    box::vbYesNo | box::vbQuestion, Caption) != box::vbYes)
        return;

    ArrearsCollection c;
    c.cardNo = Text1->text();
    c.cardTypeName = CardTypeName;
    // The debts as LoadCard read them, so the sum just confirmed by the cashier is the one handed
    // over.
    c.debts = debts_;
    c.split = Check1->isChecked();
    const int at = Combo2[0]->currentIndex();
    // Empty when no method is selected. In split mode the combo box is disabled, yet its last
    // choice is still passed along beside the split flag.
    c.payMentCode = at >= 0 && at < PayMentCodes.size() ? PayMentCodes.at(at) : QString();
    c.userCode = CurUserCode;
    c.computerName = ReadComputerName();
    CollectedArrears done;
    try {
        // Inside the try block, so that a failure to refresh the split rows or to get the server
        // time is reported like a failed collection, before CollectArrears is reached.
        if (c.split) MulitiPC_Control1->TDBRefresh();
        c.time = GetServerTime();
        done = CollectArrears(db::AdoConn(), c);
    } catch (const ArrearsRefused& e) {
        box::MsgBox(box::withReason(QStringLiteral("操作不成功，"), e.reason()), box::vbCritical, Caption);
        return;
    } catch (const CommitOutcomeUnknown& e) {
        // Stays empty when the exception carries no noted collection. The ledger number goes in as
        // text, so its digits do not depend on how JSON numbers are read.
        QJsonObject slip;
        if (const CollectedArrears* noted = e.noted<CollectedArrears>())
            slip = {{QStringLiteral("ledgerId"), QString::number(noted->ledgerId)},
                    {QStringLiteral("remark"), noted->remark}};
        KeptCommits::keepAndTell(db::AdoConn(), request, e, Caption, slip);
        return;
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("操作不成功，"), CashierReason(e)), box::vbCritical, Caption);
        return;
    } catch (const std::exception& e) {
        // Handlers are tried in order, so this general one has to stay behind the specific ones.
        // Each of them leaves card and debts in the window.
        box::MsgBox(box::withReason(QStringLiteral("操作不成功，"), CashierReason(e)), box::vbCritical,
                    Caption);
        return;
    }
    // Reached only when CollectArrears has returned normally, and done before the message and the
    // printing, which can no longer affect it.
    KeptCommits::done(request);
    collected(done);
}

// Resets the window before the message box opens, so no debt already paid is on offer meanwhile.
// ClearCard goes first: it hides the split control, and the new one copies that state.
void frmRecQianKuan::collected(const CollectedArrears& done)
{
    ClearCard();
    makeSplitControl();
    box::MsgBox(QStringLiteral("收取欠款成功，准备打印"), box::vbInformation, Caption);
    // Without a positive ledger number no receipt is printed.
    if (done.ledgerId > 0) PrintArrearsReceipt(db::AdoConn(), done, Caption);
}

void frmRecQianKuan::Timer1_Timer()
{
    Request->Poll();
}

void frmRecQianKuan::cardRead(const QString& identifier)
{
    // No further card is taken while this one's message may be open.
    const auto paused = Request->pausePolling();
    QString cardNo;
    try {
        cardNo = CardNoOfChip(identifier);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation, Caption);
        return;
    }
    if (cardNo.isEmpty()) {
        // Emptying the box also runs ClearCard through textChanged, so an unknown chip leaves no
        // earlier card's debts behind.
        Text1->clear();
        box::MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, Caption);
        return;
    }
    Text1->setText(cardNo);
    // Called directly, because setText causes neither Enter nor a loss of focus. Reading the same
    // card again does not change the text, so ClearCard is not run, but the debts are still read
    // afresh.
    LoadCard();
}

} // namespace cards
