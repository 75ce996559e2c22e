/*
 * Shows the messages of a time range in a grid and lets the cashier confirm one of them or the
 * listed ones together. QueryMessages fills the grid and records the highest and lowest ID, which
 * the confirm-all button later uses as its range. Confirming a single row is refused while the
 * working bill has lines, and a room-checkout row also leaves its kind and room in shared globals.
 * Closing by either route goes through a fade: FadeClose only reverses the direction, and the
 * timer accepts the dialog once it is fully transparent.
 */
#include "mainwin/windows/frmShowInfo.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/MainState.h"
#include "mainwin/Messages.h"
#include "mainwin/windows/PanelGrid.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/settings/IniFile.h"
#include "ui/windows/OwnerButton.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using mainwin::panels::GridColumn;

// The window's painted buttons: the glass style on the window's pale blue.
ui::OwnerButton* makeButton(const QString& caption, QWidget* parent)
{
    auto* b = new ui::OwnerButton(parent);
    b->setButtonStyle(10);
    b->setBackColor(ui::StoredRgb(230, 236, 249));
    b->setMousePointer(99);
    b->setPictureEffectOnOver(0);
    b->setPictureEffectOnDown(0);
    b->setCaption(caption);
    return b;
}

// Each entry gives the caption, the field, a date format and a button caption. Code elsewhere
// finds columns by caption through columnOf, so a changed caption must be changed there too. "操作"
// has no field, as it shows a button instead of data.
const QList<GridColumn>& columns()
{
    static const QList<GridColumn> c{
        {QStringLiteral("ID"), QStringLiteral("ID"), {}, {}},
        {QStringLiteral("房号"), QStringLiteral("HouseCode"), {}, {}},
        {QStringLiteral("消费牌"), QStringLiteral("HandCode"), {}, {}},
        {QStringLiteral("技师"), QStringLiteral("EmpCode"), {}, {}},
        {QStringLiteral("操作"), {}, {}, QStringLiteral("确认")},
        {QStringLiteral("信息类别"), QStringLiteral("MessageType"), {}, {}},
        {QStringLiteral("信息内容"), QStringLiteral("MessageStr"), {}, {}},
        {QStringLiteral("发送人"), QStringLiteral("SendUser"), {}, {}},
        {QStringLiteral("发送时间"), QStringLiteral("SendTime"), QStringLiteral("MM-dd HH:mm"), {}},
        {QStringLiteral("接收人"), QStringLiteral("RecUser"), {}, {}},
        {QStringLiteral("接收时间"), QStringLiteral("RecTime"), QStringLiteral("MM-dd HH:mm"), {}},
    };
    return c;
}

// Returns a reference to the one stored function, so setWorkingBillRows can replace the default
// count for the whole program. The default reads CurUserCode at each call and so follows a change
// of cashier.
std::function<int()>& workingBillRows()
{
    static std::function<int()> f = [] {
        return db::AdoConn()
            .scalar(QStringLiteral("SELECT COUNT(*) FROM OrderTemp WHERE UserCode = ?"), {CurUserCode})
            .toInt();
    };
    return f;
}

const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

// `rows` must hold a callable, because confirmRow calls it without testing; an empty std::function
// would throw.
void frmShowInfo::setWorkingBillRows(std::function<int()> rows)
{
    workingBillRows() = std::move(rows);
}

