/*
 * Lists loans by a filter, takes new ones in and shows the position and total in the status bar.
 * The search button, the radio buttons and each showing of the window run Command2_Click; leaving
 * a changed hand code or saving a loan lists that code's open loans instead. Both ways end in
 * bind, which keeps the rows in rows_, refills the grid and applies the chosen sorting again.
 * Dates come from the server's clock, not from this computer's.
 */
#include "mainwin/windows/frmLoan_Info.h"

#include "core/Failures.h"
#include "core/ServerTime.h"
#include "mainwin/Loans.h"
#include "mainwin/windows/PanelGrid.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using mainwin::panels::GridColumn;

const QList<GridColumn>& columns()
{
    // bind aligns the amount by its position 2, so a column added before it has to be followed
    // there. Amounts and times carry a format; their sort keys still come from the stored values.
    static const QList<GridColumn> c{
        {QStringLiteral("ID"), QStringLiteral("ID"), {}, {}},
        {QStringLiteral("手牌号"), QStringLiteral("HandCode"), {}, {}},
        {QStringLiteral("金额"), QStringLiteral("ItemMoney"), QStringLiteral("money"), {}},
        {QStringLiteral("服务员"), QStringLiteral("WaiterCode"), {}, {}},
        {QStringLiteral("出借人"), QStringLiteral("Loan_UserCode"), {}, {}},
        {QStringLiteral("借款时间"), QStringLiteral("Loan_ModiTime"), QStringLiteral("MM-dd HH:mm"), {}},
        {QStringLiteral("收款人"), QStringLiteral("Return_UserCode"), {}, {}},
        {QStringLiteral("收款时间"), QStringLiteral("Return_ModiTime"), QStringLiteral("MM-dd HH:mm"), {}},
    };
    return c;
}

// Used both to read the server's time and to write the filter's limits, so the two stay in one
// form.
const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QDateTime serverNow()
{
    // A server time in another form gives an invalid date and time.
    return QDateTime::fromString(GetServerTime(), kStamp);
}

} // namespace

