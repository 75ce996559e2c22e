/*
 * Lists guests' temporary leaves and returns, filtered by leave time, return time, return state,
 * tag and fingerprint ID. The constructor fills the filter strip with defaults derived from the
 * server's time and wires the keys. Query turns the current state of the boxes into a filter, runs
 * it and hands the rows to the base window. The leave and return keys run it as well, once the
 * window they opened has returned.
 */
#include "handtags/windows/frmHandCode_LR.h"

#include "core/Failures.h"
#include "core/ServerTime.h"
#include "handtags/Leave.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace handtags {

namespace {

// One format serves for display, for parsing the defaults and for writing the filter's times, so a
// value survives the round trip to the second. The defaults must come in this form.
const QString PickerFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QDateTimeEdit* picker(QWidget* parent, const QString& name, const QString& value)
{
    auto* p = new QDateTimeEdit(parent);
    p->setObjectName(name);
    p->setDisplayFormat(PickerFormat);
    p->setCalendarPopup(true);
    // Text in another form parses to an invalid date-time; no error is raised here.
    p->setDateTime(QDateTime::fromString(value, PickerFormat));
    return p;
}

QString valueOf(const QDateTimeEdit* p)
{
    return p->dateTime().toString(PickerFormat);
}

} // namespace

frmHandCode_LR::frmHandCode_LR(QWidget* parent) : TagListWindow(QStringLiteral("frmHandCode_LR"), LeaveListCaption, parent)
{
    // The time is read once, so all four pickers start from the same moment.
    const LeaveListFilter start = DefaultLeaveListFilter(GetServerTime());

    Check1 = new QCheckBox(QStringLiteral("离开时间"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setChecked(true);
    DTP1[0] = picker(Frame1, QStringLiteral("DTP1_0"), start.leaveFrom);
    DTP1[1] = picker(Frame1, QStringLiteral("DTP1_1"), start.leaveTo);
    Check2 = new QCheckBox(QStringLiteral("返回时间"), Frame1);
    Check2->setObjectName(QStringLiteral("Check2"));
    DTP2[0] = picker(Frame1, QStringLiteral("DTP2_0"), start.returnFrom);
    DTP2[1] = picker(Frame1, QStringLiteral("DTP2_1"), start.returnTo);
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->addItems(LeaveReturnStates);
    Combo1->setCurrentIndex(0);
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFixedWidth(90);
    Text2 = new QLineEdit(Frame1);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setFixedWidth(90);

    QHBoxLayout* strip = filterLayout();
    strip->addWidget(Check1);
    strip->addWidget(DTP1[0]);
    strip->addWidget(new QLabel(QStringLiteral("至"), Frame1));
    strip->addWidget(DTP1[1]);
    strip->addWidget(Check2);
    strip->addWidget(DTP2[0]);
    strip->addWidget(new QLabel(QStringLiteral("至"), Frame1));
    strip->addWidget(DTP2[1]);
    addLabel(QStringLiteral("返回状态"), Combo1);
    strip->addWidget(Combo1);
    addLabel(QStringLiteral("原手牌"), Text1);
    strip->addWidget(Text1);
    addLabel(QStringLiteral("指纹ID"), Text2);
    strip->addWidget(Text2);

    // A ticked box's pickers are in use; all four start enabled.
    connect(Check1, &QCheckBox::clicked, this, [this](bool on) {
        DTP1[0]->setEnabled(on);
        DTP1[1]->setEnabled(on);
    });
    // clicked fires on the user's click but not on setChecked, so code that ticks a box must also
    // set its pickers. Disabling them does not drop their values: filter() still passes all four
    // times, with a flag for each pair.
    connect(Check2, &QCheckBox::clicked, this, [this](bool on) {
        DTP2[0]->setEnabled(on);
        DTP2[1]->setEnabled(on);
    });

    addKey(QStringLiteral("View"), QStringLiteral("  查 询  "), [this] { Query(); });
    addKey(QStringLiteral("Set_Leave"), QStringLiteral("离开登记"), [this] {
        // The result of the window is not looked at: the list is read again even when the operator
        // closed it without registering anything.
        mainwin::OpenTaskWindow(QStringLiteral("frmHandCode_Leave"), windowTitle());
        Query();
    });
    addKey(QStringLiteral("Set_Return"), QStringLiteral("返回登记"), [this] {
        mainwin::OpenTaskWindow(QStringLiteral("frmHandCode_Return"), windowTitle());
        Query();
    });
    addKey(QStringLiteral("Print"), QStringLiteral(" 打 印 "), [this] { PrintList(); });
    addKey(QStringLiteral("Quit"), QStringLiteral("退 出"), [this] { reject(); });

    TDBGrid1->setCaption(LeaveListGridCaption);
    const QString moment = QStringLiteral("yy-mm-dd hh:mm:ss");
    QVector<grid::GridColumn> columns = {
        grid::gridColumn("ID", "ID"),
        grid::gridColumn("手牌发放序号", "ArriveCode"),
        grid::gridColumn("原手牌", "Source_HandCode"),
        grid::gridColumn("指纹ID", "Leave_HandCode"),
        grid::gridColumn("离开操作员", "Leave_UserCode"),
        grid::gridColumn("离开时间", "Leave_ModiTime", moment),
        grid::gridColumn("返回操作员", "Return_UserCode"),
        grid::gridColumn("返回时间", "Return_ModiTime", moment),
        grid::gridColumn("备注", "BG"),
    };
    // The ID stays in the rows but is not shown; index 0 relies on it being the first column
    // above.
    columns[0].visible = false;
    TDBGrid1->setColumns(columns);
    TDBGrid1->view()->setAlternatingRowColors(true);
}

LeaveListFilter frmHandCode_LR::filter() const
{
    LeaveListFilter f;
    f.byLeaveTime = Check1->isChecked();
    f.leaveFrom = valueOf(DTP1[0]);
    f.leaveTo = valueOf(DTP1[1]);
    f.byReturnTime = Check2->isChecked();
    f.returnFrom = valueOf(DTP2[0]);
    f.returnTo = valueOf(DTP2[1]);
    // A combo box without a selection reports -1, which counts here as state 0, the first entry of
    // LeaveReturnStates.
    f.returnState = Combo1->currentIndex() < 0 ? 0 : Combo1->currentIndex();
    f.handCode = Text1->text();
    f.fingerId = Text2->text();
    return f;
}

void frmHandCode_LR::Query()
{
    try {
        // The query finishes before setRows is called, so a database error leaves the rows already
        // listed in place.
        setRows(QueryLeaveList(db::AdoConn(), filter()));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查询出错，"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

} // namespace handtags
