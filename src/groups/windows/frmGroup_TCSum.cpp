/*
 * Lists the commission lines of one booking, either line by line or summed per item, and lets the
 * user recount or print them. The two option buttons and a finished recount all lead to
 * LoadTCList, which reads the view chosen, rebuilds the columns and fills rows and totals. The
 * recount reports its progress through BarProgress to the thin bar at the top. recounted_ lasts
 * until done, which then leaves "OK" in the shared PassValue.
 */
#include "groups/windows/frmGroup_TCSum.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/ReportTemplate.h"
#include "ui/windows/PressOnEnter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace groups {

namespace {

// Adapts the recount's progress interface to a QProgressBar; the bar belongs to the dialog and is
// not deleted here.
class BarProgress : public GroupTCProgress {
public:
    explicit BarProgress(QProgressBar* bar) : bar_(bar) {}
    void setVisible(bool visible) override { bar_->setVisible(visible); }
    // A range of 0 to 0 would turn QProgressBar into an endless busy indicator, so an empty
    // recount gets a maximum of 1.
    void setMaximum(int maximum) override { bar_->setMaximum(qMax(1, maximum)); }
    // QProgressBar ignores values outside its range; with a maximum of 10, a value of 12 is shown
    // as 10 instead of being dropped.
    void setValue(int value) override { bar_->setValue(qMin(value, bar_->maximum())); }

private:
    QProgressBar* bar_;
};

} // namespace

// The booking number is copied from PassValue at once, since done may replace it with "OK".
frmGroup_TCSum::frmGroup_TCSum(QWidget* parent) : QDialog(parent), bookingNo_(PassValue)
{
    setObjectName(QStringLiteral("frmGroup_TCSum"));
    setWindowTitle(RecountCaption + QStringLiteral("  ------   团体预约号：") + bookingNo_);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(900, 600);

    Option1[0] = new QRadioButton(QStringLiteral("明细记录"), this);
    Option1[0]->setObjectName(QStringLiteral("Option1_0"));
    Option1[0]->setChecked(true);
    Option1[1] = new QRadioButton(QStringLiteral("汇总记录"), this);
    Option1[1]->setObjectName(QStringLiteral("Option1_1"));
    Command1 = new QPushButton(QStringLiteral("重新统计"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("打印报表"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    for (QPushButton* b : {Command1, Command2}) b->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command2});
    PBar1 = new QProgressBar(this);
    PBar1->setObjectName(QStringLiteral("PBar1"));
    PBar1->setTextVisible(false);
    PBar1->setFixedHeight(6);
    PBar1->hide();
    progress_ = std::make_unique<BarProgress>(PBar1);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(QStringLiteral("0/0"), StatusBar1);
    Panel1->setMinimumWidth(120);
    StatusBar1->addWidget(Panel1);

    auto* tools = new QHBoxLayout;
    tools->addWidget(Option1[0]);
    tools->addWidget(Option1[1]);
    tools->addStretch(1);
    tools->addWidget(Command1);
    tools->addWidget(Command2);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 0);
    root->setSpacing(2);
    root->addWidget(PBar1);
    root->addLayout(tools);
    root->addWidget(TDBGrid1, 1);
    root->addWidget(StatusBar1);

    // Each option reloads when it becomes the chosen one.
    for (QRadioButton* o : Option1)
        connect(o, &QRadioButton::clicked, this, [this] { LoadTCList(); });
    connect(Command1, &QPushButton::clicked, this, &frmGroup_TCSum::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmGroup_TCSum::Command2_Click);
    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, &frmGroup_TCSum::positionChanged);

    // Needs the grid, the position label and the checked option from above; the window therefore
    // opens in the detail view.
    LoadTCList();
}

frmGroup_TCSum::~frmGroup_TCSum() = default;

void frmGroup_TCSum::LoadTCList()
{
    const bool detail = Option1[0]->isChecked();
    // Declared outside the try: after a database error the code goes on with this fresh view, so
    // the grid does not keep rows that belong to the other option.
    TCViewRows view;
    try {
        // The groups:: prefix is needed, as the member of the same name would otherwise hide the
        // free function.
        view = groups::LoadTCList(db::AdoConn(), bookingNo_, detail ? TCView::Detail : TCView::Summary);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取提成记录出错，"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    if (detail) {
        TDBGrid1->setColumns({grid::gridColumn("结帐流水号", "BillCode"), grid::gridColumn("手牌号", "HandCode"),
                              grid::gridColumn("项目名称", "PriceName"), grid::gridColumn("数量", "ItemNum"),
                              grid::gridColumn("收款金额", "Pay_Money"), grid::gridColumn("提成金额", "TC_Money")});
    } else {
        // The field TC_Money changes its meaning here: in the summary it is the unit commission
        // and Amount the total, while in the detail view TC_Money itself fills 提成金额.
        TDBGrid1->setColumns({grid::gridColumn("项目名称", "PriceName"), grid::gridColumn("数量", "ItemNum"),
                              grid::gridColumn("提成单价", "TC_Money"), grid::gridColumn("提成金额", "Amount")});
    }
    // Moves the rows out only; the totals used below are separate members of view.
    TDBGrid1->setRows(std::move(view.rows));
    TDBGrid1->setFooter(QStringLiteral("项目名称"), QStringLiteral("合计："));
    TDBGrid1->setFooter(QStringLiteral("数量"), view.num.toString());
    // The summary has no 收款金额 column to put a total under.
    if (detail) TDBGrid1->setFooter(QStringLiteral("收款金额"), view.pay.toString());
    TDBGrid1->setFooter(QStringLiteral("提成金额"), view.tc.toString());
    // Called directly, so the counter does not depend on the grid emitting currentRowChanged while
    // it is filled.
    positionChanged();
}

void frmGroup_TCSum::Command1_Click()
{
    const RecountResult r = RecountGroupTC(bookingNo_, progress_.get(), windowTitle());
    // Any other outcome leaves the list and recounted_ untouched, so done reports nothing for it.
    if (r.outcome != RecountResult::Counted) return;
    recounted_ = true;
    LoadTCList();
}

void frmGroup_TCSum::Command2_Click()
{
    grid::GridPrintOptions o;
    // The title carries the booking number onto the printout; the rows are those of the view on
    // screen.
    o.header = windowTitle();
    try {
        TDBGrid1->printPreview(o);
    } catch (const std::exception& e) {
        box::MsgBox(report::PrintFailedText + u'\n' + CashierReason(e), box::vbCritical,
                    windowTitle());
    }
}

void frmGroup_TCSum::done(int result)
{
    if (recounted_) PassValue = QStringLiteral("OK");
    QDialog::done(result);
}

void frmGroup_TCSum::positionChanged()
{
    const int rows = TDBGrid1->rowCount();
    const int row = TDBGrid1->currentRow();
    // Grid rows count from 0: row 2 of 15 reads "3/15", and an empty grid or no current row reads
    // "0/0".
    Panel1->setText(rows > 0 && row >= 0 ? QStringLiteral("%1/%2").arg(row + 1).arg(rows) : QStringLiteral("0/0"));
}

} // namespace groups