frmLoan_Info::frmLoan_Info(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("出借管理"));
    setFont(mainwin::panels::windowFont());
    resize(900, 520);

    // Filter frame across the top.
    auto* filter = new QGroupBox(this);
    Check1 = new QCheckBox(QStringLiteral("时间"), filter);
    // Goes by reference to the pointers, so that the new widgets end up in DTP1 itself. They start
    // disabled to match the unticked box.
    for (QDateTimeEdit*& d : DTP1) {
        d = new QDateTimeEdit(filter);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        d->setEnabled(false);
    }
    Text1 = new QLineEdit(filter);
    Text1->setFixedWidth(80);
    Combo1 = new QComboBox(filter);
    Combo1->setMinimumWidth(140);
    Option1[0] = new QRadioButton(QStringLiteral("全部"), filter);
    Option1[1] = new QRadioButton(QStringLiteral("已还"), filter);
    Option1[2] = new QRadioButton(QStringLiteral("未还"), filter);
    Option1[0]->setChecked(true);
    Command2 = new QPushButton(QStringLiteral("查 询"), filter);
    auto* f = new QHBoxLayout(filter);
    f->addWidget(Check1);
    f->addWidget(DTP1[0]);
    f->addWidget(new QLabel(QStringLiteral("至"), filter));
    f->addWidget(DTP1[1]);
    f->addSpacing(8);
    f->addWidget(new QLabel(QStringLiteral("手牌号"), filter));
    f->addWidget(Text1);
    f->addWidget(new QLabel(QStringLiteral("出借人"), filter));
    f->addWidget(Combo1);
    for (QRadioButton* o : Option1) f->addWidget(o);
    f->addWidget(Command2);
    f->addStretch();

    // Entry frame on the left.
    auto* entry = new QGroupBox(QStringLiteral("新增出借记录"), this);
    TxtHandCode = new QLineEdit(entry);
    TxtMoney = new QLineEdit(QStringLiteral("0"), entry);
    TxtWaiter_Code = new QLineEdit(entry);
    Command1 = new QPushButton(QStringLiteral("新增确认"), entry);
    auto* note = new QLabel(QStringLiteral("注：\n金额输入为负数可以视作退还"), entry);
    note->setStyleSheet(QStringLiteral("color: #a00000;"));
    auto* e = new QGridLayout(entry);
    e->addWidget(new QLabel(QStringLiteral("手牌号"), entry), 0, 0);
    e->addWidget(TxtHandCode, 0, 1);
    e->addWidget(new QLabel(QStringLiteral("金额"), entry), 1, 0);
    e->addWidget(TxtMoney, 1, 1);
    e->addWidget(new QLabel(QStringLiteral("服务员"), entry), 2, 0);
    e->addWidget(TxtWaiter_Code, 2, 1);
    e->addWidget(Command1, 3, 0, 1, 2);
    e->addWidget(note, 4, 0, 1, 2);
    e->setRowStretch(5, 1);
    entry->setFixedWidth(220);

    model = new QStandardItemModel(this);
    TDBGrid1 = new QTableView(this);
    TDBGrid1->setModel(model);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBGrid1->verticalHeader()->setDefaultSectionSize(22);

    StatusBar1 = new QStatusBar(this);
    Panel1 = new QLabel(StatusBar1);
    Panel2 = new QLabel(StatusBar1);
    StatusBar1->addWidget(Panel1, 1);
    StatusBar1->addWidget(Panel2, 1);
    StatusBar1->setSizeGripEnabled(false);

    auto* middle = new QHBoxLayout;
    middle->addWidget(entry);
    middle->addWidget(TDBGrid1, 1);
    auto* v = new QVBoxLayout(this);
    v->addWidget(filter);
    v->addLayout(middle, 1);
    v->addWidget(StatusBar1);

    // The range runs from the start of the day before yesterday to the end of tomorrow: on 10 May,
    // from 8 May 00:00:00 to 11 May 23:59:59. It counts only once "时间" is ticked.
    const QDate today = serverNow().date();
    DTP1[0]->setDateTime(QDateTime(today.addDays(-2), QTime(0, 0, 0)));
    DTP1[1]->setDateTime(QDateTime(today.addDays(1), QTime(23, 59, 59)));
    // This entry has no partner in lenders_, so the list there is one behind the box: box entry 1
    // is lenders_ entry 0. Both must be filled in the same order.
    Combo1->addItem(QStringLiteral("(全部)"));
    for (const db::Row& r : mainwin::Lenders(db::AdoConn())) {
        Combo1->addItem(r.text(QStringLiteral("UserCode")) + QStringLiteral("  ") + r.text(QStringLiteral("ChineseName")));
        lenders_ << r.text(QStringLiteral("UserCode"));
    }
    Combo1->setCurrentIndex(0);

    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        DTP1[0]->setEnabled(on);
        DTP1[1]->setEnabled(on);
    });
    connect(Command1, &QPushButton::clicked, this, Handled(this, &frmLoan_Info::Command1_Click));
    connect(Command2, &QPushButton::clicked, this, Handled(this, &frmLoan_Info::Command2_Click));
    // Choosing a state searches at once. clicked comes only from the user, so the setChecked above
    // starts no query.
    for (QRadioButton* o : Option1)
        connect(o, &QRadioButton::clicked, this, Handled(this, &frmLoan_Info::Command2_Click));
    // textEdited reports typing only; the setText and clear in Command1_Click do not raise the
    // flag and so cause no further query.
    connect(TxtHandCode, &QLineEdit::textEdited, this, [this] { handChanged_ = true; });
    connect(TDBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, Handled(this, &frmLoan_Info::sortBy));
    // Only these three boxes are watched, which eventFilter relies on when it casts the object to
    // a QLineEdit.
    for (QLineEdit* box : {TxtHandCode, TxtMoney, TxtWaiter_Code}) box->installEventFilter(this);
}

// Moves through the entry boxes with Enter, from hand code to amount to waiter to the confirm
// button, selects a box's text on entering it, and lists the open loans when an edited hand code
// is left. Focus events are passed on, since the boxes need them for their own cursor and
// selection.
bool frmLoan_Info::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == TxtHandCode) TxtMoney->setFocus();
            else if (o == TxtMoney) TxtWaiter_Code->setFocus();
            else if (o == TxtWaiter_Code) Command1->setFocus();
            // Enter stops here; passed on, it would reach the dialog, which answers it by clicking
            // its default button.
            return true;
        }
    } else if (e->type() == QEvent::FocusIn) {
        auto* box = static_cast<QLineEdit*>(o);
        SelectAllOnceFocused(box);
    } else if (e->type() == QEvent::FocusOut && o == TxtHandCode && handChanged_) {
        // Lowered before the query, because an error message moves the focus again and must not
        // start a second one.
        handChanged_ = false;
        ListOpenLoans(TxtHandCode->text().trimmed());
    }
    return QDialog::eventFilter(o, e);
}

void frmLoan_Info::showEvent(QShowEvent* e)
{
    // The list is loaded on showing and not in the constructor, so it is fresh each time the
    // window appears. The focus is set last, ready for the next hand code.
    QDialog::showEvent(e);
    Command2_Click();
    TxtHandCode->setFocus();
}

