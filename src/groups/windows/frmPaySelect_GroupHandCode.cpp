/*
 * Lets the user tick which of a booking's tags are settled together, with the booking's card and
 * agreed prices beside the list. The constructor builds the widgets and then calls loadBooking,
 * which fills them from choice_. The ticks exist twice, in List1 and in choice_.entries, matched
 * by position: showTicks copies them to the list, takeTicks copies them back. Command_OK hands the
 * result over through the global GroupHandCodes; cancelling leaves that global untouched.
 */
#include "groups/windows/frmPaySelect_GroupHandCode.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "groups/GroupCheckout.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace groups {

namespace {

// The card: caption and the booking's column ("" for the number label).
const char* const kCard[][2] = {{"预约号", ""},
                                {"团体名称", "GroupName"},
                                {"预到时间", "BookingDate"},
                                {"预到客人数", "Booking_GuestNum"},
                                {"领队人数", "GuideNum"},
                                {"预约上钟数", "Booking_SZNum"},
                                {"一个钟指导价格", "Hint_Money_one"},
                                {"二个钟指导价格", "Hint_Money_Two"},
                                {"三个钟指导价格", "Hint_Money_Three"},
                                {"联系人", "GuideName"},
                                {"联系电话", "TelNo"},
                                {"备  注", "Remark"}};

} // namespace

