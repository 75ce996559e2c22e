/*
 * Lists the BOSS tag registrations in a coloured grid and starts the work on them. Query() turns
 * the filter strip into a TreatFilter, has QueryTreats() run it and fills the grid; the add, edit
 * and cancel keys end in the same Query() once there may be something new to show. Adding and
 * editing happen in a window opened by name, with PassValue and PassValue2 carrying the record
 * there and PassValue the result back. The grid's captions serve as keys for cellText() and
 * columnIndex(), so a renamed caption has to be changed in those look-ups too.
 */
#include "handtags/windows/frmHandCode_Treat.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLineEdit>

namespace handtags {

namespace {

const QString PickerFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString TimeShown = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QColor SettledColour(172, 200, 168);
const QColor CancelledColour(255, 128, 128);

QDateTimeEdit* picker(QWidget* parent, const QString& name, const QDateTime& at)
{
    auto* e = new QDateTimeEdit(at, parent);
    e->setObjectName(name);
    e->setDisplayFormat(PickerFormat);
    e->setCalendarPopup(true);
    // Starts disabled to match its unticked check box; the toggled handlers in the constructor
    // enable both ends of a range together.
    e->setEnabled(false);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")) + 40);
    return e;
}

// Gives the filter the same text the user sees in the box, down to the second.
QString pickerText(const QDateTimeEdit* e)
{
    return e->dateTime().toString(PickerFormat);
}

} // namespace

frmHandCode_Treat::frmHandCode_Treat(QWidget* parent) : TagListWindow(QStringLiteral("frmHandCode_Treat"), TreatListCaption, parent)
{
    // The first 19 characters are the length of "yyyy-MM-dd HH:mm:ss"; anything after the seconds
    // would make fromString() fail and leave no valid date. The ranges start from the server's
    // day, not the station's. For a server date of 2026-03-10 they run from 2026-03-08 00:00:00 to
    // 2026-03-11 23:59:59, four calendar days.
    const QDate today = QDateTime::fromString(GetServerTime().left(19), PickerFormat).date();
    const QDateTime from(today.addDays(-2), QTime(0, 0, 0));
    const QDateTime to(today.addDays(1), QTime(23, 59, 59));

    Check1 = new QCheckBox(QStringLiteral("登记时间"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check2 = new QCheckBox(QStringLiteral("结帐时间"), Frame1);
    Check2->setObjectName(QStringLiteral("Check2"));
    for (int i = 0; i < 2; ++i) {
        DTP1[i] = picker(Frame1, QStringLiteral("DTP1_%1").arg(i), i == 0 ? from : to);
        DTP2[i] = picker(Frame1, QStringLiteral("DTP2_%1").arg(i), i == 0 ? from : to);
    }
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    // The order matters: filter() casts the index straight to TreatState, so entries and enum
    // values have to stay in step.
    Combo1->addItems({QStringLiteral("(全部)"), QStringLiteral("正常"), QStringLiteral("已结帐"), QStringLiteral("已撤消")});
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text2 = new QLineEdit(Frame1);
    Text2->setObjectName(QStringLiteral("Text2"));
    for (QLineEdit* box : {Text1, Text2}) {
        box->setMaxLength(20);
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("A0000000")) + 12);
    }

    filterLayout()->addWidget(Check1);
    filterLayout()->addWidget(DTP1[0]);
    addLabel(QStringLiteral("至"));
    filterLayout()->addWidget(DTP1[1]);
    filterLayout()->addWidget(Check2);
    filterLayout()->addWidget(DTP2[0]);
    addLabel(QStringLiteral("至"));
    filterLayout()->addWidget(DTP2[1]);
    addLabel(QStringLiteral("状态"), Combo1);
    filterLayout()->addWidget(Combo1);
    addLabel(QStringLiteral("BOSS手牌"), Text1);
    filterLayout()->addWidget(Text1);
    addLabel(QStringLiteral("附属手牌"), Text2);
    filterLayout()->addWidget(Text2);
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        DTP1[0]->setEnabled(on);
        DTP1[1]->setEnabled(on);
    });
    connect(Check2, &QCheckBox::toggled, this, [this](bool on) {
        DTP2[0]->setEnabled(on);
        DTP2[1]->setEnabled(on);
    });

    addKey(QStringLiteral("View"), QStringLiteral("  查 询  "), [this] { Query(); });
    addKey(QStringLiteral("Add"), QStringLiteral("新登记"), [this] { AddRecord(); });
    addKey(QStringLiteral("Edit"), QStringLiteral("修改"), [this] { EditRecord(); });
    addKey(QStringLiteral("Cancel"), QStringLiteral("撤销登记"), [this] { CancelRecord(); });
    addKey(QStringLiteral("Print"), QStringLiteral(" 打 印 "), [this] { PrintList(); });
    addKey(QStringLiteral("Quit"), QStringLiteral("退 出"), [this] { close(); });

    TDBGrid1->setObjectName(QStringLiteral("TDBTreat"));
    TDBGrid1->setCaption(QStringLiteral("BOSS手牌登记一览表"));
    TDBGrid1->setColumns({grid::gridColumn("登记号", "ID"),
                          grid::gridColumn("BOSS手牌", "Pay_HandCode"),
                          grid::gridColumn("附属手牌列表", "Treat_HandList"),
                          grid::gridColumn("登记人", "UserCode"),
                          grid::gridColumn("登记时间", "ModiTime", TimeShown),
                          grid::gridColumn("结帐人", "RecvUser"),
                          grid::gridColumn("结帐时间", "RecvTime", TimeShown),
                          grid::gridColumn("撤销人", "CancelUser"),
                          grid::gridColumn("撤销时间", "CancelTime", TimeShown),
                          grid::gridColumn("BillID", "BillID")});
}