// Collects the filter from the widgets and shows the result. When the query throws, bind is not
// reached and the previous rows stay in the grid.
void frmLoan_Info::Command2_Click()
{
    mainwin::LoanFilter filter;
    filter.byTime = Check1->isChecked();
    // The limits are filled in even without the tick; byTime tells whether they are meant.
    filter.from = DTP1[0]->dateTime().toString(kStamp);
    filter.to = DTP1[1]->dateTime().toString(kStamp);
    filter.handCode = Text1->text();
    filter.state = Option1[1]->isChecked() ? mainwin::LoanFilter::Returned
                   : Option1[2]->isChecked() ? mainwin::LoanFilter::Open
                                             : mainwin::LoanFilter::All;
    const int lender = Combo1->currentIndex();
    // Entry 0, "(全部)", and an empty selection of -1 leave the lender unset; entry 3 takes lenders_
    // entry 2.
    if (lender > 0 && lender <= lenders_.size()) filter.lender = lenders_.at(lender - 1);
    try {
        bind(mainwin::QueryLoans(db::AdoConn(), filter));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查询出借记录时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

// Shows the open loans of one hand code and ignores the filter frame, whose settings stay as they
// are for the next search.
void frmLoan_Info::ListOpenLoans(const QString& handCode)
{
    try {
        bind(mainwin::OpenLoans(db::AdoConn(), handCode));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查询出借记录时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

void frmLoan_Info::ShowLoanTotal()
{
    // Works from the loaded rows, not from the grid's formatted cells.
    Panel2->setText(mainwin::LoanTotalText(rows_));
}

// Both kinds of query show their result through here, so the grid, the position and the total
// change together.
void frmLoan_Info::bind(const db::RecordSet& rows)
{
    rows_ = rows;
    mainwin::panels::fillGrid(model, columns(), rows_);
    // fillGrid creates new items each time, so the alignment has to be set after it.
    for (int r = 0; r < model->rowCount(); ++r)
        model->item(r, 2)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TDBGrid1->resizeColumnsToContents();
    // The selection model outlives a refill, and without the unique flag each query would add
    // another connection and showRowPosition would run several times per move.
    connect(TDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &frmLoan_Info::showRowPosition,
            Qt::UniqueConnection);
    if (model->rowCount() > 0) TDBGrid1->setCurrentIndex(model->index(0, 0));
    // New rows come in query order, so the user's sorting is applied again. A negative sortColumn_
    // means that no header has been clicked.
    if (sortColumn_ >= 0) model->sort(sortColumn_, sortAsc_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Called directly as well, because an empty result selects no row and sends no signal, and the
    // sorting may have moved the current one.
    showRowPosition();
    ShowLoanTotal();
}

void frmLoan_Info::showRowPosition()
{
    const int n = model->rowCount();
    // Rows count from 0 and the panel from 1: the first of 12 reads 1/12, an empty grid 0/0. With
    // no current row, -1 + 1 gives 0.
    const int at = n == 0 ? 0 : TDBGrid1->currentIndex().row() + 1;
    Panel1->setText(QStringLiteral("当前记录:") + QString::number(at) + u'/' + QString::number(n));
}

void frmLoan_Info::sortBy(int column)
{
    // A new column starts ascending; clicking the same one again turns it to descending, and a
    // third click back to ascending.
    sortAsc_ = !(column == sortColumn_ && sortAsc_);
    sortColumn_ = column;
    model->sort(column, sortAsc_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Saves a loan from the entry boxes. The boxes are emptied only after it was written, so after an
// error or a refused entry the user can correct what was typed.
void frmLoan_Info::Command1_Click()
{
    const QString hand = TxtHandCode->text().trimmed();
    TxtHandCode->setText(hand);
    mainwin::LoanOutcome outcome;
    try {
        outcome = mainwin::EnterLoan(db::AdoConn(), hand, TxtMoney->text(), TxtWaiter_Code->text(), windowTitle());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("保存出借记录时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
        return;
    }
    if (outcome != mainwin::LoanOutcome::Written) return;
    // Uses the copy in hand, and the grid then shows this code's open loans while the boxes are
    // already free for the next entry.
    ListOpenLoans(hand);
    TxtHandCode->clear();
    TxtWaiter_Code->clear();
    TxtMoney->setText(QStringLiteral("0"));
    // Sets the end of the time filter to the server's present time, replacing the end of tomorrow
    // or whatever was chosen there; the start is left alone.
    DTP1[1]->setDateTime(serverNow());
}
