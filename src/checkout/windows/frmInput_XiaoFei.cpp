/*
 * Lets a cashier enter technicians' tips, list the recorded ones by filter and cancel single ones.
 * Writing, querying and cancelling are done by the functions of EnteredTips.h; the window passes
 * them its texts and shows the outcome. A successful query ends in bind(), which keeps the records
 * in rows_ and fills the grid from them, so a clicked grid row finds its record by position. After
 * a saved tip, and after some cancel results, Command1_Click reads the list again.
 */
#include "checkout/windows/frmInput_XiaoFei.h"

#include "checkout/EnteredTips.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/windows/PanelGrid.h"
#include "platform/db/Database.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using mainwin::panels::GridColumn;

const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString Status = QStringLiteral("状态");

// Column 0 has to stay the cancel button: its delegate, the click handler and its fixed width all
// go by that index. 状态 and 金额 are looked up by title in bind(), which also overwrites the BillID
// first filled into 状态.
const QList<GridColumn>& columns()
{
    static const QList<GridColumn> c{
        {QStringLiteral("撤消"), {}, {}, QStringLiteral("撤消")},
        {QStringLiteral("ID"), QStringLiteral("ID"), {}, {}},
        {Status, QStringLiteral("BillID"), {}, {}},
        {QStringLiteral("手牌号"), QStringLiteral("HandCode"), {}, {}},
        {QStringLiteral("技师号"), QStringLiteral("EmpCode"), {}, {}},
        {QStringLiteral("金额"), QStringLiteral("XiaoFei"), QStringLiteral("money"), {}},
        {QStringLiteral("备注"), QStringLiteral("Remark"), {}, {}},
        {QStringLiteral("操作员"), QStringLiteral("UserCode"), {}, {}},
        {QStringLiteral("操作时间"), QStringLiteral("ModiTime"), QStringLiteral("MM-dd HH:mm"), {}},
        {QStringLiteral("撤消人"), QStringLiteral("CancelUser"), {}, {}},
        {QStringLiteral("撤消时间"), QStringLiteral("CancelTime"), QStringLiteral("MM-dd HH:mm"), {}},
    };
    return c;
}

// Gives the day on which the default date range is based. The server's text is cut to 19
// characters, the length of "yyyy-MM-dd HH:mm:ss", so that fractions of a second do not spoil the
// parse. Text that still does not parse falls back to the workstation clock without a log entry, a
// database error with one.
QDateTime serverNow(db::Database& conn)
{
    try {
        const QDateTime t = QDateTime::fromString(conn.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (t.isValid()) return t;
    } catch (const db::DbError& e) {
        // The workstation's clock keeps the server's offset: close enough for the list's dates.
        WriteErrorLog(conn, QStringLiteral("小费录入读取服务器时间时出错，改用本机时间：") + e.reason());
    }
    return wsclock::now();
}

} // namespace

