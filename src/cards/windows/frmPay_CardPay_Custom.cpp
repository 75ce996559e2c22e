/*
 * Works on rows_, a private copy of the bill's card shares, and shows it as text in a grid. An
 * accepted edit travels from the cell through cellChanged into rows_, and the footers are summed
 * from rows_, so model row n must stay rows_[n]. Confirming has CheckCardSplit judge rows_
 * together with the three amounts given at construction, and ApplyCardSplit takes the shares over
 * when no refusal comes back.
 */
#include "cards/windows/frmPay_CardPay_Custom.h"

#include "core/Failures.h"
#include "cards/CardBoxes.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using namespace cards;

frmPay_CardPay_Custom::frmPay_CardPay_Custom(Money cardPay, Money cardTip, Money giftPay, QWidget* parent)
    : QDialog(parent), cardPay_(cardPay), cardTip_(cardTip), giftPay_(giftPay)
{
    setWindowTitle(QStringLiteral("自定义贵宾卡支付额"));
    resize(620, 330);
    auto* root = new QVBoxLayout(this);

    model = new QStandardItemModel(0, ColumnCount, this);
    const char* captions[ColumnCount] = {"卡号", "可用金额", "可用赠送金额", "支付金额", "赠送金额支付"};
    for (int c = 0; c < ColumnCount; ++c) model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(captions[c]));
    TDBGrid1 = new QTableView(this);
    TDBGrid1->setModel(model);
    TDBGrid1->verticalHeader()->hide();
    TDBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    TDBGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    root->addWidget(TDBGrid1, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    footer->addWidget(new QLabel(QStringLiteral("支付金额合计:"), this));
    FooterUseMoney = new QLabel(this);
    footer->addWidget(FooterUseMoney);
    footer->addSpacing(16);
    footer->addWidget(new QLabel(QStringLiteral("赠送金额支付合计:"), this));
    FooterUseGiftMoney = new QLabel(this);
    footer->addWidget(FooterUseGiftMoney);
    root->addLayout(footer);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const QString texts[2] = {QStringLiteral("确 认"), QStringLiteral("取 消")};
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(texts[i], this);
        // Qt makes the buttons of a dialog auto-default; left so, Enter pressed in a cell could
        // also press one of them.
        Command1[i]->setAutoDefault(false);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { RunHandler([&] { Command1_Click(i); }); });
        buttons->addWidget(Command1[i]);
    }
    PressOnEnter(this, {Command1[0], Command1[1]});
    root->addLayout(buttons);

    // Load: one row per card of the bill, copies of the card records; only
    // the two payment columns are the cashier's to edit.
    loading_ = true;
    rows_ = CardSplitRows();
    for (const CardSplitRow& r : rows_) {
        QList<QStandardItem*> cells{new QStandardItem(r.cardNo), new QStandardItem(BoxText(r.cardMoney)),
                                    new QStandardItem(BoxText(r.giftMoney)), new QStandardItem(BoxText(r.useMoney)),
                                    new QStandardItem(BoxText(r.useGiftMoney))};
        // Columns 0 to 2 are locked cell by cell, because AllEditTriggers opens an editor wherever
        // the item allows it; columns 3 and 4 keep an item's editable default.
        for (int c = ColCardNo; c <= ColGiftMoney; ++c) cells[c]->setEditable(false);
        for (int c = ColCardMoney; c < ColumnCount; ++c) cells[c]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model->appendRow(cells);
    }
    loading_ = false;
    // Connected after the rows are in, so filling the model cannot come back as an edit by the
    // cashier.
    connect(model, &QStandardItemModel::itemChanged, this, Handled(this, &frmPay_CardPay_Custom::cellChanged));
    showTotals();
}

void frmPay_CardPay_Custom::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // An empty grid has no cell to select; otherwise the cashier starts at the payment amount of
    // the first card.
    if (model->rowCount() > 0) TDBGrid1->setCurrentIndex(model->index(0, ColUseMoney));
}

void frmPay_CardPay_Custom::cellChanged(QStandardItem* item)
{
    if (loading_) return;
    const int row = item->row();
    const int col = item->column();
    if (row < 0 || row >= rows_.size() || (col != ColUseMoney && col != ColUseGiftMoney)) return;
    // A reference into rows_: a refused text is replaced by the last accepted amount, and a good
    // one overwrites that amount in place.
    Money& stored = col == ColUseMoney ? rows_[row].useMoney : rows_[row].useGiftMoney;
    if (!IsNumericText(item->text())) {
        box::MsgBox(QStringLiteral("输入格式非法"), box::vbInformation, windowTitle());
        // setText emits itemChanged at once and re-enters this method; the flag makes that inner
        // call return at the top.
        loading_ = true;
        item->setText(BoxText(stored));
        loading_ = false;
        return;
    }
    stored = BoxMoney(item->text());
    showTotals();
}

void frmPay_CardPay_Custom::showTotals()
{
    const CardSplitTotals t = SplitTotals(rows_);
    FooterUseMoney->setText(BoxText(t.useMoney));
    FooterUseGiftMoney->setText(BoxText(t.useGiftMoney));
}

void frmPay_CardPay_Custom::Command1_Click(int index)
{
    if (index == 1) {
        reject();
        return;
    }
    // A cell still being edited is stored first: its editor loses the focus.
    Command1[0]->setFocus();
    // An empty text means the split is accepted. Otherwise the dialog stays open and keeps the
    // edits for correction.
    const QString refusal = CheckCardSplit(rows_, cardPay_, cardTip_, giftPay_);
    if (!refusal.isEmpty()) {
        box::MsgBox(refusal, box::vbInformation, windowTitle());
        return;
    }
    // Done before accept(), so the shares are already taken over when the dialog reports
    // acceptance.
    ApplyCardSplit(rows_);
    accept();
}