frmShowInfo::frmShowInfo(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("收银信息"));
    // Without a system frame there is no native title bar, so TitleBar stands in for it and the
    // mouse handlers below do the moving.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFont(mainwin::panels::windowFont());
    resize(860, 420);

    TitleBar = new QLabel(this);
    TitleBar->setFixedHeight(26);
    TitleBar->setAutoFillBackground(true);
    {
        // A gradient from the active caption's colour to its lighter end.
        const QColor from = palette().color(QPalette::Active, QPalette::Highlight);
        TitleBar->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, "
                                               "stop:1 %2); color: white; font-weight: bold; padding-left: 6px;")
                                    .arg(from.name(), from.lighter(170).name()));
    }
    // Label1[0] is the same widget as TitleBar, not a second label. Its text must be set before
    // the next line copies it.
    Label1[0] = TitleBar;
    Label1[0]->setText(QStringLiteral("收银信息"));
    Label1[1] = new QLabel(Label1[0]->text(), this);
    Label1[1]->hide(); // the caption's shadow copy

    DTP1[0] = new QDateTimeEdit(this);
    DTP1[1] = new QDateTimeEdit(this);
    for (QDateTimeEdit* d : DTP1) d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    CmdQuery = makeButton(QStringLiteral("刷新"), this);
    Check1 = new QCheckBox(QStringLiteral("有新信息时自动弹出本窗口"), this);
    CmdOK[0] = makeButton(QStringLiteral("确认收到信息"), this);
    CmdOK[1] = makeButton(QStringLiteral("退 出"), this);

    model = new QStandardItemModel(this);
    TDBGrid1 = new QTableView(this);
    TDBGrid1->setModel(model);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBGrid1->verticalHeader()->setDefaultSectionSize(22);
    TDBGrid1->horizontalHeader()->setStretchLastSection(true);
    // The 4 is the position of "操作" in columns(), counted from 0. It is not looked up by caption,
    // so it must be changed by hand if the columns are reordered.
    TDBGrid1->setItemDelegateForColumn(4, new mainwin::panels::ButtonDelegate(TDBGrid1));

    auto* top = new QHBoxLayout;
    top->addWidget(DTP1[0]);
    top->addWidget(new QLabel(QStringLiteral("至"), this));
    top->addWidget(DTP1[1]);
    top->addWidget(CmdQuery);
    top->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Check1);
    bottom->addStretch();
    bottom->addWidget(CmdOK[0]);
    bottom->addWidget(CmdOK[1]);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(3, 3, 3, 6);
    v->addWidget(TitleBar);
    v->addLayout(top);
    v->addWidget(TDBGrid1, 1);
    v->addLayout(bottom);
    setStyleSheet(QStringLiteral("frmShowInfo { border: 1px solid #5a7fb0; }"));

    // From the start of the hour three hours ago to the end of the next hour,
    // by the workstation's clock.
    const QDateTime now = wsclock::now();
    // At 14:20 the range is 11:00:00 to 15:59:59. Date and hour are both taken from the shifted
    // time, so at 01:30 the range starts at 22:00 on the day before.
    const QDateTime from = now.addSecs(-3 * 3600);
    const QDateTime to = now.addSecs(3600);
    DTP1[0]->setDateTime(QDateTime(from.date(), QTime(from.time().hour(), 0, 0)));
    DTP1[1]->setDateTime(QDateTime(to.date(), QTime(to.time().hour(), 59, 59)));
    // The range must be set before this first load, which reads both date fields. Nothing is
    // caught here, so a failed read reaches the code that is creating the window.
    QueryMessages();
    Check1->setChecked(mainwin::AutoShowEnabled());

    connect(CmdQuery, &ui::OwnerButton::Click, this, &frmShowInfo::CmdQuery_Click);
    connect(CmdOK[0], &ui::OwnerButton::Click, this, [this] { CmdOK_Click(0); });
    connect(CmdOK[1], &ui::OwnerButton::Click, this, [this] { CmdOK_Click(1); });
    // The view reports clicks on every cell; only those in the button column confirm a message.
    connect(TDBGrid1, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == mainwin::panels::columnOf(model, QStringLiteral("操作"))) confirmRow(i.row());
    });

    // The window starts fully transparent, so it does not flash at full opacity before the first
    // tick.
    setWindowOpacity(0);
    Timer1.setInterval(10);
    connect(&Timer1, &QTimer::timeout, this, &frmShowInfo::Timer1_Timer);
    Timer1.start();
}

// Both IDs are reset first, so an empty result leaves them at 0 and confirm-all has no range to
// act on. Otherwise the first row gives the highest ID and the last row the lowest, which relies
// on the rows arriving in descending ID order.
void frmShowInfo::QueryMessages()
{
    maxId_ = 0;
    minId_ = 0;
    const db::RecordSet rows = mainwin::QueryMessages(db::AdoConn(), DTP1[0]->dateTime().toString(kStamp),
                                                      DTP1[1]->dateTime().toString(kStamp));
    if (!rows.isEmpty()) {
        maxId_ = rows.first().toInt(QStringLiteral("ID"));
        minId_ = rows.at(rows.size() - 1).toInt(QStringLiteral("ID"));
    }
    mainwin::panels::fillGrid(model, columns(), rows);
    // Unread messages in dark red.
    const int recTime = mainwin::panels::columnOf(model, QStringLiteral("接收时间"));
    // A message counts as unread when its receive-time cell is empty, so this has to run after the
    // grid has been filled.
    for (int r = 0; r < model->rowCount(); ++r) {
        if (!model->item(r, recTime)->text().isEmpty()) continue;
        for (int c = 0; c < model->columnCount(); ++c) model->item(r, c)->setForeground(QColor(192, 0, 0));
    }
    TDBGrid1->resizeColumnsToContents();
}

