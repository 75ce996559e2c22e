/*
 * Lets the cashier add tips for technicians and split each one over payment methods. The left grid
 * lists the technicians' tips; making a row current runs showTechnician, which loads that
 * technician's split into the right grid and remembers the number in emp_. Adding a tip reloads
 * the left grid, and the automatic split reloads the right one. Changes go to the database through
 * checkout functions, and the grids are filled again from there. An amount still being typed on
 * the right must be committed before its lines are replaced or the dialog closes.
 */
#include "checkout/windows/frmPay_XiaoFei.h"

#include "checkout/TipSplits.h"
#include "checkout/windows/TipSplitGrid.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "core/Failures.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

using checkout::TipSplitModel;

namespace {

QString reasonOf(const std::exception& e)
{
    return CashierReason(e);
}

} // namespace

frmPay_XiaoFei::frmPay_XiaoFei(db::Database& db, const checkout::Till& till, bool multiPay, QWidget* parent)
    : QDialog(parent), db_(db), till_(till)
{
    setWindowTitle(QStringLiteral("技师小细分配明细"));

    Frame1 = new QGroupBox(QStringLiteral("新增技师小费操作"), this);
    Combo1 = new QComboBox(Frame1);
    Combo1->setMinimumWidth(110);
    Text1 = new QLineEdit(Frame1);
    Text1->setMaximumWidth(120);
    // Sends the box's focus events through eventFilter below.
    Text1->installEventFilter(this);
    Command1 = new QPushButton(QStringLiteral("新增确认"), Frame1);
    // Disabled until updateCommand1 finds both a technician and an amount.
    Command1->setEnabled(false);
    Command1->setAutoDefault(false);
    auto* frameRow = new QHBoxLayout(Frame1);
    frameRow->addWidget(new QLabel(QStringLiteral("技师工号"), Frame1));
    frameRow->addWidget(Combo1);
    frameRow->addSpacing(16);
    frameRow->addWidget(new QLabel(QStringLiteral("新增小费金额"), Frame1));
    frameRow->addWidget(Text1);
    frameRow->addSpacing(16);
    frameRow->addWidget(Command1);
    frameRow->addStretch();

    Grid1Caption = new QLabel(QStringLiteral("技师小费分配表"), this);
    TDBGrid1 = new QTableView(this);
    techs_ = new QStandardItemModel(0, 2, this);
    techs_->setHorizontalHeaderLabels({QStringLiteral("技师工号"), QStringLiteral("小费金额")});
    TDBGrid1->setModel(techs_);
    TDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    TDBGrid1->verticalHeader()->setDefaultSectionSize(22);
    TDBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    Grid2Caption = new QLabel(QStringLiteral("付款方式分配表"), this);
    TDBGrid2 = new checkout::EditGrid(this);
    split_ = new TipSplitModel({TipSplitModel::Id, TipSplitModel::PayMent, TipSplitModel::Currency, TipSplitModel::Emp,
                                TipSplitModel::Home, TipSplitModel::Source},
                               this);
    TDBGrid2->showSplit(split_);
    TDBGrid2->setColumnWidth(split_->columnOf(TipSplitModel::PayMent), 110);
    TDBGrid2->setColumnWidth(split_->columnOf(TipSplitModel::Emp), 60);
    LabTotal = new QLabel(this);
    LabTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Command2 = new QPushButton(QStringLiteral("自动分配"), this);
    Command2->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command2});
    // The button is made and connected in either case; with a single way of paying it is only
    // hidden.
    Command2->setVisible(multiPay);

    auto* grids = new QGridLayout;
    grids->addWidget(Grid1Caption, 0, 0);
    grids->addWidget(Grid2Caption, 0, 1);
    grids->addWidget(TDBGrid1, 1, 0);
    grids->addWidget(TDBGrid2, 1, 1);
    auto* foot = new QHBoxLayout;
    foot->addWidget(LabTotal, 1);
    foot->addWidget(Command2);
    grids->addLayout(foot, 2, 1);
    grids->setColumnStretch(0, 2);
    grids->setColumnStretch(1, 5);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Frame1);
    all->addLayout(grids, 1);
    resize(760, 420);

    connect(Combo1, &QComboBox::currentIndexChanged, this, &frmPay_XiaoFei::comboChosen);
    connect(Text1, &QLineEdit::textChanged, this, &frmPay_XiaoFei::updateCommand1);
    // Enter presses "新增确认" even before a technician is chosen: its
    // checks then say what is missing.
    connect(Text1, &QLineEdit::returnPressed, this, [this] {
        if (!Text1->text().isEmpty()) Command1_Click();
    });
    connect(Command1, &QPushButton::clicked, this, &frmPay_XiaoFei::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmPay_XiaoFei::Command2_Click);
    connect(TDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                // The current index is invalid when no row is current; the split shown before then
                // stays.
                if (now.isValid()) showTechnician(techs_->item(now.row(), 0)->text());
            });

    // Runs at an edit, so it uses the roundMode_ read below. After a failure has been reported,
    // the empty optional says there are no new amounts.
    split_->setEditor([this](const checkout::TipSplitLine& line, checkout::SplitColumn column, const QString& text) {
        try {
            return checkout::EditTechnicianSplitLine(db_, till_, line, column, text, roundMode_);
        } catch (const std::exception& e) {
            reportError(QStringLiteral("保存小费分配时出错！"), e);
            return std::optional<checkout::SplitAmounts>();
        }
    });
    split_->setEdited([this] { ShowExchangeTotal(); });

    try {
        // Adding items to an empty combo box makes the first one current. Without the blocker that
        // would run comboChosen, which would fetch a default tip for a technician nobody chose.
        // Index -1 then leaves the box without a choice, and signals work again when the try block
        // ends.
        const QSignalBlocker quiet(Combo1);
        Combo1->addItems(checkout::TipTechnicians(db_, till_.user));
        Combo1->setCurrentIndex(-1);
        split_->setNames(checkout::PaymentNames(db_, false));
        roundMode_ = checkout::ExchangeRoundMode(db_);
    } catch (const std::exception& e) {
        reportError(QStringLiteral("读取技师小费时出错！"), e);
    }
    // No technician has been shown yet, so the right grid has no lines until a row becomes
    // current.
    loadTechnicians();
    ShowExchangeTotal();
}

