#include "receipts/windows/frmBillBack.h"

#include "checkout/PayOpening.h"

#include "app/windows/frmAffirm.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "core/TextCodes.h"
#include "mainwin/MainState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"
#include "platform/money/Money.h"
#include "receipts/printing/ReceiptPrint.h"
#include "receipts/reversal/BillList.h"
#include "receipts/reversal/BillReversal.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QVBoxLayout>

using receipts::BillBackCaption;

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The window was drawn in twips (15 to a pixel) for a smaller font than ours;
// 12 to a pixel keeps a full date-time readable in its column.
int px(int twips) { return twips / 12; }

QString setting(const char* sub, const char* defaultValue)
{
    return GetSystemSetup(db::AdoConn(), QStringLiteral("收银"), QString::fromUtf8(sub), QString::fromUtf8(defaultValue));
}

bool filterlessQueries()
{
    return setting("撤消结帐界面是否允许查询指定时间的所有记录", "是") == QStringLiteral("是");
}

// Loading, querying and the reprint's preparation report a database error
// and go on; the window stays as it was.
template <class Fn>
void guarded(Fn&& fn)
{
    try {
        fn();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbOKOnly | box::vbExclamation,
                    BillBackCaption);
    } catch (const MoneyOverflow& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), QString::fromUtf8(e.what())),
                    box::vbOKOnly | box::vbExclamation, BillBackCaption);
    }
}

} // namespace

namespace {
// The window open, whose list a reversal found in later changes.
frmBillBack* shownWindow = nullptr;
} // namespace

frmBillBack::~frmBillBack()
{
    if (shownWindow == this) shownWindow = nullptr;
}

