/*
 * Shows the stored announcements in a grid, sends one when its button cell is clicked, and saves
 * edits cell by cell. LoadList is the one place that fills the grid: the constructor, the edit
 * tick box and each save or deletion end in it, so the grid shows what the database holds. The ID
 * column decides what a row is: with an ID it is a stored announcement, without one it is the
 * blank line for a new entry. While loading_ is set, changes to the model come from the filling
 * and are not saved.
 */
#include "mainwin/windows/frmControl_Play.h"

#include "core/Failures.h"
#include "mainwin/VoiceBroadcast.h"
#include "mainwin/windows/PanelGrid.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using mainwin::panels::GridColumn;

const QList<GridColumn>& columns()
{
    // The order must match the enum ColName to ColMainItem, by which the code addresses the cells.
    static const QList<GridColumn> c{
        {QStringLiteral("名称"), QStringLiteral("Sub_Item"), {}, {}},
        {QStringLiteral("播放语音列表"), QStringLiteral("Item_Value"), {}, {}},
        {QStringLiteral("播放"), {}, {}, QStringLiteral("播放")},
        {QStringLiteral("ID"), QStringLiteral("ID"), {}, {}},
        {QStringLiteral("Main_Item"), QStringLiteral("Main_Item"), {}, {}},
    };
    return c;
}

} // namespace

frmControl_Play::frmControl_Play(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("房区控制器播音发送"));
    setFont(mainwin::panels::windowFont());
    resize(720, 380);

    model = new QStandardItemModel(this);
    TDBGrid1 = new QTableView(this);
    TDBGrid1->setModel(model);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->verticalHeader()->setDefaultSectionSize(22);
    // Lets eventFilter see the Delete key before the table handles it.
    TDBGrid1->installEventFilter(this);
    TDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBGrid1->setItemDelegateForColumn(ColPlay, new mainwin::panels::ButtonDelegate(TDBGrid1));
    Check1 = new QCheckBox(QStringLiteral("允许修改"), this);
    Label1 = new QLabel(QStringLiteral("提示：播放的语音列表以 / 分隔"), this);
    Label1->setStyleSheet(QStringLiteral("color: #0000c0;"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Check1);
    bottom->addStretch();
    bottom->addWidget(Label1);
    auto* v = new QVBoxLayout(this);
    v->addWidget(TDBGrid1, 1);
    v->addLayout(bottom);

    connect(Check1, &QCheckBox::clicked, this, &frmControl_Play::Check1_Click);
    connect(model, &QStandardItemModel::itemChanged, this, &frmControl_Play::itemChanged);
    connect(TDBGrid1, &QTableView::clicked, this, [this](const QModelIndex& i) {
        // The button is only painted, so a click arrives as a click on the cell; those in other
        // columns just select.
        if (i.column() == ColPlay) playRow(i.row());
    });
    LoadList();
}

void frmControl_Play::LoadList()
{
    db::RecordSet rows;
    try {
        rows = mainwin::VoiceAnnouncements(db::AdoConn());
    } catch (const db::DbError& e) {
        // Loading goes on with no rows after the message, so a failed read leaves an empty grid
        // and not the old list.
        box::MsgBox(box::withReason(QStringLiteral("读取播音项目时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    // setEditable below reports itemChanged just as typing does; without this flag each load would
    // write every row back to the database.
    loading_ = true;
    mainwin::panels::fillGrid(model, columns(), rows);
    if (Check1->isChecked()) addNewRowLine();
    // fillGrid makes all cells read-only. Name and play list are opened again only while the box
    // is ticked; ID, Main_Item and the button stay closed.
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c : {ColName, ColPlayList}) model->item(r, c)->setEditable(Check1->isChecked());
    // Filling removes and recreates the columns, so their widths have to be set after each load.
    TDBGrid1->setColumnWidth(ColName, 150);
    TDBGrid1->setColumnWidth(ColPlayList, 260);
    TDBGrid1->setColumnWidth(ColPlay, 60);
    TDBGrid1->setColumnWidth(ColId, 40);
    TDBGrid1->setColumnWidth(ColMainItem, 160);
    loading_ = false;
}

// Appends the blank line whose empty ID marks it as new. It belongs after fillGrid, which would
// clear it, and is called while loading_ is set.
void frmControl_Play::addNewRowLine()
{
    QList<QStandardItem*> items;
    for (int c = 0; c < model->columnCount(); ++c) {
        auto* item = new QStandardItem(c == ColPlay ? QStringLiteral("播放") : QString());
        item->setEditable(c == ColName || c == ColPlayList);
        items << item;
    }
    model->appendRow(items);
}

// Sets how the grid starts an edit, then reloads, because the blank line and the cells' editable
// flags are made in LoadList. It hangs on clicked, so a setChecked from code does not run it.
void frmControl_Play::Check1_Click()
{
    TDBGrid1->setEditTriggers(Check1->isChecked() ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                                        | QAbstractItemView::AnyKeyPressed
                                                  : QAbstractItemView::NoEditTriggers);
    LoadList();
}

// Saves the row of the changed cell at once, name and play list together, as an insert when the ID
// is empty and as an update otherwise. A failed save is reported and the reload brings back the
// stored values. That reload is queued because LoadList clears the model and with it the item
// whose change is still being reported.
void frmControl_Play::itemChanged(QStandardItem* item)
{
    if (loading_ || !Check1->isChecked()) return;
    const int row = item->row();
    const QString name = model->item(row, ColName)->text();
    const QString list = model->item(row, ColPlayList)->text();
    const QString id = model->item(row, ColId)->text();
    try {
        if (id.isEmpty()) {
            // Leaves without a reload, so a play list typed first stays in the line; entering the
            // name then saves both.
            if (name.isEmpty()) return; // the new row needs its name first
            mainwin::AddVoiceAnnouncement(db::AdoConn(), name, list);
        } else {
            mainwin::UpdateVoiceAnnouncement(db::AdoConn(), id.toLongLong(), name, list);
        }
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("保存播音项目时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    // Shows the new row's ID and Main_Item, and a fresh new-row line.
    QMetaObject::invokeMethod(this, &frmControl_Play::LoadList, Qt::QueuedConnection);
}

void frmControl_Play::deleteCurrent()
{
    if (!Check1->isChecked()) return;
    const int row = TDBGrid1->currentIndex().row();
    // Without a current cell the row is -1, which model->item could not serve.
    if (row < 0) return;
    const QString id = model->item(row, ColId)->text();
    // The blank line is not stored yet, so there is nothing to delete.
    if (id.isEmpty()) return;
    try {
        mainwin::DeleteVoiceAnnouncement(db::AdoConn(), id.toLongLong());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("删除播音项目时出错！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
    LoadList();
}

bool frmControl_Play::eventFilter(QObject* o, QEvent* e)
{
    // While a cell is being edited its editor has the keys, not the grid.
    if (o == TDBGrid1 && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        deleteCurrent();
        // The key is used up even when nothing was deleted, so the table never acts on it.
        return true;
    }
    return QDialog::eventFilter(o, e);
}

void frmControl_Play::playRow(int row)
{
    const QString id = model->item(row, ColId)->text();
    try {
        // A row without an ID, such as the blank line, passes a null value instead of an empty
        // string. The play list is taken from the cell as shown.
        mainwin::SendBroadcast(db::AdoConn(), id.isEmpty() ? QVariant() : QVariant(id),
                               model->item(row, ColPlayList)->text(), windowTitle());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("播放发送失败！"), CashierReason(e)), box::vbCritical, windowTitle());
    }
}