frmPay_XiaoFei::~frmPay_XiaoFei() = default;

void frmPay_XiaoFei::Run(db::Database& db, const checkout::Till& till, bool multiPay, QWidget* parent)
{
    frmPay_XiaoFei w(db, till, multiPay, parent);
    w.exec();
}

void frmPay_XiaoFei::reportError(const QString& what, const std::exception& e)
{
    box::MsgBox(box::withReason(what, reasonOf(e)), box::vbCritical, windowTitle());
}

void frmPay_XiaoFei::loadTechnicians()
{
    QList<checkout::TechnicianTipRow> rows;
    try {
        rows = checkout::TechnicianTipRows(db_, till_);
    } catch (const std::exception& e) {
        reportError(QStringLiteral("读取技师小费时出错！"), e);
    }
    // Emptying the table and setting the current row again would otherwise emit currentRowChanged,
    // and showTechnician would reload a split that is already on the screen.
    const QSignalBlocker quiet(TDBGrid1->selectionModel());
    techs_->setRowCount(0);
    int current = -1;
    for (const auto& r : rows) {
        auto* code = new QStandardItem(r.empCode);
        auto* tip = new QStandardItem(r.xiaoFei.toString());
        tip->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The row count before appending is the index the new row will get: with two rows present
        // it is 2, and the technician lands in row 2, the third.
        if (r.empCode == emp_) current = techs_->rowCount();
        techs_->appendRow({code, tip});
    }
    // The technician shown on the right stays current.
    if (current >= 0) TDBGrid1->setCurrentIndex(techs_->index(current, 0));
}