frmBillBack::frmBillBack(QWidget* parent, settings::IniFile ini) : QDialog(parent), ini_(std::move(ini))
{
    shownWindow = this;
    setObjectName(QStringLiteral("frmBillBack"));
    setWindowTitle(BillBackCaption);
    resize(1000, 640);

    tdbgrditem = new grid::DataGrid(this);
    tdbgrditem->setObjectName(QStringLiteral("tdbgrditem"));

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFixedWidth(190);
    auto* filters = new QVBoxLayout(Frame1);
    filters->setContentsMargins(4, 0, 4, 4);
    const char* labels[] = {"开始时间:", "结束时间:", "房间:", "技师:", "手牌:", "流水号:"};
    for (int i = 0; i < 6; ++i) {
        Label1[i] = new QLabel(QString::fromUtf8(labels[i]), Frame1);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
    }
    for (int i = 0; i < 2; ++i) {
        DTPicker1[i] = new QDateTimeEdit(Frame1);
        DTPicker1[i]->setObjectName(QStringLiteral("DTPicker1_%1").arg(i));
        DTPicker1[i]->setDisplayFormat(TimeFormat);
        DTPicker1[i]->setCalendarPopup(true);
        filters->addWidget(Label1[i]);
        filters->addWidget(DTPicker1[i]);
    }
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    filters->addWidget(Label1[2]);
    filters->addWidget(Combo1);
    for (int i = 0; i < 3; ++i) {
        Text2[i] = new QLineEdit(Frame1);
        Text2[i]->setObjectName(QStringLiteral("Text2_%1").arg(i));
        filters->addWidget(Label1[3 + i]);
        filters->addWidget(Text2[i]);
        // Enter in a filter box runs the query (not while a bill is being reversed).
        connect(Text2[i], &QLineEdit::returnPressed, this, [this] {
            if (Command1->isEnabled()) QueryBillList();
        });
    }

    Frame2 = new QGroupBox(QStringLiteral("项目选择"), Frame1);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* options = new QHBoxLayout(Frame2);
    const char* optionCaptions[] = {"结帐明细", "撤消明细"};
    for (int i = 0; i < 2; ++i) {
        Option1[i] = new QRadioButton(QString::fromUtf8(optionCaptions[i]), Frame2);
        Option1[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
        options->addWidget(Option1[i]);
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] { Option1_Click(i); });
    }
    Option1[0]->setChecked(true);
    filters->addSpacing(6);
    filters->addWidget(Frame2);

    const auto button = [&](QPushButton*& b, const char* name, const char* text, QWidget* owner) {
        b = new QPushButton(QString::fromUtf8(text), owner);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setMinimumHeight(30);
    };
    button(Command1, "Command1", "查     询", Frame1);
    button(Command2, "Command2", "撤     消", Frame1);
    button(Command6, "Command6", "打印收款单", Frame1);
    button(Command7, "Command7", "结帐明细", Frame1);
    button(Command3, "Command3", "打印明细记录", Frame1);
    button(Command4, "Command4", "关     闭", Frame1);
    filters->addSpacing(6);
    for (QPushButton* b : {Command1, Command2, Command6, Command7, Command3}) filters->addWidget(b);
    filters->addStretch(1);
    filters->addWidget(Command4);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(px(20) + 1, px(20) + 1, 4, 4);
    layout->setSpacing(px(60));
    layout->addWidget(tdbgrditem, 1);
    layout->addWidget(Frame1);

    Frame3 = new QGroupBox(QStringLiteral("录入撤消原因"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setAutoFillBackground(true);
    Frame3->resize(440, 120);
    auto* panel = new QVBoxLayout(Frame3);
    ComRemark = new QComboBox(Frame3);
    ComRemark->setObjectName(QStringLiteral("ComRemark"));
    ComRemark->setEditable(true);
    // The typed reason is not added to the list of recent reasons.
    ComRemark->setInsertPolicy(QComboBox::NoInsert);
    panel->addWidget(ComRemark);
    auto* panelButtons = new QHBoxLayout;
    button(Command5[0], "Command5_0", "确 定", Frame3);
    button(Command5[1], "Command5_1", "取 消", Frame3);
    panelButtons->addStretch(1);
    panelButtons->addWidget(Command5[0]);
    panelButtons->addWidget(Command5[1]);
    panelButtons->addStretch(1);
    panel->addLayout(panelButtons);
    Frame3->hide();
    PressOnEnter(this, {Command1, Command2, Command6, Command7, Command3, Command4, Command5[0], Command5[1]});

    connect(Command1, &QPushButton::clicked, this, &frmBillBack::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmBillBack::Command2_Click);
    connect(Command6, &QPushButton::clicked, this, &frmBillBack::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &frmBillBack::Command7_Click);
    connect(Command3, &QPushButton::clicked, this, &frmBillBack::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command5[0], &QPushButton::clicked, this, [this] { Command5_Click(0); });
    connect(Command5[1], &QPushButton::clicked, this, [this] { Command5_Click(1); });
    // Enter in the reason box confirms, as "确 定" does. The box's own line
    // edit says so whichever of the two the keyboard gave the key to.
    connect(ComRemark->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (!Frame3->isHidden()) Command5_Click(0);
    });
    connect(tdbgrditem, &grid::DataGrid::currentRowChanged, this, &frmBillBack::rowChanged);
    // A click on a column header does nothing: the list keeps its order.

    hooks.affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };

    load();
}

void frmBillBack::load()
{
    guarded([&] {
        const Money hours = Money::parse(setting("允许撤消设定小时数之内的结帐单", "4"));
        const QDateTime start = QDateTime::fromString(GetServerTime(), TimeFormat);
        DTPicker1[0]->setDateTime(start.addSecs(-(hours * 3600).rounded(0).wholePart()));
        DTPicker1[1]->setDateTime(QDateTime::fromString(GetServerTime(), TimeFormat));
        const bool timesEditable = setting("在撤消结帐单界面中是否允许更改时间选项", "否") == QStringLiteral("是");
        DTPicker1[0]->setEnabled(timesEditable);
        DTPicker1[1]->setEnabled(timesEditable);
    });
    ListKind = 0;
    firstActivate_ = true;
    // The receipt's destination is read again before every reprint; read at
    // load too, so a missing setting row is there for the back office.
    guarded([&] { receipts::ReceiptPrintTarget(db::AdoConn()); });
    guarded([&] {
        FillCombo(QStringLiteral("SELECT HouseCode FROM Houses ORDER BY HouseCode"), 0, Combo1);
        Combo1->setCurrentIndex(-1);
        Combo1->clearEditText();
    });
    guarded([&] {
        ComRemark->addItems(receipts::RecentReversalReasons(db::AdoConn()));
        // A longer reason than the reversal records hold would fail the
        // whole reversal at its last moment.
        const int width = db::AdoConn().columnWidth(QStringLiteral("Cancel_Bills"), QStringLiteral("RepReason"));
        if (width > 0) ComRemark->lineEdit()->setMaxLength(width);
        ComRemark->setCurrentIndex(-1);
        ComRemark->clearEditText();
    });
    PrintPages = checkout::ReceiptCopies(ini_).toInt();
    setColumns();
    tdbgrditem->setFocus();
}