// Builds the widgets first, then sets the dates, then connects the signals. The closing bind({})
// gives the position and total labels their text for an empty list; the first real query waits for
// showEvent.
frmInput_XiaoFei::frmInput_XiaoFei(db::Database& conn, const QString& userCode, QWidget* parent)
    : QDialog(parent), conn_(conn), userCode_(userCode)
{
    setWindowTitle(QStringLiteral("技师小费录入"));
    setFont(mainwin::panels::windowFont());
    resize(1000, 560);

    // Filter frame across the top.
    auto* filter = new QGroupBox(this);
    Check1 = new QCheckBox(QStringLiteral("时间"), filter);
    for (QDateTimeEdit*& d : DTP1) {
        d = new QDateTimeEdit(filter);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        d->setEnabled(false);
    }
    Text1 = new QLineEdit(filter);
    Text2 = new QLineEdit(filter);
    for (QLineEdit* t : {Text1, Text2}) {
        t->setMaxLength(checkout::TipCodeWidth);
        t->setFixedWidth(80);
    }
    Option1[0] = new QRadioButton(QStringLiteral("全部"), filter);
    Option1[1] = new QRadioButton(QStringLiteral("已收"), filter);
    Option1[2] = new QRadioButton(QStringLiteral("未收"), filter);
    Option1[0]->setChecked(true);
    Command1 = new QPushButton(QStringLiteral("查 询"), filter);
    // A QDialog lets Enter press an auto-default button. With the property off, Enter in a filter
    // box does not start a query that way.
    Command1->setAutoDefault(false);
    auto* f = new QHBoxLayout(filter);
    f->addWidget(Check1);
    f->addWidget(DTP1[0]);
    f->addWidget(new QLabel(QStringLiteral("至"), filter));
    f->addWidget(DTP1[1]);
    f->addSpacing(8);
    f->addWidget(new QLabel(QStringLiteral("手牌号"), filter));
    f->addWidget(Text1);
    f->addWidget(new QLabel(QStringLiteral("技师号"), filter));
    f->addWidget(Text2);
    for (QRadioButton* o : Option1) f->addWidget(o);
    f->addWidget(Command1);
    f->addStretch();

    // Entry frame on the left.
    auto* entry = new QGroupBox(this);
    TxtHandCode = new QLineEdit(entry);
    TxtEmpCode = new QLineEdit(entry);
    TxtItemMoney = new QLineEdit(entry);
    TxtRemark = new QLineEdit(entry);
    TxtHandCode->setMaxLength(checkout::TipCodeWidth);
    TxtEmpCode->setMaxLength(checkout::TipCodeWidth);
    TxtItemMoney->setMaxLength(16);
    TxtRemark->setMaxLength(checkout::TipRemarkWidth);
    Command2 = new QPushButton(QStringLiteral("保 存"), entry);
    Command3 = new QPushButton(QStringLiteral("取 消"), entry);
    for (QPushButton* b : {Command2, Command3}) b->setAutoDefault(false);
    auto* e = new QGridLayout(entry);
    e->addWidget(new QLabel(QStringLiteral("手牌号"), entry), 0, 0);
    e->addWidget(TxtHandCode, 0, 1);
    e->addWidget(new QLabel(QStringLiteral("技师号"), entry), 1, 0);
    e->addWidget(TxtEmpCode, 1, 1);
    e->addWidget(new QLabel(QStringLiteral("小费金额"), entry), 2, 0);
    e->addWidget(TxtItemMoney, 2, 1);
    e->addWidget(new QLabel(QStringLiteral("备 注"), entry), 3, 0);
    e->addWidget(TxtRemark, 3, 1);
    auto* b = new QHBoxLayout;
    b->addWidget(Command2);
    b->addWidget(Command3);
    e->addLayout(b, 4, 0, 1, 2);
    e->setRowStretch(5, 1);
    entry->setFixedWidth(230);

    model = new QStandardItemModel(this);
    TDBXiaoFei = new QTableView(this);
    TDBXiaoFei->setModel(model);
    TDBXiaoFei->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBXiaoFei->setSelectionMode(QAbstractItemView::SingleSelection);
    TDBXiaoFei->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBXiaoFei->verticalHeader()->setDefaultSectionSize(22);
    TDBXiaoFei->setItemDelegateForColumn(0, new mainwin::panels::ButtonDelegate(TDBXiaoFei));
    LabTotal = new QLabel(this);
    LabTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    StatusBar1 = new QStatusBar(this);
    Panel1 = new QLabel(StatusBar1);
    StatusBar1->addWidget(Panel1, 1);
    StatusBar1->setSizeGripEnabled(false);

    auto* list = new QVBoxLayout;
    list->addWidget(TDBXiaoFei, 1);
    list->addWidget(LabTotal);
    auto* middle = new QHBoxLayout;
    middle->addWidget(entry);
    middle->addLayout(list, 1);
    auto* v = new QVBoxLayout(this);
    v->addWidget(filter);
    v->addLayout(middle, 1);
    v->addWidget(StatusBar1);

    const QDate today = serverNow(conn_).date();
    // The range runs from midnight two days back to the last second of tomorrow: on the 10th it is
    // the 8th 00:00:00 to the 11th 23:59:59.
    DTP1[0]->setDateTime(QDateTime(today.addDays(-2), QTime(0, 0, 0)));
    DTP1[1]->setDateTime(QDateTime(today.addDays(1), QTime(23, 59, 59)));

    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        DTP1[0]->setEnabled(on);
        DTP1[1]->setEnabled(on);
    });
    connect(Command1, &QPushButton::clicked, this, &frmInput_XiaoFei::Command1_Click);
    // Command2_Click catches database errors itself; another exception leaves it and arrives in
    // RunHandler.
    connect(Command2, &QPushButton::clicked, this, [this] { RunHandler([this] { Command2_Click(); }); });
    connect(Command3, &QPushButton::clicked, this, &QDialog::reject);
    connect(TDBXiaoFei, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == 0) CancelRow(i.row());
    });
    // Text1 and Text2 are left out, so the Enter steps and the focus handling of eventFilter apply
    // to the entry boxes only.
    for (QLineEdit* box : {TxtHandCode, TxtEmpCode, TxtItemMoney, TxtRemark}) box->installEventFilter(this);
    PressOnEnter(this, {Command1, Command2, Command3});
    bind({});
}