// The four times are filled in whether or not their boxes are ticked; byModiTime and byRecvTime
// carry the ticks.
TreatFilter frmHandCode_Treat::filter() const
{
    TreatFilter f;
    f.byModiTime = Check1->isChecked();
    f.modiFrom = pickerText(DTP1[0]);
    f.modiTo = pickerText(DTP1[1]);
    f.byRecvTime = Check2->isChecked();
    f.recvFrom = pickerText(DTP2[0]);
    f.recvTo = pickerText(DTP2[1]);
    // A combo box without a selection has index -1, which qMax() turns into 0, the "(全部)" entry.
    f.state = TreatState(qMax(0, Combo1->currentIndex()));
    f.boss = Text1->text();
    f.attached = Text2->text();
    return f;
}

void frmHandCode_Treat::Query()
{
    try {
        // When QueryTreats() throws, setRows() is not reached and the grid keeps the rows it had.
        setRows(QueryTreats(db::AdoConn(), filter(), GetServerTime()));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查询失败！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

// The returned function ignores the column, so a whole row gets one colour. It works from the
// displayed times: a settlement time is tested first and wins if both are present, and a row with
// neither gets no colour of its own.
grid::DataGrid::CellStyle frmHandCode_Treat::rowStyle()
{
    grid::DataGrid* g = TDBGrid1;
    return [g](int row, int) -> std::optional<QColor> {
        if (!g->displayText(g->columnIndex(QStringLiteral("结帐时间")), row).isEmpty()) return SettledColour;
        if (!g->displayText(g->columnIndex(QStringLiteral("撤销时间")), row).isEmpty()) return CancelledColour;
        return std::nullopt;
    };
}

void frmHandCode_Treat::AddRecord()
{
    // Both values are shared, so a leftover record ID or tag would turn the new registration into
    // an edit of that record.
    PassValue.clear();
    PassValue2.clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmHandCode_Treat_ADD"), windowTitle());
    // Reads again whatever the window's outcome was, unlike EditRecord(), which looks at PassValue
    // first.
    Query();
}

void frmHandCode_Treat::EditRecord()
{
    if (TDBGrid1->currentRow() < 0) return;
    const QString boss = TDBGrid1->cellText(QStringLiteral("BOSS手牌"));
    if (boss.isEmpty()) return;
    const QString id = TDBGrid1->cellText(QStringLiteral("登记号"));
    try {
        // The grid may be out of date, since a record can be settled or cancelled elsewhere after
        // the last query. The database is asked again, and either time being set keeps the editor
        // from opening.
        const db::RecordSet rows =
            db::AdoConn().query(QStringLiteral("SELECT RecvTime, CancelTime FROM Hand_Treat WHERE ID = ?"), {id.toLongLong()});
        if (!rows.isEmpty() && (!rows.first().isNull(QStringLiteral("RecvTime")) || !rows.first().isNull(QStringLiteral("CancelTime")))) {
            box::MsgBox(TreatClosedText, box::vbInformation, windowTitle());
            return;
        }
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("系统出现错误，未能完成操作！"), CashierReason(e)), box::vbCritical, windowTitle());
        return;
    }
    // Set only after the checks, so a refused edit leaves both shared values untouched. The tag
    // and the ID go together: the window starts from the tag and works on the record with the ID.
    PassValue = boss;
    PassValue2 = id;
    mainwin::OpenTaskWindow(QStringLiteral("frmHandCode_Treat_ADD"), windowTitle());
    // The window empties PassValue when it is built and sets "OK" only after a save, so closing it
    // without saving skips the query.
    if (!PassValue.isEmpty()) Query();
}

void frmHandCode_Treat::CancelRecord()
{
    if (TDBGrid1->currentRow() < 0) return;
    const QString id = TDBGrid1->cellText(QStringLiteral("登记号"));
    if (id.isEmpty()) return;
    // These two tests use the grid's own times and spare the user a confirmation for a row already
    // seen to be closed. They rest on the last query.
    if (!TDBGrid1->cellText(QStringLiteral("结帐时间")).isEmpty()) {
        box::MsgBox(TreatSettledText, box::vbInformation, windowTitle());
        return;
    }
    if (!TDBGrid1->cellText(QStringLiteral("撤销时间")).isEmpty()) {
        box::MsgBox(TreatCancelledText, box::vbInformation, windowTitle());
        return;
    }
    const QString boss = TDBGrid1->cellText(QStringLiteral("BOSS手牌"));
    const QString list = TDBGrid1->cellText(QStringLiteral("附属手牌列表"));
    // Only a declined confirmation returns early. Every other outcome, a database error included,
    // goes on to Query(), so the list shows what the database now holds.
    try {
        if (ConfirmCancelTreat(db::AdoConn(), id.toLongLong(), boss, list, CurUserCode, windowTitle())
            == CancelOutcome::Declined)
            return;
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("操作不成功！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    Query();
}

} // namespace handtags