void frmBillBack::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    placeReasonPanel();
    if (!firstActivate_) return;
    firstActivate_ = false;
    bool query = false;
    guarded([&] { query = filterlessQueries(); });
    if (query) QueryBillList();
}

void frmBillBack::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    placeReasonPanel();
}

void frmBillBack::placeReasonPanel()
{
    const QRect g = tdbgrditem->geometry();
    Frame3->move(g.x() + qMax(0, (g.width() - Frame3->width()) / 2), g.y() + qMax(0, (g.height() - Frame3->height()) / 3));
}

void frmBillBack::setColumns()
{
    struct Col { const char* caption; int twips; bool visible; };
    static const Col settled[] = {{"ID", 0, false},        {"流水号", 1040, true}, {"锁牌号", 800, true},
                                  {"技师号", 800, true},   {"房间号", 800, true},  {"项目", 1500, true},
                                  {"数量", 800, true},     {"实收", 800, true},    {"收款人", 0, true},
                                  {"收款时间", 0, true},   {"客人数", 0, true},    {"HMS_AcID", 0, false}};
    static const Col reversed[] = {{"流水号", 1000, true},      {"手牌号", 1040, true},     {"技师号", 900, true},
                                   {"房间号", 900, true},       {"项目", 1500, true},       {"数量", 900, true},
                                   {"应收", 900, true},         {"实收", 900, true},        {"收款人", 1200, true},
                                   {"收款时间", 1800, true},    {"撤消时间", 1800, true},   {"撤消操作员", 1200, true},
                                   {"撤消确认人", 1200, true},  {"撤消原因说明", 2000, true}, {"客人数", 0, true}};
    QVector<grid::GridColumn> columns;
    const auto add = [&](const Col& c) {
        grid::GridColumn col;
        col.caption = col.dataField = QString::fromUtf8(c.caption);
        col.visible = c.visible;
        col.width = px(c.twips);
        columns << col;
    };
    if (ListKind == 0)
        for (const Col& c : settled) add(c);
    else
        for (const Col& c : reversed) add(c);
    tdbgrditem->setColumns(columns);
}

QString frmBillBack::cell(const QString& caption) const
{
    const QVariant v = tdbgrditem->cellValue(caption);
    return v.isNull() ? QString() : v.toString();
}

void frmBillBack::QueryBillList()
{
    guarded([&] {
        if (!filterlessQueries() && Combo1->currentText().isEmpty() && Text2[0]->text().isEmpty()
            && Text2[1]->text().isEmpty() && Text2[2]->text().isEmpty()) {
            box::MsgBox(QStringLiteral("请选择任一条件后才可以查询"), box::vbOKOnly | box::vbInformation, BillBackCaption);
            return;
        }
        receipts::BillFilter f{DTPicker1[0]->dateTime().toString(TimeFormat), DTPicker1[1]->dateTime().toString(TimeFormat),
                               Combo1->currentText(), Text2[0]->text(), Text2[1]->text(), Text2[2]->text()};
        const db::RecordSet rows =
            ListKind == 0 ? receipts::QuerySettledBills(db::AdoConn(), f) : receipts::QueryReversedBills(db::AdoConn(), f);
        tdbgrditem->setCaption(ListKind == 0 ? QStringLiteral("结帐明细表") : QStringLiteral("撤消明细表"));
        setColumns();
        tdbgrditem->setRows(rows);
    });
}