// The guarded pointer turns null if the main window is destroyed first, and the dialog then opens
// without a parent. CurUserCode is read at each opening, not at registration, so a later login
// counts. Each opening builds a new dialog, with empty entry boxes and default dates.
void frmInput_XiaoFei::registerWindow(QWidget* mainWindow)
{
    QPointer<QWidget> main(mainWindow);
    mainwin::RegisterTaskWindow(QStringLiteral("frmInput_XiaoFei"), [main] {
        frmInput_XiaoFei w(db::AdoConn(), CurUserCode, main);
        w.exec();
    });
}

// Enter walks from hand code to technician, amount, remark and then the save button. Returning
// true swallows the key, so neither the box nor the dialog acts on it as well.
bool frmInput_XiaoFei::eventFilter(QObject* o, QEvent* e)
{
    auto* box = qobject_cast<QLineEdit*>(o);
    if (!box) return QDialog::eventFilter(o, e);
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // An empty box keeps the focus, except the remark, which may stay empty.
            if (box == TxtRemark) Command2->setFocus();
            else if (!box->text().isEmpty())
                (box == TxtHandCode ? TxtEmpCode : box == TxtEmpCode ? TxtItemMoney : TxtRemark)->setFocus();
            return true;
        }
        // The amount takes digits, "." and "-"; editing keys pass.
        if (box == TxtItemMoney && !k->text().isEmpty() && k->text().at(0).isPrint()) {
            // Keys without printable text, such as Backspace, do not get this far. Of the others,
            // "5" passes on to the box while "a" is swallowed.
            const QChar c = k->text().at(0);
            if (!c.isDigit() && c != u'.' && c != u'-') return true;
        }
    } else if (e->type() == QEvent::FocusIn) {
        SelectAllOnceFocused(box);
    } else if (e->type() == QEvent::FocusOut && box == TxtEmpCode) {
        // Only when the cashier moves on inside the window, not when another
        // window or a box takes the focus for a while.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        // Qt sends this focus-out before the next box gets its focus-in, so a proposed amount is
        // already in place when the cashier arrives at the amount box.
        if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) proposeTip();
    }
    return QDialog::eventFilter(o, e);
}

// A proposal replaces whatever the amount box holds; without one the text stays as it is. A failed
// read is logged without a message, so the cashier's move to the next box is not interrupted.
void frmInput_XiaoFei::proposeTip()
{
    try {
        if (const auto tip = checkout::ProposedTip(conn_, TxtEmpCode->text()))
            TxtItemMoney->setText(tip->toString());
    } catch (const db::DbError& e) {
        // Only a proposal: the cashier types the amount.
        WriteErrorLog(conn_, QStringLiteral("读取技师(") + TxtEmpCode->text() + QStringLiteral(")的默认小费时出错：") + e.reason());
    }
}

// Reads the list on each show event, then puts the cursor in the hand code box, ready for the
// first entry.
void frmInput_XiaoFei::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Command1_Click();
    TxtHandCode->setFocus();
}

