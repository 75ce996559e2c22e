/*
 * Lists guests' messages and lets the operator add, edit, void and print them. Every key passes
 * through Toolbar_Click. The editor is a separate window that exchanges a message ID with this one
 * through the shared PassValue, and its return may trigger a full query. Voiding works on the
 * current row and afterwards reads just that message again, so the loaded list keeps its order and
 * position. Row colours are worked out from the loaded data, with voided taking precedence over
 * confirmed.
 */
#include "handtags/windows/frmHandCode_Message.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "handtags/windows/RegisterHandTagWindows.h"
#include "handtags/windows/frmHandCode_Message_Add.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace handtags {

namespace {

const QString PickerFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QColor VoidedColour(251, 202, 202);
const QColor ConfirmedColour(194, 222, 194);

// `rows` with the row of message `id` replaced by `fresh` (left out when
// `fresh` is empty).
db::RecordSet replaced(const db::RecordSet& rows, qint64 id, const db::RecordSet& fresh)
{
    QVector<db::Row> out;
    out.reserve(rows.size());
    for (const db::Row& r : rows) {
        // With rows 5, 7, 9 and id 7, the result is 5, the fresh 7, 9; if fresh is empty it is 5,
        // 9. An id that is not among the rows adds nothing.
        if (r.toInt(QStringLiteral("ID")) != id)
            out << r;
        else if (!fresh.isEmpty())
            out << fresh.first();
    }
    // The new set is built from bare rows, so the column types have to be carried over from the
    // old one.
    QVector<int> types;
    for (int i = 0; i < rows.columns().size(); ++i) types << rows.columnType(i);
    return db::RecordSet(rows.columns(), std::move(out), std::move(types));
}

} // namespace

frmHandCode_Message::frmHandCode_Message(QWidget* parent)
    : TagListWindow(QStringLiteral("frmHandCode_Message"), MessageListCaption, parent)
{
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMaxLength(20);
    Text1->setMinimumWidth(70);
    Text1->setFixedWidth(90);
    addLabel(QStringLiteral("手牌号"), Text1);
    filterLayout()->addWidget(Text1);

    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->addItems({QStringLiteral("(全部)"), QStringLiteral("正常"), QStringLiteral("已确认"), QStringLiteral("已作废")});
    addLabel(QStringLiteral("状态"), Combo1);
    filterLayout()->addWidget(Combo1);

    Combo2 = new QComboBox(Frame1);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    addLabel(QStringLiteral("操作员"), Combo2);
    filterLayout()->addWidget(Combo2);

    Check1 = new QCheckBox(QStringLiteral("登记时间"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    filterLayout()->addWidget(Check1);
    for (int i = 0; i < 2; ++i) {
        DTP1[i] = new QDateTimeEdit(Frame1);
        DTP1[i]->setObjectName(QStringLiteral("DTP1_%1").arg(i));
        DTP1[i]->setDisplayFormat(PickerFormat);
        DTP1[i]->setCalendarPopup(true);
        DTP1[i]->setEnabled(false);
        filterLayout()->addWidget(DTP1[i]);
        if (i == 0) addLabel(QStringLiteral("至"));
    }
    // toggled also fires when code changes the box, so the pickers follow it in either case. They
    // start disabled because the box starts unticked.
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        DTP1[0]->setEnabled(on);
        DTP1[1]->setEnabled(on);
    });

    // From the day before the server's date to the day after it.
    const QDate today = QDateTime::fromString(GetServerTime(), PickerFormat).date();
    // For a server date of 10 March the range runs from 9 March 00:00:00 to 11 March 23:59:59.
    DTP1[0]->setDateTime(QDateTime(today.addDays(-1), QTime(0, 0, 0)));
    DTP1[1]->setDateTime(QDateTime(today.addDays(1), QTime(23, 59, 59)));
    fillUsers();

    static const char* const keys[][2] = {{"View", "  查 询  "}, {"Add", "登记留言"}, {"Edit", "留言修改"},
                                          {"Cancel", "留言作废"}, {"Print", " 打 印 "}, {"Quit", "退 出"}};
    for (const auto& k : keys) {
        const QString key = QString::fromUtf8(k[0]);
        // The key is captured by value, because the local string is gone by the time the button is
        // pressed.
        addKey(key, QString::fromUtf8(k[1]), [this, key] { Toolbar_Click(key); });
    }

    TDBGrid1->setCaption(QStringLiteral("客人留言登记一览表"));
    grid::GridColumn id = grid::gridColumn("ID", "ID");
    // Hidden but needed: ID identifies the message for editing, voiding and rereading, and BillID
    // decides the confirmed colour.
    id.visible = false;
    grid::GridColumn bill = grid::gridColumn("BillID", "BillID");
    bill.visible = false;
    TDBGrid1->setColumns({id, grid::gridColumn("手牌号", "HandCode"), grid::gridColumn("留言内容", "Message", {}, 260),
                          grid::gridColumn("登记人", "UserCode"),
                          grid::gridColumn("登记时间", "ModiTime", QStringLiteral("yy-mm-dd hh:mm:ss")),
                          grid::gridColumn("作废人", "CancelUser"), grid::gridColumn("作废时间", "CancelTime"),
                          grid::gridColumn("确认时间", "RecvTime"), bill});
}