void frmShowInfo::CmdQuery_Click()
{
    // Told here rather than left to the application's last resort: an
    // exception must not unwind through Qt's own delivery of the click.
    try {
        QueryMessages();
    } catch (const std::exception& e) {
        ReportFailure(QStringLiteral("读取信息没有完成，"), e, windowTitle());
    }
}

// Confirms the message of one row and closes the window. If the database refuses, the window stays
// open and the cashier can try again.
void frmShowInfo::confirmRow(int row)
{
    const QString id = model->item(row, mainwin::panels::columnOf(model, QStringLiteral("ID")))->text();
    if (id.isEmpty()) return;
    // The first pair of parentheses fetches the stored function and the second calls it, so the
    // lines are counted at the moment of the click.
    if (workingBillRows()() > 0) {
        box::MsgBox(QStringLiteral("已经有了已选结帐单，必须撤消选择后方可直接确认信息！"), box::vbInformation,
                    windowTitle());
        return;
    }
    const QString kind = model->item(row, mainwin::panels::columnOf(model, QStringLiteral("信息类别")))->text();
    const QString house = model->item(row, mainwin::panels::columnOf(model, QStringLiteral("房号")))->text();
    // Both conditions are needed: a checkout message without a room number is still confirmed, but
    // leaves the two globals unchanged.
    if (mainwin::IsRoomCheckoutKind(kind) && !house.isEmpty()) {
        InfoKind = kind;
        InfoHouseCode = house;
    }
    try {
        mainwin::ConfirmMessage(db::AdoConn(), id.toLongLong());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("确认信息时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
        return;
    }
    FadeClose();
}

// Index 0 confirms the listed messages and then purges old ones; index 1 only leaves. Both save
// the auto-show choice and close, even after a database error has been reported.
void frmShowInfo::CmdOK_Click(int index)
{
    if (index == 0) {
        try {
            db::Database& c = db::AdoConn();
            // IDs above 0 mean that the last query listed something. The purge runs even when the
            // list is empty, but is skipped if confirming throws.
            if (maxId_ > 0) mainwin::ConfirmListedMessages(c, minId_, maxId_);
            mainwin::PurgeOldMessages(c);
        } catch (const db::DbError& e) {
            box::MsgBox(box::withReason(QStringLiteral("确认信息时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
        }
    }
    mainwin::SaveAutoShowInfo(settings::IniFile::beside(), Check1->isChecked());
    FadeClose();
}

// The timer stopped itself after the fade-in and has to be started again. If the fade-in is still
// running, the fade turns round from the opacity reached so far.
void frmShowInfo::FadeClose()
{
    direction_ = -1;
    Timer1.start();
}

// Each tick changes the opacity by 15 of 255. Fading in, the 16th tick gives 240 and the 17th
// gives 255, which passes the limit of 250 and stops the timer. Fading out from 255 likewise takes
// 17 ticks to reach 0.
void frmShowInfo::Timer1_Timer()
{
    alpha_ += 15 * direction_;
    if (direction_ > 0 && alpha_ >= 250) {
        alpha_ = 255;
        Timer1.stop();
    } else if (direction_ < 0 && alpha_ <= 0) {
        alpha_ = 0;
        Timer1.stop();
        // The dialog ends here and not in FadeClose, so exec() returns only after the fade. The
        // result is "accepted" for the exit button too.
        accept();
        return;
    }
    setWindowOpacity(alpha_ / 255.0);
}

// A press on the title label arrives here because a plain QLabel ignores it and Qt passes it to
// the parent. The offset from the window's corner to the cursor is kept: with the window at (100,
// 50) and a press at (130, 60) it is (30, 10).
void frmShowInfo::mousePressEvent(QMouseEvent* e)
{
    dragging_ = e->button() == Qt::LeftButton && TitleBar->geometry().contains(e->position().toPoint());
    if (dragging_) dragFrom_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(e);
}

void frmShowInfo::mouseMoveEvent(QMouseEvent* e)
{
    // Subtracting the offset keeps the grabbed point under the cursor. With an offset of (30, 10),
    // a cursor at (200, 100) puts the window at (170, 90). Testing the button as well ends the
    // drag once it is released, since dragging_ is only updated by the next press.
    if (dragging_ && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - dragFrom_);
    QDialog::mouseMoveEvent(e);
}
