/*
 * Looks up one card and shows its summary text, its items and its balance movements with summed
 * footers. A number comes from PassValue during construction, from typing in Text1, or from the
 * card reader through Request. All three routes leave it in Text1 and run Command1_Click, which
 * reads the summary and lets LoadCardLists fill both grids from the same text. ShownCardNo is kept
 * apart from Text1, so typing a new number does not change which card the floating use list is
 * read for. Children have no common layout; arrange places them by hand.
 */
#include "cards/windows/frmRead_Card_Info.h"

#include "app/CardReadRequest.h"
#include "cards/CardDetails.h"
#include "cards/windows/CardGrids.h"
#include "cards/windows/CardItemGrids.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace cards {

namespace {

const QString Caption = QStringLiteral("贵宾卡详细信息及使用记录查询");

// Twips as the window's pixels (15 twips a pixel).
constexpr int tw(int twips) { return twips / 15; }

QVector<GridColumn> useColumns()
{
    using C = GridColumn;
    // The nine Use_ and Gain_ number captions are repeated in sumCaptions, which LoadCardLists
    // uses to address the footers, so a caption changed here must be changed there too. ID and
    // BillID are carried in the rows, but the constructor hides them.
    return {{QStringLiteral("流水号"), QStringLiteral("BillCode"), C::Text},
            {QStringLiteral("使用金额"), QStringLiteral("Use_CardMoney"), C::Number},
            {QStringLiteral("使用赠送金额"), QStringLiteral("Use_GiftMoney"), C::Number},
            {QStringLiteral("使用积分"), QStringLiteral("Use_JiFen"), C::Number},
            {QStringLiteral("划卡项目金额"), QStringLiteral("Use_CardPriceMoney"), C::Number},
            {QStringLiteral("赠送项目金额"), QStringLiteral("Use_FreePriceMoney"), C::Number},
            {QStringLiteral("折扣金额"), QStringLiteral("Use_BrokeMoney"), C::Number},
            {QStringLiteral("获取金额"), QStringLiteral("Gain_Money"), C::Number},
            {QStringLiteral("获取赠送金额"), QStringLiteral("Gain_GiftMoney"), C::Number},
            {QStringLiteral("获取积分"), QStringLiteral("Gain_JiFen"), C::Number},
            {QStringLiteral("金额结余"), QStringLiteral("Cu_CardMoney"), C::Number},
            {QStringLiteral("赠送金额结余"), QStringLiteral("Cu_GiftMoney"), C::Number},
            {QStringLiteral("积分结余"), QStringLiteral("Cu_JiFen"), C::Number},
            {QStringLiteral("操作员"), QStringLiteral("RecvUser"), C::Text},
            {QStringLiteral("操作时间"), QStringLiteral("RecvTime"), C::Time},
            {QStringLiteral("备注"), QStringLiteral("ReMark"), C::Text},
            {QStringLiteral("ID"), QStringLiteral("ID"), C::Text},
            {QStringLiteral("BillID"), QStringLiteral("BillID"), C::Text}};
}

// The captions of the nine footers, in the order of CardUseSumColumns().
const QStringList& sumCaptions()
{
    static const QStringList c{QStringLiteral("使用金额"),     QStringLiteral("使用赠送金额"), QStringLiteral("使用积分"),
                               QStringLiteral("划卡项目金额"), QStringLiteral("赠送项目金额"), QStringLiteral("折扣金额"),
                               QStringLiteral("获取金额"),     QStringLiteral("获取赠送金额"), QStringLiteral("获取积分")};
    return c;
}

// A statement that fails is reported, and the window goes on.
template <typename Fn>
void guarded(Fn&& fn)
{
    // Only DbError is caught; anything else passes through to the caller. An error skips the rest
    // of fn, and nothing is returned, so a caller that must know the outcome sets a flag as the
    // last statement of its lambda, as Command1_Click and cardRead do.
    try {
        fn();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation, Caption);
    }
}

} // namespace

