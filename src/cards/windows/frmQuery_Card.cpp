/*
 * Looks up a card by the number in Text1 and shows its record, its type name, its arrears and its
 * movements. A typed number and a card from the reader share one path: cardRead turns the chip
 * into a card number, puts it into Text1 and calls Command1_Click, which fills the labels and then
 * has LoadUseList fill the grid and footers. Text1 is the shared state, read afresh by each of
 * these steps, and a change of its text empties the labels. Database errors are caught in the
 * method where they arise and shown as a message, so the window stays usable.
 */
#include "cards/windows/frmQuery_Card.h"

#include "app/CardReadRequest.h"
#include "cards/CardDetails.h"
#include "cards/windows/CardGrids.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

namespace cards {

namespace {

// Title of the constructor's own error box, which can appear before caption_ has been set.
const QString DesignCaption = QStringLiteral("查询贵宾卡");

// Each entry pairs a caption with a field name and a kind of value. The six summed captions are
// repeated in sumCaptions() and must stay the same text there, since the footers are addressed by
// caption.
QVector<GridColumn> useColumns()
{
    using C = GridColumn;
    return {{QStringLiteral("流水号"), QStringLiteral("BillCode"), C::Text},
            {QStringLiteral("卡付金额"), QStringLiteral("Use_CardMoney"), C::Number},
            {QStringLiteral("卡付积分"), QStringLiteral("Use_JiFen"), C::Number},
            {QStringLiteral("赠送项目金额"), QStringLiteral("Use_CardPriceMoney"), C::Number},
            {QStringLiteral("折扣金额"), QStringLiteral("Use_BrokeMoney"), C::Number},
            {QStringLiteral("获取积分"), QStringLiteral("Gain_JiFen"), C::Number},
            {QStringLiteral("获取金额"), QStringLiteral("Gain_Money"), C::Number},
            {QStringLiteral("当前余额"), QStringLiteral("Cu_CardMoney"), C::Number},
            {QStringLiteral("当前积分"), QStringLiteral("Cu_JiFen"), C::Number},
            {QStringLiteral("上次余额"), QStringLiteral("Last_CardMoney"), C::Number},
            {QStringLiteral("上次积分"), QStringLiteral("Last_JiFen"), C::Number},
            {QStringLiteral("操作员"), QStringLiteral("RecvUser"), C::Text},
            {QStringLiteral("操作时间"), QStringLiteral("RecvTime"), C::Time},
            {QStringLiteral("备注"), QStringLiteral("ReMark"), C::Text},
            {QStringLiteral("ID"), QStringLiteral("ID"), C::Text},
            {QStringLiteral("BillID"), QStringLiteral("BillID"), C::Text}};
}

// The captions of the six footers, in the order of QueryUseSumColumns().
const QStringList& sumCaptions()
{
    // LoadUseList takes caption i for sum i, so this list must have an entry for each of
    // QueryUseSumColumns() and change its order together with it.
    static const QStringList c{QStringLiteral("卡付金额"), QStringLiteral("卡付积分"), QStringLiteral("赠送项目金额"),
                               QStringLiteral("折扣金额"), QStringLiteral("获取积分"), QStringLiteral("获取金额")};
    return c;
}

// Typed characters the number box takes: digits and "A" to "z" in character
// order (the letters and the six signs between them).
bool acceptedKey(const QString& text)
{
    // Arrow and function keys carry no text; letting them through keeps moving within the box
    // possible.
    if (text.isEmpty() || text.at(0).unicode() < 0x20) return true; // control keys, Enter, backspace
    if (text.size() != 1) return false;
    const char16_t c = text.at(0).unicode();
    // Compared by code unit: "[" (0x5B) lies inside the second range and passes, while ":" (0x3A),
    // "{" (0x7B) and a blank are refused.
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'z');
}

} // namespace