// Choosing a technician proposes the default tip. An index of -1 means no choice and skips the
// lookup.
void frmPay_XiaoFei::comboChosen(int index)
{
    if (index >= 0) {
        try {
            const Money tip = checkout::DefaultTipOf(db_, Combo1->itemText(index));
            // A default of zero, like a failed lookup, leaves the amount already in the box.
            if (tip > Money()) Text1->setText(tip.toString());
        } catch (const std::exception& e) {
            reportError(QStringLiteral("读取技师的默认小费时出错！"), e);
        }
    }
    // Called directly because textChanged does not fire when the amount stays the same, although
    // the choice has changed.
    updateCommand1();
    Text1->setFocus(Qt::OtherFocusReason);
    Text1->selectAll();
}

void frmPay_XiaoFei::updateCommand1()
{
    Command1->setEnabled(!Combo1->currentText().isEmpty() && !Text1->text().isEmpty());
}

void frmPay_XiaoFei::Command1_Click()
{
    bool added = false;
    try {
        added = checkout::AddTechnicianTip(db_, till_, Combo1->currentText(), Text1->text(), windowTitle());
    } catch (const std::exception& e) {
        reportError(QStringLiteral("新增技师小费时出错！"), e);
    }
    // False after a failure as well as when AddTechnicianTip adds nothing. The typed amount then
    // stays in the box to be corrected.
    if (!added) return;
    loadTechnicians();
    // Clearing emits textChanged, so updateCommand1 disables the button again; the technician
    // stays chosen.
    Text1->clear();
}

// Replaces the right grid's lines with those of another technician. Command2_Click passes emp_
// itself, so empCode can refer to that member: emp_ must not be cleared or changed before the last
// use of empCode.
void frmPay_XiaoFei::showTechnician(const QString& empCode)
{
    if (empCode.trimmed().isEmpty()) return;
    // The open cell belongs to the technician shown until now, so it is committed while the model
    // still has that technician's lines.
    TDBGrid2->commitPending();
    QList<checkout::TipSplitLine> lines;
    try {
        checkout::OpenTipSplitLines(db_, till_, empCode);
        lines = checkout::TechnicianSplitLines(db_, till_, empCode);
    } catch (const std::exception& e) {
        reportError(QStringLiteral("读取技师小费分配时出错！"), e);
    }
    // Set even when reading failed: the grid is then empty, but emp_, the caption and the lines
    // still speak of the same technician.
    emp_ = empCode;
    split_->setLines(lines);
    Grid2Caption->setText(empCode + QStringLiteral(" 号技师小费金额付款方试及币种分配表"));
    ShowExchangeTotal();
}

void frmPay_XiaoFei::ShowExchangeTotal()
{
    LabTotal->setText(QStringLiteral("本位币金额合计： ") + split_->homeTotal().toString());
}

void frmPay_XiaoFei::Command2_Click()
{
    TDBGrid2->commitPending();
    try {
        // Takes the till and no technician, so it does not depend on the row selected.
        checkout::AutoSplitTechnicianTips(db_, till_);
    } catch (const std::exception& e) {
        reportError(QStringLiteral("自动分配技师小费时出错！"), e);
    }
    // Reads the shown split again, after a failure too. With no technician shown there is nothing
    // to refresh.
    if (!emp_.isEmpty()) showTechnician(emp_);
}

// Accepting, rejecting and closing the window all pass here, so an amount still in its cell is
// committed first. No result is handed back.
void frmPay_XiaoFei::done(int r)
{
    TDBGrid2->commitPending();
    QDialog::done(r);
}

bool frmPay_XiaoFei::eventFilter(QObject* watched, QEvent* event)
{
    // The amount box selects its whole text whenever it takes the focus.
    if (watched == Text1 && event->type() == QEvent::FocusIn) SelectAllOnceFocused(Text1);
    // The event is passed on, so the box still handles its own focus change.
    return QDialog::eventFilter(watched, event);
}
