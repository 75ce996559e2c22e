#pragma once

#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

namespace mainwin {

// The pending-lines grid TDBCenter_Orders: the rows of its query under the
// captions the window's code reads them by. Column 0 is the button column
// "选择".
class PendingLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static const QStringList& captions();
    // Index of a caption; -1 when there is none.
    static int column(const QString& caption);

    void setRows(db::RecordSet rows);
    const db::RecordSet& rows() const { return rows_; }
    // The value list of "最后房间": line ID to the technician's last room.
    void setLastRooms(QHash<qint64, QString> rooms);

    // The text a cell shows (formats and value lists applied).
    QString cellText(int row, const QString& caption) const;
    // The "手牌号" cell of a clocked-off line is drawn teal.
    bool isClockedOff(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    db::RecordSet rows_;
    QHash<qint64, QString> lastRooms_;
};

// The working-bill grid TDBOrders. Column 0 is the button column "取消选择",
// whose footer reads "合计："; the footer of "金额" is the bill's total.
class WorkingBillModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static const QStringList& captions();
    static int column(const QString& caption);

    // Rows sorted as the grid shows them, and their total.
    void setRows(db::RecordSet rows, Money total);
    const db::RecordSet& rows() const { return rows_; }
    Money total() const { return total_; }
    // The footer under "金额": the total as plain number text.
    QString footerText() const;
    // Value lists: work kinds (TimeType to TimeName) and, when room types
    // are shown, rooms to "code(type name)".
    void setWorkKinds(QHash<qint64, QString> kinds) { workKinds_ = std::move(kinds); }
    void setRoomNames(QHash<QString, QString> rooms) { roomNames_ = std::move(rooms); }
    bool showsRoomTypes() const { return !roomNames_.isEmpty(); }

    QString cellText(int row, const QString& caption) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    db::RecordSet rows_;
    Money total_;
    QHash<qint64, QString> workKinds_;
    QHash<QString, QString> roomNames_;
};

} // namespace mainwin
