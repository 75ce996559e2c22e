/*
 * Lets the cashier choose how many units of each item on a card to convert, and shows the
 * resulting amount before confirming. Command1_Click loads the card's items, a row's button opens
 * the count entry, Command4_Click stores the count, and Command2_Click hands the chosen rows to
 * ConvertCardItems. Items, Counts and the grid rows share one index, so they are refilled and
 * cleared together. While the count entry is open, the card box, the query, the confirmation and
 * the grid are disabled.
 */
#include "cardservice/windows/frmCard_ItemConvertMoney.h"

#include "app/windows/frmAffirm.h"
#include "cardservice/windows/CardIntake.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cardservice {

namespace {

// The order is the order of the grid's columns, and the header labels in the constructor must
// follow it. ColumnCount stays last because it gives the number of columns. ColId is hidden.
enum Column { ColName, ColGift, ColRemain, ColBook, ColButton, ColCount, ColId, ColumnCount };

QTableWidgetItem* cell(const QString& text)
{
    auto* i = new QTableWidgetItem(text);
    // Counts change only through the count entry, which checks them, so typing into a cell is
    // switched off. The table owns the item once setItem has taken it.
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

} // namespace

frmCard_ItemConvertMoney::frmCard_ItemConvertMoney(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(ConvertCaption);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Command1 = new QPushButton(QStringLiteral("查 询"), this);
    CmdFinger = new QPushButton(QStringLiteral("指纹验证"), this);
    Command2 = new QPushButton(QStringLiteral("兑换确认"), this);
    Command3 = new QPushButton(QStringLiteral("取 消"), this);
    TxtRemark = new QLineEdit(this);
    Label3 = new QLabel(QStringLiteral("0"), this);
    TDBItem = new QTableWidget(0, ColumnCount, this);
    TDBItem->setHorizontalHeaderLabels({QStringLiteral("项目名称"), QStringLiteral("赠送"), QStringLiteral("结余"),
                                        QStringLiteral("帐面金额"), QStringLiteral("兑换"), QStringLiteral("兑换数"),
                                        QStringLiteral("RecordID")});
    TDBItem->setColumnHidden(ColId, true);
    TDBItem->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBItem->setSelectionMode(QAbstractItemView::SingleSelection);
    TDBItem->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);

    Picture1 = new QWidget(this);
    Text2 = new QLineEdit(QStringLiteral("0"), Picture1);
    Command4[0] = new QPushButton(QStringLiteral("确 认"), Picture1);
    Command4[1] = new QPushButton(QStringLiteral("取 消"), Picture1);
    auto* entry = new QHBoxLayout(Picture1);
    entry->addWidget(new QLabel(QStringLiteral("兑换数："), Picture1));
    entry->addWidget(Text2);
    entry->addWidget(Command4[0]);
    entry->addWidget(Command4[1]);
    // Hidden until setEntryOpen shows it for one row.
    Picture1->hide();
    // Keeps Return in the card box or the count box from also pressing one of the dialog's
    // buttons.
    for (QPushButton* b : {Command1, CmdFinger, Command2, Command3, Command4[0], Command4[1]}) b->setAutoDefault(false);
    PressOnEnter(this, {Command1, CmdFinger, Command2, Command3, Command4[0], Command4[1]});

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("卡号"), this));
    top->addWidget(Text1, 1);
    top->addWidget(Command1);
    top->addWidget(CmdFinger);
    auto* amount = new QHBoxLayout;
    amount->addWidget(new QLabel(QStringLiteral("兑换金额"), this));
    amount->addWidget(Label3, 1);
    amount->addWidget(new QLabel(QStringLiteral("备 注"), this));
    amount->addWidget(TxtRemark, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Command2);
    bottom->addWidget(Command3);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(TDBItem, 1);
    root->addWidget(Picture1);
    root->addLayout(amount);
    root->addLayout(bottom);
    resize(640, 420);

    CardIntakeOptions o;
    o.caption = ConvertCaption;
    o.requestType = QStringLiteral("充值");
    // The intake gets the query and the clearing as callbacks, so a card it brings in goes through
    // the same code as the query button.
    Intake = new CardIntake(Text1, o, [this] { Command1_Click(); }, [this] { ClearCardItems(); }, this);
    Intake->setFingerButton(CmdFinger);

    connect(Command1, &QPushButton::clicked, this, &frmCard_ItemConvertMoney::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmCard_ItemConvertMoney::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &QDialog::close);
    connect(Command4[0], &QPushButton::clicked, this, [this] { Command4_Click(0); });
    connect(Command4[1], &QPushButton::clicked, this, [this] { Command4_Click(1); });
    // Kept as a member and copied into the hooks at each confirmation, so a replacement set after
    // construction takes effect.
    Affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };

    ClearCardItems();
    try {
        // Read once for the dialog's lifetime; each query looks names up here by key, and an
        // unknown key gives an empty name.
        Names = ConvertItemNames(db::AdoConn(), MRSystemExists());
        Intake->Load();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, ConvertCaption);
    }
}