// Reads the filter boxes and lists the matching tips. On a database error bind() is not reached,
// so the grid, rows_ and the total keep the previous result.
void frmInput_XiaoFei::Command1_Click()
{
    checkout::EnteredTipFilter f;
    f.byTime = Check1->isChecked();
    // Both dates are passed even while Check1 is off; byTime carries whether it is ticked.
    f.from = DTP1[0]->dateTime().toString(kStamp);
    f.to = DTP1[1]->dateTime().toString(kStamp);
    f.handCode = Text1->text().trimmed();
    f.empCode = Text2->text().trimmed();
    f.state = Option1[1]->isChecked()   ? checkout::EnteredTipFilter::Settled
              : Option1[2]->isChecked() ? checkout::EnteredTipFilter::Unsettled
                                        : checkout::EnteredTipFilter::All;
    try {
        bind(checkout::QueryEnteredTips(conn_, f));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查询小费记录时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

// rows_ and the model are replaced together and must keep the same order: CancelRow takes the ID
// from rows_ by grid row, so sorting the model alone would make it cancel a different tip from the
// one clicked.
void frmInput_XiaoFei::bind(const db::RecordSet& rows)
{
    rows_ = rows;
    mainwin::panels::fillGrid(model, columns(), rows_);
    const int status = mainwin::panels::columnOf(model, Status);
    const int amount = mainwin::panels::columnOf(model, QStringLiteral("金额"));
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString s = checkout::EnteredTipStatus(rows_.at(r));
        model->item(r, status)->setText(s);
        model->item(r, amount)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Settled rows green, cancelled ones pink; open ones as the grid.
        const QColor back = s == u"结帐" ? QColor(164, 191, 157) : s == u"撤消" ? QColor(255, 192, 192) : QColor();
        if (back.isValid())
            for (int c = 0; c < model->columnCount(); ++c) model->item(r, c)->setBackground(back);
    }
    TDBXiaoFei->resizeColumnsToContents();
    TDBXiaoFei->setColumnWidth(0, 48);
    // bind() runs again for each query while the selection model stays the same. The unique
    // connection keeps showRowPosition from being called several times for one row change.
    connect(TDBXiaoFei->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &frmInput_XiaoFei::showRowPosition, Qt::UniqueConnection);
    if (model->rowCount() > 0) TDBXiaoFei->setCurrentIndex(model->index(0, 1));
    // Called directly as well, because an empty list or an unchanged current row raises no
    // currentRowChanged.
    showRowPosition();
    LabTotal->setText(QStringLiteral("合计：") + checkout::EnteredTipsTotal(rows_).toFixed(2));
}

// Positions count from 1: the third of eight rows reads 3/8 and an empty list 0/0. Without a
// current row, row() is -1 and the position shown is 0.
void frmInput_XiaoFei::showRowPosition()
{
    const int n = model->rowCount();
    const int at = n == 0 ? 0 : TDBXiaoFei->currentIndex().row() + 1;
    Panel1->setText(QStringLiteral("当前记录:") + QString::number(at) + u'/' + QString::number(n));
}

// Passes the texts as typed to EnterTip and goes by its outcome. An error or a refusal leaves the
// entry boxes filled, so the cashier can correct them and save again.
void frmInput_XiaoFei::Command2_Click()
{
    checkout::TipEntryOutcome out;
    try {
        out = checkout::EnterTip(conn_, TxtHandCode->text(), TxtEmpCode->text(), TxtItemMoney->text(),
                                 TxtRemark->text(), userCode_, windowTitle());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("录入小费未成功！"), CashierReason(e)), box::vbCritical, windowTitle());
        return;
    }
    if (!out.written) {
        // The outcome names the box to return to; with None the focus stays where it is.
        switch (out.focus) {
        case checkout::TipBox::HandCode: TxtHandCode->setFocus(); break;
        case checkout::TipBox::EmpCode: TxtEmpCode->setFocus(); break;
        case checkout::TipBox::Amount: TxtItemMoney->setFocus(); break;
        case checkout::TipBox::Remark: TxtRemark->setFocus(); break;
        case checkout::TipBox::None: break;
        }
        return;
    }
    // Narrows the list to the tip just written, using the codes from the outcome rather than the
    // typed text, and to unsettled tips. This has to come before Command1_Click, which reads these
    // boxes. The time filter stays as the cashier set it.
    Text1->setText(out.handCode);
    Text2->setText(out.empCode);
    Option1[2]->setChecked(true);
    for (QLineEdit* box : {TxtHandCode, TxtEmpCode, TxtItemMoney, TxtRemark}) box->clear();
    Command1_Click();
    TxtHandCode->setFocus();
}

// Cancels the tip shown in this grid row. A row without a record in rows_ is ignored, and after a
// database error the list stays as shown.
void frmInput_XiaoFei::CancelRow(int row)
{
    if (row < 0 || row >= rows_.size()) return;
    checkout::TipCancel result;
    try {
        result = checkout::CancelEnteredTip(conn_, rows_.at(row).text(QStringLiteral("ID")), userCode_, windowTitle());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("撤消小费未成功！"), CashierReason(e)), box::vbCritical, windowTitle());
        return;
    }
    // These three results leave the list alone. Any other one reads it again under the current
    // filter, which also moves the current row back to the first line.
    if (result != checkout::TipCancel::NoRow && result != checkout::TipCancel::Declined &&
        result != checkout::TipCancel::Unknown)
        Command1_Click();
}