frmQuery_Card::frmQuery_Card(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQuery_Card"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    // The integer divisions give a window of 831 by 622 pixels.
    resize(12465 / 15, 9330 / 15);

    Label1 = new QLabel(QStringLiteral("卡号"), this);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setPointSize(14);
    bold.setBold(true);
    Text1->setFont(bold);
    Label1->setFont(bold);
    Text1->setFixedWidth(240);
    Command1 = new QPushButton(QStringLiteral("查 询"), this);
    Command1->setMinimumHeight(Text1->sizeHint().height());
    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(Label1);
    top->addWidget(Text1);
    top->addSpacing(10);
    top->addWidget(Command1);
    top->addStretch();

    Frame1 = new QGroupBox(QStringLiteral("贵宾卡信息"), this);
    Frame1->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; } QGroupBox::title { color: #c00000; }"));
    auto* grid = new QGridLayout;
    // The position here is the index into Label3 that Command1_Click writes to, for example 1 for
    // the balance and 7 for the remark, so a reordering must be made in both places.
    static const char* const captions[8] = {"类型：", "余额：", "积分：", "有效期：", "状态：", "客户名：", "联系电话：", "备注："};
    for (int i = 0; i < 8; ++i) {
        Label2[i] = new QLabel(QString::fromUtf8(captions[i]), Frame1);
        Label2[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Label2[i]->setStyleSheet(QStringLiteral("QLabel { background: #1f4e8c; color: white; padding: 3px; }"));
        Label3[i] = new QLabel(Frame1);
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        Label3[i]->setStyleSheet(QStringLiteral("QLabel { background: white; color: %1; border: 1px solid gray; padding: 3px; }")
                                     .arg(i == 3 ? QStringLiteral("#c00000") : QStringLiteral("black")));
        Label3[i]->setMinimumWidth(200);
        // Two pairs a row; the remark has a row of its own.
        const int r = i < 7 ? i / 2 : 4, c = i < 7 ? (i % 2) * 2 : 0;
        // For i = 3 the caption goes to row 1, column 2 and its value to column 3; i = 6 stands
        // alone in row 3; i = 7 takes row 4 with a value three columns wide.
        grid->addWidget(Label2[i], r, c);
        grid->addWidget(Label3[i], r, c + 1, 1, i == 7 ? 3 : 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    Command2 = new QPushButton(QStringLiteral("查看赠送项目明细"), Frame1);
    auto* frame = new QVBoxLayout(Frame1);
    frame->addLayout(grid);
    frame->addWidget(Command2);

    TDBCard = new CardGrid(QStringLiteral("贵宾卡消费信息"), useColumns(), true, this);
    TDBCard->setObjectName(QStringLiteral("TDBCard"));
    for (const char* c : {"ID", "BillID"}) TDBCard->hideColumn(QString::fromLatin1(c));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 4, 2, 2);
    root->addLayout(top);
    root->addSpacing(6);
    root->addWidget(Frame1);
    root->addSpacing(6);
    root->addWidget(TDBCard, 1);

    for (QPushButton* b : {Command1, Command2}) b->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command2});
    Request = new CardReadRequest(this);
    connect(Command1, &QPushButton::clicked, this, &frmQuery_Card::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmQuery_Card::Command2_Click);
    // Details of one card must not stand beside the number of another, so typing, clearing or
    // setting the number empties the labels.
    connect(Text1, &QLineEdit::textChanged, this, &frmQuery_Card::ClearCardLabels);
    // Connected before StartReadCard below, so there is a receiver from the first card read.
    connect(Request, &CardReadRequest::CardRead, this, &frmQuery_Card::cardRead);
    Text1->installEventFilter(this);

    // Form_Load.
    try {
        // A failure here is reported and the constructor goes on: the window still opens and cards
        // can be looked up by typing.
        Request->StartReadCard(QStringLiteral("查询"));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation, DesignCaption);
    }
    caption_ = DesignCaption + QStringLiteral(" --- 操作员：") + CurUserCode;
    setWindowTitle(caption_);
    // Comes after caption_ is set, because its error box uses that title. Loading empty also gives
    // the footers their starting amounts.
    LoadUseList(true);
}

frmQuery_Card::~frmQuery_Card() = default;

void frmQuery_Card::registerWindow()
{
    // The window lives on the stack of the opener, so each opening starts with fresh fields and
    // exec() holds the opener until it is closed.
    mainwin::RegisterTaskWindow(QStringLiteral("frmQuery_Card"), [] {
        frmQuery_Card w(ui::ownerWindow());
        w.exec();
    });
}

// The timer belongs to Request; the reference is valid as long as this window's request exists.
QTimer& frmQuery_Card::Timer1()
{
    return Request->timer();
}

void frmQuery_Card::ClearCardLabels()
{
    for (QLabel* l : Label3) l->clear();
}