frmCard_ItemConvertMoney::~frmCard_ItemConvertMoney() = default;

void frmCard_ItemConvertMoney::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (Text1->isEnabled()) Text1->setFocus();
}

void frmCard_ItemConvertMoney::closeEvent(QCloseEvent* event)
{
    // The intake is told before the base class handles the close.
    Intake->closing();
    QDialog::closeEvent(event);
}

void frmCard_ItemConvertMoney::Command1_Click()
{
    try {
        db::Database& db = db::AdoConn();
        // The card is checked against the server's time, not the workstation's, before its items
        // are read.
        if (const auto refusal = ConvertCardRefusal(db, Text1->text(), GetServerTime())) {
            box::MsgBox(*refusal, box::vbInformation, ConvertCaption);
            return;
        }
        // If the read throws, Items is not assigned, so it still matches Counts and the grid.
        Items = ReadConvertItems(db, Text1->text(), [this](const QString& key) { return Names.value(key); });
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, ConvertCaption);
        return;
    }
    // Starts a zero count for each row, so a new query drops counts chosen before, even for the
    // same card.
    Counts = QVector<Money>(Items.size());
    TDBItem->setRowCount(Items.size());
    for (int row = 0; row < Items.size(); ++row) {
        const ConvertItem& i = Items[row];
        TDBItem->setItem(row, ColName, cell(i.name));
        auto* gift = new QCheckBox(TDBItem);
        gift->setChecked(i.gift);
        // Shows the gift mark only; disabled so it cannot be ticked.
        gift->setEnabled(false);
        TDBItem->setCellWidget(row, ColGift, gift);
        TDBItem->setItem(row, ColRemain, cell(i.remain.toString()));
        TDBItem->setItem(row, ColBook, cell(i.accountMoney.toString()));
        auto* button = new QPushButton(QStringLiteral("兑换"), TDBItem);
        button->setAutoDefault(false);
        PressOnEnter(this, {button});
        // The row number is fixed when the button is made. That holds because rows are only
        // replaced or cleared as a whole; sorting the grid or removing a single row would make the
        // buttons point at the wrong item.
        connect(button, &QPushButton::clicked, this, [this, row] { ItemButton_Click(row); });
        TDBItem->setCellWidget(row, ColButton, button);
        TDBItem->setItem(row, ColId, cell(QString::number(i.id)));
    }
    CalcuConvertMoney();
}

void frmCard_ItemConvertMoney::CalcuConvertMoney()
{
    if (Items.isEmpty()) return;
    QVector<ConvertChoice> choices;
    for (int row = 0; row < Items.size(); ++row) {
        // Rows with a zero count are shown and passed on as well, unlike in Command2_Click, which
        // sends only positive counts.
        TDBItem->setItem(row, ColCount, cell(Counts[row].toString()));
        choices << ConvertChoice{Items[row].id, Items[row].name, Counts[row]};
    }
    Label3->setText(ConvertAmount(Items, choices).toString());
}

