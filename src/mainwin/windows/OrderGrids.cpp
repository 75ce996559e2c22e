/*
 * Turns database rows into the cells of two read-only tables, the pending lines and the working
 * bill. A caller hands over a record set with setRows, which resets the model; views then ask
 * data(), which maps the column number to its caption and lets cellText pick the field and format.
 * Code that knows only a caption calls cellText directly and gets the same text as the grid. Value
 * lists such as last rooms, work kinds and room names are kept beside the rows and looked up at
 * each read, so the rows themselves stay as they were loaded.
 */
#include "mainwin/windows/OrderGrids.h"

#include <QColor>

namespace mainwin {

namespace {

// "yyyy-mm-dd hh:mm:ss" shown as "mm-dd hh:mm".
QString shortTime(const QString& t)
{
    // Takes the 11 characters from position 5, so "2024-05-06 14:30:00" gives "05-06 14:30". Text
    // under 16 characters, an empty one included, is returned unchanged, since it has no complete
    // minutes to cut to.
    return t.size() >= 16 ? t.mid(5, 11) : t;
}

QString quantity(const db::Row& r, const QString& column)
{
    // A null stays an empty cell, so that it can be told from a stored zero.
    return r.isNull(column) ? QString() : r.money(column).toString();
}

} // namespace

// ---- pending lines -------------------------------------------------------

const QStringList& PendingLinesModel::captions()
{
    // The order here fixes the case numbers in cellText and the column numbers in data(): moving
    // or inserting a caption means renumbering both. Captions must also stay unique, because
    // column() finds the first match only.
    static const QStringList c{QStringLiteral("选择"),     QStringLiteral("开单序号"), QStringLiteral("手牌号"),
                               QStringLiteral("房间号"),   QStringLiteral("技师号"),   QStringLiteral("项目"),
                               QStringLiteral("数量"),     QStringLiteral("状态"),     QStringLiteral("最后房间"),
                               QStringLiteral("上钟时间"), QStringLiteral("下钟时间"), QStringLiteral("首开单时间"),
                               QStringLiteral("PriceID"),  QStringLiteral("SourceID"), QStringLiteral("id")};
    return c;
}

int PendingLinesModel::column(const QString& caption)
{
    return captions().indexOf(caption);
}

void PendingLinesModel::setRows(db::RecordSet rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    // The last rooms are keyed by the IDs of the old rows, so they go with them. setLastRooms
    // therefore has to be called after setRows, or its list is lost.
    lastRooms_.clear();
    endResetModel();
}

void PendingLinesModel::setLastRooms(QHash<qint64, QString> rooms)
{
    lastRooms_ = std::move(rooms);
    // Only the one column is announced as changed, which keeps the view's selection and scrolling,
    // unlike a reset. With no rows the last row would be -1 and the indexes invalid, hence the
    // test.
    if (!rows_.isEmpty())
        Q_EMIT dataChanged(index(0, column(QStringLiteral("最后房间"))),
                           index(rows_.size() - 1, column(QStringLiteral("最后房间"))));
}

QString PendingLinesModel::cellText(int row, const QString& caption) const
{
    if (row < 0 || row >= rows_.size()) return {};
    const db::Row& r = rows_.at(row);
    // An unknown caption gives -1 and ends in the default with an empty text, as does the button
    // column 0, whose wording data() supplies itself.
    switch (column(caption)) {
    // Captions 1 and 13 show the same field here; in the working bill "开单序号" comes from BG
    // instead.
    case 1: case 13: return r.text(QStringLiteral("SourceID"));
    case 2: return r.text(QStringLiteral("HandCode"));
    case 3: return r.text(QStringLiteral("HouseCode"));
    case 4: return r.text(QStringLiteral("EmpCode"));
    case 5: return r.text(QStringLiteral("PriceName"));
    case 6: return quantity(r, QStringLiteral("ItemNum"));
    case 7: {
        // Null and 0 both leave the state blank, 1 and -1 both read "下钟", and another number, say
        // 2, is shown as it is stored.
        if (r.isNull(QStringLiteral("DZOK"))) return {};
        const qint64 dz = r.toInt(QStringLiteral("DZOK"));
        if (dz == 1 || dz == -1) return QStringLiteral("下钟");
        if (dz == 0) return {};
        return r.text(QStringLiteral("DZOK"));
    }
    // A line without an entry in the list gets an empty text.
    case 8: return lastRooms_.value(r.toInt(QStringLiteral("ID")));
    case 9: return shortTime(r.text(QStringLiteral("WorkStartTime")));
    case 10: return shortTime(r.text(QStringLiteral("WorkEndTime")));
    case 11: return shortTime(r.text(QStringLiteral("ModiTime")));
    case 12: return r.text(QStringLiteral("PriceID"));
    case 14: return r.text(QStringLiteral("ID"));
    default: return {};
    }
}

bool PendingLinesModel::isClockedOff(int row) const
{
    // Compares the shown text, so the wording in cellText and this literal have to change
    // together.
    return cellText(row, QStringLiteral("状态")) == u"下钟";
}

int PendingLinesModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows: a valid parent must give 0, or a view would take the cells for
    // tree nodes.
    return parent.isValid() ? 0 : rows_.size();
}

int PendingLinesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : captions().size();
}

QVariant PendingLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? QStringLiteral("选择") : cellText(index.row(), captions().at(index.column()));
    // Column 2 is "手牌号"; the colour depends on the state of the row, not on this cell's own text.
    if (role == Qt::BackgroundRole && index.column() == 2 && isClockedOff(index.row())) return QColor(0, 166, 166);
    return {};
}

QVariant PendingLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // value() gives an empty caption for a section out of range, where at() would assert.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return captions().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---- working bill --------------------------------------------------------

const QStringList& WorkingBillModel::captions()
{
    // As in the pending lines, the position of a caption is its case number in cellText, here 0 to
    // 16.
    static const QStringList c{QStringLiteral("取消选择"), QStringLiteral("金额"),     QStringLiteral("手牌号"),
                               QStringLiteral("房间号"),   QStringLiteral("技师号"),   QStringLiteral("项目"),
                               QStringLiteral("应收数量"), QStringLiteral("实收数量"), QStringLiteral("开始时间"),
                               QStringLiteral("结束时间"), QStringLiteral("上钟类别"), QStringLiteral("Status"),
                               QStringLiteral("OrderId"),  QStringLiteral("开单序号"), QStringLiteral("SourceID"),
                               QStringLiteral("Other_OrdersID"), QStringLiteral("HelpStr")};
    return c;
}

int WorkingBillModel::column(const QString& caption)
{
    return captions().indexOf(caption);
}

void WorkingBillModel::setRows(db::RecordSet rows, Money total)
{
    // The setters for work kinds and room names send no signal, so set them before this call: the
    // reset makes the views read the cells again with the new lists. The total is stored as given
    // and is not added up from the rows.
    beginResetModel();
    rows_ = std::move(rows);
    total_ = total;
    endResetModel();
}

QString WorkingBillModel::footerText() const
{
    return total_.toString();
}

QString WorkingBillModel::cellText(int row, const QString& caption) const
{
    if (row < 0 || row >= rows_.size()) return {};
    const db::Row& r = rows_.at(row);
    switch (column(caption)) {
    case 1: return quantity(r, QStringLiteral("RecvMoney"));
    case 2: return r.text(QStringLiteral("HandCode"));
    case 3: {
        const QString room = r.text(QStringLiteral("HouseCode"));
        // The list is searched by the upper-case code, so its keys have to be upper case: "a12" is
        // looked up as "A12". Without an entry, or with the list empty, the code is shown as
        // stored.
        return roomNames_.value(room.toUpper(), room);
    }
    case 4: return r.text(QStringLiteral("EmpCode"));
    case 5: return r.text(QStringLiteral("PriceName"));
    case 6: return quantity(r, QStringLiteral("Should_ItemNum"));
    case 7: return quantity(r, QStringLiteral("ItemNum"));
    case 8: return shortTime(r.text(QStringLiteral("WorkStartTime")));
    case 9: return shortTime(r.text(QStringLiteral("WorkEndTime")));
    case 10: {
        if (r.isNull(QStringLiteral("WorkSele"))) return {};
        const qint64 kind = r.toInt(QStringLiteral("WorkSele"));
        // Tested with contains first, so that a kind missing from the list shows its number
        // instead of an empty cell.
        return workKinds_.contains(kind) ? workKinds_.value(kind) : r.text(QStringLiteral("WorkSele"));
    }
    case 11: return r.text(QStringLiteral("Status"));
    case 12: return r.text(QStringLiteral("OrderID"));
    case 13: return r.text(QStringLiteral("BG"));
    case 14: return r.text(QStringLiteral("SourceID"));
    case 15: return r.text(QStringLiteral("Other_OrdersID"));
    case 16: return r.text(QStringLiteral("HelpStr"));
    default: return {};
    }
}

int WorkingBillModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_.size();
}

int WorkingBillModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : captions().size();
}

QVariant WorkingBillModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? QStringLiteral("取消选择") : cellText(index.row(), captions().at(index.column()));
    // Column 1 is "金额"; amounts are set to the right so that their digits line up.
    if (role == Qt::TextAlignmentRole && index.column() == 1) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant WorkingBillModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return captions().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace mainwin