frmRead_Card_Info::frmRead_Card_Info(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRead_Card_Info"));
    setWindowTitle(Caption);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    // The window is still hidden here, so Qt holds the resize event back until it is shown. That
    // matters because resizeEvent calls arrange, which uses children not yet created at this
    // point.
    resize(900, 640);

    Picture1 = new QWidget(this);
    Label1 = new QLabel(QStringLiteral("卡号："), Picture1);
    QFont big = font();
    big.setPointSize(16);
    big.setBold(true);
    Label1->setFont(big);
    Text1 = new QLineEdit(Picture1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFont(big);
    Text1->setStyleSheet(QStringLiteral("QLineEdit { color: #c00000; }"));
    Text1->setFixedWidth(260);
    Command1 = new QPushButton(QStringLiteral("查 询"), Picture1);
    Command2 = new QPushButton(QStringLiteral("关 闭"), Picture1);
    for (QPushButton* b : {Command1, Command2}) {
        // A QDialog would otherwise make one of these its default button and click it on Enter
        // pressed elsewhere in the window. Enter in Text1 is handled by eventFilter instead.
        b->setAutoDefault(false);
        b->setMinimumHeight(Text1->sizeHint().height());
    }
    PressOnEnter(this, {Command1, Command2});
    auto* row = new QHBoxLayout(Picture1);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Label1);
    row->addWidget(Text1);
    row->addSpacing(8);
    row->addWidget(Command1);
    row->addWidget(Command2);
    Picture1->adjustSize();

    TxtInfo = new QPlainTextEdit(this);
    TxtInfo->setObjectName(QStringLiteral("TxtInfo"));
    TxtInfo->setReadOnly(true);
    TxtInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    TxtInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TxtInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont info = font();
    info.setPointSize(11);
    TxtInfo->setFont(info);
    QPalette p = TxtInfo->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    p.setColor(QPalette::Text, QColor(0xc0, 0, 0));
    TxtInfo->setPalette(p);

    TDBItem = new CardGrid(QStringLiteral("划卡/赠送 项目明细"), ItemColumns(false), false, this);
    TDBItem->setObjectName(QStringLiteral("TDBItem"));
    TDBItem->hideColumn(QStringLiteral("PriceID"));
    TDBCard_UseList = new CardGrid(QStringLiteral("变更明细记录"), useColumns(), true, this);
    TDBCard_UseList->setObjectName(QStringLiteral("TDBCard_UseList"));
    for (const char* c : {"ID", "BillID"}) TDBCard_UseList->hideColumn(QString::fromLatin1(c));
    TDBItem_List = new CardGrid(QStringLiteral("使用明细"), ItemUseColumns(), false, this);
    TDBItem_List->setObjectName(QStringLiteral("TDBItem_List"));
    // This list floats over the other controls. A child widget paints no background of its own by
    // default, so without the fill the grids beneath could show through.
    TDBItem_List->setAutoFillBackground(true);
    TDBItem_List->view()->setFrameShape(QFrame::Box);
    TDBItem_List->view()->setLineWidth(2);
    TDBItem_List->resize(tw(7215), tw(2865));
    TDBItem_List->hide();

    Request = new CardReadRequest(this);

    connect(Command1, &QPushButton::clicked, this, &frmRead_Card_Info::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::accept);
    connect(TDBItem, &CardGrid::clicked, TDBItem_List, &QWidget::hide);
    connect(TDBCard_UseList, &CardGrid::clicked, TDBItem_List, &QWidget::hide);
    connect(TDBItem, &CardGrid::rowDoubleClicked, this, &frmRead_Card_Info::ShowItemUseList);
    connect(TDBItem, &CardGrid::buttonClicked, this, &frmRead_Card_Info::ShowItemUseList);
    connect(Request, &CardReadRequest::CardRead, this, &frmRead_Card_Info::cardRead);
    Text1->installEventFilter(this);
    // Mouse presses in a scrolling text widget go to its viewport, not to the widget itself, so
    // the filter has to sit there to see them.
    TxtInfo->viewport()->installEventFilter(this);

    guarded([this] { InitItemColumns(db::AdoConn(), *TDBItem); });
    // Form_Load: the card handed in, then the reader's requests.
    if (!PassValue.isEmpty()) {
        // Set before the query, so the number handed in is kept here even if the query fails or
        // finds no card. Command1_Click needs all the controls above, which is why this part comes
        // last, and any message it shows appears before the window does.
        ShownCardNo = PassValue;
        Text1->setText(PassValue);
        Command1_Click();
    }
    guarded([this] { Request->StartReadCard(QStringLiteral("查询")); });
    arrange();
}

frmRead_Card_Info::~frmRead_Card_Info() = default;

void frmRead_Card_Info::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Card_Info"), [] {
        frmRead_Card_Info w(ui::ownerWindow());
        w.setWindowState(Qt::WindowMaximized);
        w.exec();
    });
}

QTimer& frmRead_Card_Info::Timer1()
{
    // The window has no timer of its own. Request is a child of the window, so the reference must
    // not be used after the window is destroyed.
    return Request->timer();
}