void frmHandCode_Message::fillUsers()
{
    // This entry has no counterpart in userCodes_, so combo index n belongs to userCodes_[n - 1].
    // Both lists must grow together in the loop below.
    Combo2->addItem(QStringLiteral("(全部)"));
    try {
        const db::RecordSet users =
            db::AdoConn().query(QStringLiteral("SELECT UserCode, ChineseName FROM Users ORDER BY UserCode"));
        for (const db::Row& u : users) {
            userCodes_ << u.text(QStringLiteral("UserCode"));
            Combo2->addItem(u.text(QStringLiteral("UserCode")) + QStringLiteral("   ")
                            + u.text(QStringLiteral("ChineseName")));
        }
    } catch (const db::DbError& e) {
        // The list still works for every operator.
        qWarning("frmHandCode_Message: users not read: %s", qPrintable(e.reason()));
    }
}

MessageFilter frmHandCode_Message::filter() const
{
    MessageFilter f;
    // The index is cast straight to the enum, so the order of the entries in Combo1 must match the
    // values of Status. No selection (-1) becomes 0, the first entry.
    f.status = MessageFilter::Status(qMax(0, Combo1->currentIndex()));
    const int user = Combo2->currentIndex();
    // Index 0 means all operators and leaves userCode unset; index 1 takes userCodes_[0].
    if (user > 0) f.userCode = userCodes_.value(user - 1);
    f.handCode = Text1->text();
    f.byTime = Check1->isChecked();
    f.from = DTP1[0]->dateTime().toString(PickerFormat);
    f.to = DTP1[1]->dateTime().toString(PickerFormat);
    return f;
}