void frmBillBack::rowChanged()
{
    // While the panel is open it names the bill it was opened for.
    if (!Frame3->isHidden() || ListKind != 0) return;
    if (!cell(QStringLiteral("ID")).isEmpty())
        Frame3->setTitle(QStringLiteral("流水号:") + cell(QStringLiteral("流水号")) + QStringLiteral("录入撤消原因"));
}

void frmBillBack::Option1_Click(int index)
{
    Option1[index]->setChecked(true);
    for (QPushButton* b : {Command2, Command6, Command7}) b->setEnabled(index == 0);
    ListKind = index;
    QueryBillList();
}

void frmBillBack::Command1_Click()
{
    if (DTPicker1[0]->isEnabled()) DTPicker1[0]->setFocus();
    if (DTPicker1[1]->isEnabled()) DTPicker1[1]->setFocus();
    QueryBillList();
}

void frmBillBack::showReasonPanel(bool on)
{
    tdbgrditem->setEnabled(!on);
    // While a bill is being reversed the list stays as it is: no query and
    // no switch of the list from the filter panel.
    Command1->setEnabled(!on);
    Frame2->setEnabled(!on);
    Frame3->setVisible(on);
    if (on) {
        placeReasonPanel();
        Frame3->raise();
        ComRemark->setFocus();
    }
}

void frmBillBack::Command2_Click()
{
    if (ListKind != 0 || cell(QStringLiteral("ID")).isEmpty()) return;
    captured_ = {};
    captured_.id = cell(QStringLiteral("ID"));
    captured_.recvUser = cell(QStringLiteral("收款人"));
    captured_.recvTime = cell(QStringLiteral("收款时间")).left(19);
    captured_.billCode = cell(QStringLiteral("流水号"));
    captured_.hmsAcId = cell(QStringLiteral("HMS_AcID"));
    Frame3->setTitle(QStringLiteral("流水号:") + captured_.billCode + QStringLiteral("录入撤消原因"));
    ComRemark->clearEditText();
    showReasonPanel(true);
}

void frmBillBack::Command5_Click(int index)
{
    if (index == 1) {
        showReasonPanel(false);
        return;
    }
    // A reversal of this bill told as not known is settled first: still not
    // known, nothing runs.
    const qint64 billId = Money::parse(captured_.id).rounded(0).wholePart();
    const CommitParticulars kept = receipts::BillReversalRequest(billId, captured_.billCode);
    if (!KeptCommits::mayRun(db::AdoConn(), kept, BillBackCaption)) {
        showReasonPanel(false);
        // Settled by this press, found in: the bill is reversed and leaves
        // the list. Still not known, the list stays (the server may be away).
        if (!KeptCommits::isOpen(kept.kind, kept.subject)) QueryBillList();
        return;
    }
    // Refused before anything is asked.
    if (refusedAsReversed(billId)) return;
    receipts::ReversalRequest request = captured_;
    request.reason = ComRemark->currentText();
    request.user = CurUserCode;
    request.userName = CurUserName;
    request.remoteCardEnabled = RemoteCardEnabled == -1;
    const std::optional<receipts::ReversalInput> input = receipts::CheckBeforeReversal(db::AdoConn(), request, hooks);
    if (!input) return; // the panel stays open for another try

    receipts::ReversalResult result = receipts::ReverseBill(db::AdoConn(), *input);
    // Kept until it is known, before the cashier reads of it: settled by
    // the station, and looked up before the same bill is reversed again.
    if (result.unknown)
        result.reason = KeptCommits::keep(db::AdoConn(), kept, *result.unknown, BillBackCaption,
                                          {{QStringLiteral("vouchers"), input->vouchers}}, result.reason);
    if (result.ok) KeptCommits::done(kept);
    tellReversal(result);
}

bool frmBillBack::refusedAsReversed(qint64 billId)
{
    bool reversed = false;
    guarded([&] { reversed = receipts::BillAlreadyReversed(db::AdoConn(), billId); });
    if (!reversed) return false;
    box::MsgBox(receipts::BillAlreadyReversedText, box::vbOKOnly | box::vbExclamation, BillBackCaption);
    showReasonPanel(false);
    QueryBillList();
    return true;
}