void frmQuery_Card::Command1_Click()
{
    // Taken exactly as it stands in the box, without trimming, and kept for the arrears query
    // further down.
    const QString cardNo = Text1->text();
    try {
        db::Database& db = db::AdoConn();
        const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM Cards WHERE CardNo = ?"), {cardNo});
        if (rs.isEmpty()) {
            // Labels, rows and sums are emptied before the message, so nothing of the previous
            // card is visible behind it.
            ClearCardLabels();
            LoadUseList(true);
            box::MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, caption_);
            return;
        }
        const db::Row& c = rs.first();
        Label3[1]->setText(c.money(QStringLiteral("RemainNum")).toString());
        Label3[2]->setText(c.money(QStringLiteral("JiFen")).toString());
        Label3[3]->setText(ChineseDate(c.text(QStringLiteral("StartDay"))) + QStringLiteral(" 至 ")
                           + ChineseDate(c.text(QStringLiteral("EndDay"))));
        Label3[4]->setText(CardStateText(c));
        Label3[5]->setText(c.text(QStringLiteral("ClientName")));
        Label3[6]->setText(c.text(QStringLiteral("Tele")));
        Label3[7]->setText(c.text(QStringLiteral("Explain")));
        const db::RecordSet type = db.query(QStringLiteral("SELECT CardName FROM CardTypes WHERE CardType = ?"),
                                            {c.value(QStringLiteral("CardType"))});
        // A card whose type has no row in CardTypes gets a blank type, and the rest of its details
        // still appear.
        Label3[0]->setText(type.isEmpty() ? QString() : type.first().text(QStringLiteral("CardName")));
        // Any open debt is told, even one whose amounts add up to nothing.
        if (const std::optional<Money> arrears = CardArrears(db, cardNo))
            box::MsgBox(QStringLiteral("请注意该卡还有欠款") + arrears->toString() + QStringLiteral(" 元未缴清!"),
                        box::vbInformation, caption_);
        // Last step: the movements follow once the labels are filled and an arrears message, if
        // there was one, has been shown.
        LoadUseList(false);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation, caption_);
    }
}

// Fills the grid and its footers for the number in Text1, or empties both when asked to, without
// querying for movements.
void frmQuery_Card::LoadUseList(bool empty)
{
    const QString cardNo = Text1->text();
    try {
        db::Database& db = db::AdoConn();
        // Sized for all the sums from the start, so the loop below also resets every footer when
        // empty is true; otherwise the old card's sums would remain.
        QVector<Money> sums(QueryUseSumColumns().size());
        if (empty) {
            TDBCard->model()->setRows({});
        } else {
            TDBCard->model()->setRows(QueryUseRows(db, cardNo));
            sums = QueryUseSums(db, cardNo);
        }
        for (int i = 0; i < sums.size(); ++i) TDBCard->setFooter(sumCaptions().at(i), sums.at(i).toString());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation, caption_);
    }
}

void frmQuery_Card::Command2_Click()
{
    const QString cardNo = Text1->text().trimmed();
    if (cardNo.isEmpty()) return;
    // The card number reaches the items window through the shared PassValue, so it must be set
    // before that window opens.
    PassValue = cardNo;
    mainwin::OpenTaskWindow(QStringLiteral("frmCard_Item"), caption_);
}

void frmQuery_Card::Timer1_Timer()
{
    Request->Poll();
}

// Receives a chip identifier, not a card number. The pause object lives until the method returns,
// so it also covers the early returns and the whole lookup with its messages.
void frmQuery_Card::cardRead(const QString& identifier)
{
    // No further card is taken while this one's message may be open.
    const auto paused = Request->pausePolling();
    QString cardNo;
    try {
        cardNo = CardNoOfChip(identifier);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation, caption_);
        return;
    }
    if (cardNo.isEmpty()) {
        // Clearing the number empties the labels through textChanged; the grid has no such link
        // and is emptied by LoadUseList below.
        Text1->clear();
        box::MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, caption_);
        LoadUseList(true);
        return;
    }
    // The order matters: a changed text empties the labels at once, so the lookup that fills them
    // must come after it. Presenting the same card again changes no text, yet the lookup still
    // refreshes everything.
    Text1->setText(cardNo);
    Command1_Click();
}

void frmQuery_Card::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
}

// Sees the events of Text1 before the box does. Returning true swallows an event; false lets the
// box handle it as usual.
bool frmQuery_Card::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1) {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                Command1_Click();
                // Enter ends here, so it starts one lookup and is not handled again by the box or
                // the dialog.
                return true;
            }
            // A refused character is swallowed before it reaches the box, so the text does not
            // change and the labels stay.
            if (!acceptedKey(k->text())) return true;
        } else if (event->type() == QEvent::FocusIn) {
            // The event itself still goes on to the box, which needs it to take the focus.
            SelectAllOnceFocused(Text1);
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace cards