void frmCard_ItemConvertMoney::setEntryOpen(bool open)
{
    // Disabling these keeps the cashier from querying another card, confirming, or picking another
    // row while EntryRow names the row being edited. The list type is spelled out because the
    // pointers have different widget types.
    for (QWidget* w : std::initializer_list<QWidget*>{Text1, Command1, Command2, TDBItem}) w->setEnabled(!open);
    Picture1->setVisible(open);
    if (open) {
        Text2->setFocus();
        Text2->selectAll();
    } else {
        // No row is being edited once the entry closes. When opening, the caller sets EntryRow
        // first.
        EntryRow = -1;
    }
}

void frmCard_ItemConvertMoney::ItemButton_Click(int row)
{
    if (row < 0 || row >= Items.size()) return;
    TDBItem->selectRow(row);
    // An item whose book amount is zero or negative is refused here, before the entry opens,
    // however many units remain.
    if (!(Items[row].accountMoney > Money())) {
        box::MsgBox(QStringLiteral("该项目的帐面金额小于或等于零，不允许兑换！"), box::vbInformation, ConvertCaption);
        return;
    }
    EntryRow = row;
    // Offers the count chosen earlier, or everything that remains if none was. With 5 remaining,
    // the first opening shows 5; after 2 was confirmed, the next shows 2. The text is then
    // selected, so typing replaces it.
    Text2->setText((Counts[row] > Money() ? Counts[row] : Items[row].remain).toString());
    setEntryOpen(true);
}

void frmCard_ItemConvertMoney::Command4_Click(int index)
{
    if (index == 0 && EntryRow >= 0) {
        // The text is checked against the remaining units before it is converted. A refusal leaves
        // the entry open with the text in place, while cancelling closes it and keeps the earlier
        // count.
        const QString refusal = ConvertCountRefusal(Text2->text(), Items[EntryRow].remain);
        if (!refusal.isEmpty()) {
            box::MsgBox(refusal, box::vbInformation, ConvertCaption);
            return;
        }
        // Replaces the row's count rather than adding to it: confirming 2 and later 3 leaves 3.
        Counts[EntryRow] = Money::typed(Text2->text());
        CalcuConvertMoney();
    }
    setEntryOpen(false);
}

void frmCard_ItemConvertMoney::Command2_Click()
{
    QVector<ConvertChoice> choices;
    for (int row = 0; row < Items.size(); ++row)
        if (Counts[row] > Money()) choices << ConvertChoice{Items[row].id, Items[row].name, Counts[row]};
    ConvertHooks h;
    h.userCode = CurUserCode;
    h.affirm = Affirm;
    h.serverTime = [] { return GetServerTime(); };
    db::Database& db = db::AdoConn();
    const ConvertResult r = ConvertCardItems(db, Text1->text(), Items, choices, TxtRemark->text(), h);
    // Any outcome other than Done keeps the items, counts and remark, so the cashier can correct
    // them and confirm again.
    if (r.outcome != ConvertResult::Done) return;
    // Cleared before the question so that the same counts cannot be confirmed twice while the
    // window stays open. The receipt does not need them, as it prints from the record number in r.
    ClearCardItems();
    if (box::MsgBox(QStringLiteral("兑换成功，是否打印报表？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton1,
                    ConvertCaption) != box::vbYes) {
        close();
        return;
    }
    PrintConvertReceipt(db, r.recordId);
}

void frmCard_ItemConvertMoney::ClearCardItems()
{
    Items.clear();
    Counts.clear();
    // Also deletes the row buttons, whose stored row numbers would otherwise outlive the items.
    // The card number in Text1 is left alone.
    TDBItem->setRowCount(0);
    Label3->setText(QStringLiteral("0"));
    TxtRemark->clear();
}

void RegisterConvertWindow()
{
    // Each opening builds a new dialog that is destroyed when exec returns, so items and counts
    // never carry over.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_ItemConvertMoney"), [] {
        frmCard_ItemConvertMoney w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace cardservice