void frmBillBack::tellReversal(const receipts::ReversalResult& result)
{
    if (result.outcomeUnknown) {
        // Neither reversed nor not: the cashier refunds nothing until it is
        // known. The list stays as it was, so that the same bill, chosen
        // again, is looked up before anything runs.
        box::MsgBox(result.reason, box::vbOKOnly | box::vbExclamation, BillBackCaption);
        showReasonPanel(false);
        return;
    }
    // Another till reversed it between the checks and the transaction.
    if (!result.ok && result.alreadyReversed
        && refusedAsReversed(Money::parse(captured_.id).rounded(0).wholePart()))
        return;
    if (!result.ok) {
        box::MsgBox(QStringLiteral("撤消时发现错误，未能完成撤消操作。原因：\r\n") + result.reason, box::vbOKOnly, QString());
        showReasonPanel(false);
        QueryBillList();
        return;
    }
    if (result.vouchers) {
        // The vouchers are free again, but their uses stay booked at the
        // shared-card service until the cashier cancels them there.
        box::MsgBox(QStringLiteral("撤消成功，请根据需求可手动撤消远程贵宾卡支付凭证"), box::vbOKOnly | box::vbInformation,
                    BillBackCaption);
        mainwin::OpenTaskWindow(QStringLiteral("frmRemoteCard_UseCancel"), BillBackCaption);
    } else {
        box::MsgBox(QStringLiteral("撤消成功"), box::vbOKOnly | box::vbInformation, BillBackCaption);
    }
    accept();
}

void frmBillBack::Command6_Click()
{
    const QString id = cell(QStringLiteral("ID"));
    if (id.isEmpty()) return;
    const QString billUser = cell(QStringLiteral("收款人"));
    const int guests = int(Money::parse(cell(QStringLiteral("客人数"))).rounded(0).wholePart());
    bool print = false;
    report::PrintTarget target;
    guarded([&] {
        print = receipts::ConfirmReprint(db::AdoConn(), billUser, CurUserCode);
        if (print) target = receipts::ReceiptPrintTarget(db::AdoConn());
    });
    if (!print) return;
    receipts::PrintBill(db::AdoConn(), Money::parse(id).rounded(0).wholePart(), target, guests, PrintPages);
}

void frmBillBack::Command7_Click()
{
    const QString id = cell(QStringLiteral("ID"));
    if (id.isEmpty()) return;
    PassValue = Money::parse(id).toString();
    mainwin::OpenTaskWindow(QStringLiteral("frmBillDetail"), BillBackCaption);
}

void frmBillBack::Command3_Click()
{
    grid::GridPrintOptions options;
    options.landscape = ListKind == 1;
    options.marginMm = 16; // 900 twips
    tdbgrditem->printPreview(options);
}

namespace receipts {

void RegisterBillBackWindow()
{
    // A reversal found in: its bill's shared-card vouchers are free again,
    // but their uses stay booked at the service until the cashier cancels
    // them there, as after any reversal.
    KeptCommits::Handling handling;
    handling.afterIn = [](db::Database&, const KeptCommit& kept) {
        if (kept.slip.value(QStringLiteral("vouchers")).toBool())
            box::Notify(QStringLiteral("撤消成功，请根据需求可手动撤消远程贵宾卡支付凭证"), box::vbOKOnly | box::vbInformation,
                        kept.caption);
        // The bill is reversed: it leaves the list of the window still open,
        // unless a press is reversing meanwhile (its list stays as it is; the
        // press reads it again when it is done).
        if (shownWindow && shownWindow->Frame3->isHidden()) shownWindow->QueryBillList();
    };
    // A bill is reversed once.
    handling.spent = true;
    KeptCommits::handle(BillReversalKind, handling);
    mainwin::RegisterTaskWindow(QStringLiteral("frmBillBack"), [] {
        frmBillBack window(ui::ownerWindow());
        window.exec();
    });
}

} // namespace receipts