void frmRead_Card_Info::Command1_Click()
{
    TDBItem_List->hide();
    Text1->selectAll();
    TxtInfo->clear();
    const QString cardNo = Text1->text();
    std::optional<CardSummary> card;
    // Three outcomes are told apart: failed stays true on a database error, an empty card means
    // the number is unknown, and otherwise the card was read. After an error the details box is
    // already blank, while the grids and ShownCardNo stay as they were.
    bool failed = true;
    guarded([&] {
        card = ReadCardSummary(db::AdoConn(), cardNo);
        failed = false;
    });
    if (failed) return;
    if (!card) {
        ClearCardInfo();
        box::MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, Caption);
        return;
    }
    TxtInfo->setPlainText(CardDetailsText(*card));
    ShownCardNo = cardNo;
    // Runs after ShownCardNo is set, but reads the number from Text1, which still holds the same
    // text.
    LoadCardLists();
}

void frmRead_Card_Info::ClearCardInfo()
{
    TxtInfo->clear();
    TDBItem_List->hide();
    // Text1 still holds the number that was not found, so the grids are read again for it rather
    // than left with the former card's rows.
    LoadCardLists();
}

void frmRead_Card_Info::LoadCardLists()
{
    const QString cardNo = Text1->text();
    guarded([&] {
        db::Database& db = db::AdoConn();
        // The steps run in this order inside one guarded call. If the second read fails, the item
        // grid already has the new rows while the movements and footers keep their former content.
        TDBItem->model()->setRows(CardItemRows(db, cardNo));
        TDBCard_UseList->model()->setRows(CardUseRows(db, cardNo));
        const QVector<Money> sums = CardUseSums(db, cardNo);
        // The sums are matched to captions by position, so CardUseSums may return no more than
        // nine values; a tenth would index past the end of sumCaptions.
        for (int i = 0; i < sums.size(); ++i) TDBCard_UseList->setFooter(sumCaptions().at(i), sums.at(i).toString());
    });
}

void frmRead_Card_Info::ShowItemUseList()
{
    // The cards:: qualifier is needed, because the bare name would find this method, which takes
    // no arguments, before the free function.
    guarded([this] { cards::ShowItemUseList(db::AdoConn(), *TDBItem, *TDBItem_List, ShownCardNo); });
}

void frmRead_Card_Info::Timer1_Timer()
{
    Request->Poll();
}

void frmRead_Card_Info::cardRead(const QString& identifier)
{
    // No further card is taken while this one's message may be open.
    const auto paused = Request->pausePolling();
    QString cardNo;
    bool failed = true;
    guarded([&] {
        cardNo = CardNoOfChip(identifier);
        failed = false;
    });
    if (failed) return;
    if (cardNo.isEmpty()) {
        // Only the number box is emptied here. The details, the grids and ShownCardNo stay as they
        // were, since Command1_Click is not reached.
        Text1->clear();
        box::MsgBox(QStringLiteral("此卡不存在"), box::vbInformation, Caption);
        return;
    }
    Text1->setText(cardNo);
    Command1_Click();
}

void frmRead_Card_Info::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Command2->setFocus();
}

void frmRead_Card_Info::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    arrange();
}

void frmRead_Card_Info::arrange()
{
    // For example, in a 900 by 640 window with Picture1 40 pixels high, Picture1 covers rows 3 to
    // 42, TxtInfo starts at 46 and is 207 high, and the items start at 256. They get (640 - 256) /
    // 3 = 128 pixels, and the movements take the 251 left from row 387, less the margin of 2.
    // QRect::bottom() is the last row inside the rectangle, hence each + 1. The max calls stop a
    // low window from producing negative heights.
    const int w = width(), h = height();
    Picture1->adjustSize();
    Picture1->move((w - Picture1->width()) / 2, tw(50));
    TxtInfo->setGeometry(tw(30), Picture1->geometry().bottom() + 1 + tw(50), w - 2 * tw(30), tw(3105));
    const int itemTop = TxtInfo->geometry().bottom() + 1 + tw(50);
    TDBItem->setGeometry(tw(30), itemTop, TxtInfo->width(), std::max(0, (h - itemTop) / 3));
    TDBItem_List->move((w - TDBItem_List->width()) / 2, itemTop + tw(200));
    const int useTop = TDBItem->geometry().bottom() + 1 + tw(50);
    TDBCard_UseList->setGeometry(tw(30), useTop, TxtInfo->width(), std::max(0, h - useTop - tw(30)));
    TDBItem_List->raise();
}

bool frmRead_Card_Info::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1) {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                if (!Text1->text().isEmpty()) {
                    Command1_Click();
                    Text1->selectAll();
                }
                // Enter is consumed even when the box is empty, so it never travels on to the
                // dialog.
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            SelectAllOnceFocused(Text1);
        }
    } else if (watched == TxtInfo->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The press is not consumed, so selecting text in the box still works after the list is
        // hidden.
        TDBItem_List->hide();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace cards