// PassValue is read here, while choice_ is constructed, so the opener must set it before creating
// the window. Setting it afterwards has no effect on the booking being loaded.
frmPaySelect_GroupHandCode::frmPaySelect_GroupHandCode(QWidget* parent)
    : QDialog(parent), choice_(db::AdoConn(), PassValue)
{
    setObjectName(QStringLiteral("frmPaySelect_GroupHandCode"));
    setWindowTitle(GuideTagChoice::Caption);

    bookingCard = new QGroupBox(QStringLiteral("团体预约基本信息"), this);
    auto* card = new QGridLayout(bookingCard);
    int i = 0;
    for (const auto& f : kCard) {
        // Three caption and field pairs share a grid row. Entry 4, for example, lands in row 1
        // with its caption in column 2 and its field in column 3.
        card->addWidget(new QLabel(QString::fromUtf8(f[0]), bookingCard), i / 3, (i % 3) * 2);
        // An empty column name marks the booking number, which comes from choice_.bookingNo rather
        // than from the booking row and so gets a plain label.
        if (*f[1] == 0) {
            bookingNoLabel = new QLabel(bookingCard);
            bookingNoLabel->setObjectName(QStringLiteral("bookingNoLabel"));
            card->addWidget(bookingNoLabel, i / 3, (i % 3) * 2 + 1);
        } else {
            auto* box = new QLineEdit(bookingCard);
            box->setReadOnly(true);
            // The arrival shows as "yyyy-MM-dd HH:mm:ss" in full.
            if (QByteArray(f[1]) == "BookingDate")
                box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00  ")));
            // loadBooking finds the box again by this caption, so captions in kCard must stay
            // unique; a duplicate would replace the earlier box in the hash.
            cardFields.insert(QString::fromUtf8(f[0]), box);
            card->addWidget(box, i / 3, (i % 3) * 2 + 1);
        }
        ++i;
    }
    bookingCard->setEnabled(false); // read-only

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setCaption(QStringLiteral("消费项目优惠价格设置"));
    // The first argument is the caption and also the key by which columns are hidden and cells
    // read further down, so renaming one means changing those calls too.
    TDBGrid1->setColumns({grid::gridColumn("ID", "ID"), grid::gridColumn("BookingNo", "BookingNo"),
                          grid::gridColumn("项目名称", "PriceID"), grid::gridColumn("项目分组", "PriceGroup"),
                          grid::gridColumn("领队结帐价", "Guide_Price", QStringLiteral("0.00")),
                          grid::gridColumn("客人结帐价", "Guest_Price", QStringLiteral("0.00")),
                          grid::gridColumn("明细定义", "")});
    TDBGrid1->setColumnVisible(QStringLiteral("ID"), false);
    // Hidden but still needed: ShowQuantityPrices reads the booking number from this column.
    TDBGrid1->setColumnVisible(QStringLiteral("BookingNo"), false);
    // The button column is addressed by position, counted from 0, so adding or moving columns
    // before it means changing the 6.
    TDBGrid1->setButtonColumn(6, QStringLiteral("明细定义"));
    // The clicked row and column are ignored; ShowQuantityPrices works on the grid's current row.
    connect(TDBGrid1, &grid::DataGrid::buttonClicked, this, [this](int, int) { ShowQuantityPrices(); });

    quantityPanel = new QFrame(this);
    quantityPanel->setFrameShape(QFrame::StyledPanel);
    quantityTitle = new QLabel(QStringLiteral("按钟数价格设置"), quantityPanel);
    TDBGrid3 = new grid::DataGrid(quantityPanel);
    TDBGrid3->setObjectName(QStringLiteral("TDBGrid3"));
    TDBGrid3->setColumns({grid::gridColumn("钟数", "ItemNum", QStringLiteral("0.##")),
                          grid::gridColumn("领队结帐价", "Guide_Price", QStringLiteral("0.00")),
                          grid::gridColumn("客人结帐价", "Guest_Price", QStringLiteral("0.00")),
                          grid::gridColumn("BookingNo", "BookingNo"), grid::gridColumn("PriceID", "PriceID")});
    TDBGrid3->setColumnVisible(QStringLiteral("BookingNo"), false);
    TDBGrid3->setColumnVisible(QStringLiteral("PriceID"), false);
    auto* closePanel = new QPushButton(QStringLiteral("关 闭"), quantityPanel);
    // Push buttons in a QDialog are auto-default, so Enter in Text10 could also click one of them.
    // It is switched off for all four buttons, leaving Enter there to returnPressed.
    closePanel->setAutoDefault(false);
    connect(closePanel, &QPushButton::clicked, quantityPanel, &QWidget::hide);
    auto* panelLayout = new QVBoxLayout(quantityPanel);
    panelLayout->addWidget(quantityTitle);
    panelLayout->addWidget(TDBGrid3);
    panelLayout->addWidget(closePanel, 0, Qt::AlignRight);
    // Stays hidden until ShowQuantityPrices has rows to put in it.
    quantityPanel->hide();

    auto* tags = new QGroupBox(QStringLiteral("请选择待结帐手牌号"), this);
    List1 = new QListWidget(tags);
    List1->setObjectName(QStringLiteral("List1"));
    Text10 = new QLineEdit(tags);
    Text10->setObjectName(QStringLiteral("Text10"));
    Text10->setAlignment(Qt::AlignCenter);
    Text10->setMaxLength(20);
    QFont big = Text10->font();
    big.setPointSize(big.pointSize() + 4);
    Text10->setFont(big);
    Text10->installEventFilter(this);
    auto* select = new QPushButton(QStringLiteral("选 择"), tags);
    select->setAutoDefault(false);
    checkAll = new QCheckBox(QStringLiteral("全选"), tags);
    connect(select, &QPushButton::clicked, this, &frmPaySelect_GroupHandCode::Command_Select);
    connect(Text10, &QLineEdit::returnPressed, this, &frmPaySelect_GroupHandCode::Command_Select);
    connect(checkAll, &QCheckBox::toggled, this, &frmPaySelect_GroupHandCode::Check_All);
    // itemChanged also fires when code alters an item, not just on a user's click, which is why
    // showTicks silences the list while it rebuilds it.
    connect(List1, &QListWidget::itemChanged, this, [this] { takeTicks(); });
    auto* tagLayout = new QVBoxLayout(tags);
    tagLayout->addWidget(List1, 1);
    auto* typed = new QHBoxLayout;
    typed->addWidget(new QLabel(QStringLiteral("手牌号"), tags));
    typed->addWidget(Text10, 1);
    typed->addWidget(select);
    tagLayout->addLayout(typed);
    tagLayout->addWidget(checkAll);

    auto* ok = new QPushButton(QStringLiteral("确 定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    ok->setAutoDefault(false), cancel->setAutoDefault(false);
    PressOnEnter(this, {closePanel, select, ok, cancel});
    connect(ok, &QPushButton::clicked, this, &frmPaySelect_GroupHandCode::Command_OK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(bookingCard);
    left->addWidget(TDBGrid1, 1);
    left->addWidget(quantityPanel, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(tags, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    right->addLayout(buttons);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left, 2);
    all->addLayout(right, 1);
    resize(900, 600);

    // Must come last, since it writes into the label, card fields, grid and list created above.
    loadBooking();
}

// Fills the window from choice_. A failed load is reported but doesn't close the window: the rest
// still runs and shows whatever choice_ holds at that point.
void frmPaySelect_GroupHandCode::loadBooking()
{
    // Set before loading, so the number is already in place if an error message appears.
    bookingNoLabel->setText(choice_.bookingNo);
    try {
        choice_.Load();
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取团体预约时出错，"), CashierReason(e)), box::vbCritical,
                    GuideTagChoice::Caption);
    }
    bookingNoLabel->setText(choice_.bookingNo);
    // Without a booking row the card's boxes simply stay blank.
    if (!choice_.booking.isEmpty()) {
        const db::Row& b = choice_.booking.first();
        for (const auto& f : kCard) {
            if (*f[1] == 0) continue;
            cardFields.value(QString::fromUtf8(f[0]))->setText(b.text(QString::fromLatin1(f[1])));
        }
    }
    QVector<QPair<QString, QString>> names;
    for (auto it = choice_.itemNames.cbegin(); it != choice_.itemNames.cend(); ++it) names.append({it.key(), it.value()});
    // Pairs sort by key first and then by name. Keys compare as text, so "10" comes before "9".
    std::sort(names.begin(), names.end());
    TDBGrid1->setValueList(QStringLiteral("项目名称"), names);
    TDBGrid1->setRows(choice_.prices);
    showTicks();
}

void frmPaySelect_GroupHandCode::showTicks()
{
    // Without the blocker, setFlags on a new item would emit itemChanged and run takeTicks while
    // that item is still unchecked. An entry with ticked = true would be overwritten with false
    // just before its state is read, losing the tick.
    const QSignalBlocker quiet(List1);
    List1->clear();
    for (const GuideTagChoice::Entry& e : choice_.entries) {
        auto* item = new QListWidgetItem(e.tag, List1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(e.ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void frmPaySelect_GroupHandCode::takeTicks()
{
    // Row i belongs to entry i. Both bounds are tested, so with 3 rows and 2 entries just the
    // first two are copied.
    for (int i = 0; i < List1->count() && i < choice_.entries.size(); ++i)
        choice_.entries[i].ticked = List1->item(i)->checkState() == Qt::Checked;
}

void frmPaySelect_GroupHandCode::Command_Select()
{
    // When Select returns false, the typed text, the focus and the list stay as they were.
    if (!choice_.Select(Text10->text())) return;
    showTicks();
    Text10->setFocus();
    // Leaves the tag selected, so typing the next one replaces it.
    Text10->selectAll();
}

void frmPaySelect_GroupHandCode::Check_All(bool on)
{
    // Changes the entries first and then redraws from them. It runs when the box is toggled;
    // unticking a single tag later doesn't clear the box.
    choice_.SelectAll(on);
    showTicks();
}

void frmPaySelect_GroupHandCode::Command_OK()
{
    takeTicks();
    // Assigned before accept(), so the chosen tags are ready when the opener learns that the
    // dialog was accepted.
    GroupHandCodes = choice_.Chosen();
    accept();
}

// Loads the quantity prices of the current price row and opens the panel. A row lacking a booking
// number or a displayed item name is ignored.
void frmPaySelect_GroupHandCode::ShowQuantityPrices()
{
    const QString bookingNo = TDBGrid1->cellValue(QStringLiteral("BookingNo")).toString();
    const QString shown = TDBGrid1->cellText(QStringLiteral("项目名称"));
    if (bookingNo.isEmpty() || shown.isEmpty()) return;
    try {
        // The lookup takes the cell's value, whereas the panel title uses its displayed text,
        // since this column shows names in place of PriceID.
        TDBGrid3->setRows(choice_.QuantityPrices(TDBGrid1->cellValue(QStringLiteral("项目名称")).toString()));
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取按钟数价格时出错，"), CashierReason(e)),
                    box::vbCritical, GuideTagChoice::Caption);
        // Leaves before the title changes, so a panel that is already open keeps its previous
        // title and rows together.
        return;
    }
    quantityTitle->setText(QStringLiteral("按钟数设置上钟价格 ------ ") + shown);
    quantityPanel->show();
}

void frmPaySelect_GroupHandCode::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Text10->setFocus();
}

bool frmPaySelect_GroupHandCode::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text10 && event->type() == QEvent::FocusIn)
        SelectAllOnceFocused(Text10);
    // The event is passed on, so Text10 still handles its own focus change after the filter has
    // seen it.
    return QDialog::eventFilter(watched, event);
}

} // namespace groups