void frmHandCode_Message::Query()
{
    try {
        // If LoadMessages throws, setRows is not reached and the grid keeps its former rows.
        setRows(LoadMessages(db::AdoConn(), filter()));
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查询留言不成功，"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}

grid::DataGrid::CellStyle frmHandCode_Message::rowStyle()
{
    // The grid data is fetched on each call, so colours follow a replaced or sorted list. The
    // lambda holds this and must not be used after the window is gone.
    return [this](int row, int) -> std::optional<QColor> {
        const grid::GridData& d = TDBGrid1->data();
        if (row < 0 || row >= d.count()) return std::nullopt;
        const db::Row& r = d.row(row);
        // Tested before BillID: a message that has both a void time and a bill is shown as voided.
        if (!r.text(QStringLiteral("CancelTime")).isEmpty()) return VoidedColour;
        if (!r.text(QStringLiteral("BillID")).isEmpty()) return ConfirmedColour;
        return std::nullopt;
    };
}

void frmHandCode_Message::Toolbar_Click(const QString& key)
{
    if (key == QLatin1String("View")) {
        Query();
    } else if (key == QLatin1String("Add")) {
        openEditor(QString());
    } else if (key == QLatin1String("Edit")) {
        if (TDBGrid1->currentRow() < 0) return;
        const db::Row& row = TDBGrid1->data().row(TDBGrid1->currentRow());
        if (row.text(QStringLiteral("ID")).isEmpty()) return;
        // Judged on the row as it was loaded, which may be older than what the database holds now.
        if (const QString why = LoadedMessageRefusal(row); !why.isEmpty()) {
            box::MsgBox(why, box::vbInformation, windowTitle());
            return;
        }
        openEditor(QString::number(row.toInt(QStringLiteral("ID"))));
    } else if (key == QLatin1String("Cancel")) {
        voidCurrent();
    } else if (key == QLatin1String("Print")) {
        PrintList();
    } else if (key == QLatin1String("Quit")) {
        close();
    }
}

void frmHandCode_Message::openEditor(const QString& passValue)
{
    // Empty asks for a new message, an ID for editing that one. The value has to be set before the
    // window opens.
    PassValue = passValue;
    mainwin::OpenTaskWindow(QStringLiteral("frmHandCode_Message_Add"), windowTitle());
    // PassValue is read back after the editor returns. Following an edit it still holds the ID
    // unless the editor emptied it, so the list is queried; following an add, only if the editor
    // put something there.
    if (!PassValue.isEmpty()) Query();
}

void frmHandCode_Message::voidCurrent()
{
    const int current = TDBGrid1->currentRow();
    if (current < 0) return;
    // A copy, not a reference, so the row stays valid whatever happens to the grid's data during
    // the void.
    const db::Row row = TDBGrid1->data().row(current);
    MessageHooks hooks;
    hooks.userCode = CurUserCode;
    hooks.serverTime = [] { return GetServerTime(); };
    const MessageVoidOutcome r = CancelMessage(db::AdoConn(), row, hooks);
    // The row shows what the void wrote, or what made it refuse.
    if (r == MessageVoidOutcome::Voided || r == MessageVoidOutcome::Refused)
        rereadCurrent(row.toInt(QStringLiteral("ID")));
}

// Reads message `id` again into the loaded rows, keeping their order and the
// current row; the list is not queried again.
void frmHandCode_Message::rereadCurrent(qint64 id)
{
    try {
        const db::RecordSet fresh = LoadMessage(db::AdoConn(), id);
        // A reference into the grid's own data, so everything needed from it is taken before
        // setData replaces that data.
        const grid::GridData& old = TDBGrid1->data();
        const QString sort = old.sortText();
        grid::GridData data(replaced(old.recordSet(), id, fresh));
        // The fresh values may belong elsewhere in the sort order, so the sort is applied again.
        if (!sort.isEmpty()) data.sort(sort);
        int current = 0;
        // The row is looked up by ID after sorting because its index may have changed. If the
        // message no longer exists, the first row becomes current.
        for (int i = 0; i < data.count(); ++i)
            if (data.row(i).toInt(QStringLiteral("ID")) == id) current = i;
        TDBGrid1->setData(std::move(data));
        if (TDBGrid1->rowCount() > 0) TDBGrid1->setCurrentRow(current);
        positionChanged();
    } catch (const db::DbError& e) {
        // The void has already been dealt with by now, so a failed reread is only logged and the
        // old rows stay on display.
        qWarning("frmHandCode_Message: message %lld not read again: %s", id, qPrintable(e.reason()));
    }
}

void RegisterMessageWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Message"), [] {
        // The window lives on the stack: exec() blocks until it is closed, and it is destroyed on
        // return, so each opening starts with fresh filters.
        frmHandCode_Message w(ui::ownerWindow());
        w.setWindowState(w.windowState() | Qt::WindowMaximized);
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmHandCode_Message_Add"), [] {
        frmHandCode_Message_Add w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace handtags
