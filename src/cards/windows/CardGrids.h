#pragma once

// The read-only grids of the card look-up windows: a model over fetched rows
// whose columns are declared by caption and field, and a grid widget with an
// optional caption above and a footer line below that keeps each footer text
// under its column.
#include "platform/db/RecordSet.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

namespace cards {

struct GridColumn {
    enum Kind {
        Text,   // the stored text
        Number, // an amount or count in its plain form ("12.5", "0")
        Check,  // a flag shown as a check box
        Time,   // a date-time as "yy-mm-dd HH:mm"
        Date,   // a date (a time of midnight left out)
        Mapped, // the stored text through the column's value list; unmatched values as stored
        Button, // a button column; no field
    };
    QString caption;
    QString field;
    Kind kind = Text;
};

class CardRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CardRowsModel(QVector<GridColumn> columns, QObject* parent = nullptr);

    const QVector<GridColumn>& gridColumns() const { return columns_; }
    int column(const QString& caption) const;

    void setRows(db::RecordSet rows);
    const db::RecordSet& rows() const { return rows_; }
    // The value list of a Mapped column (stored text → shown text).
    void setValueList(const QString& caption, QHash<QString, QString> list);

    // The text a cell shows ("0"/"1" for a check box).
    QString cellText(int row, const QString& caption) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<GridColumn> columns_;
    db::RecordSet rows_;
    QHash<int, QHash<QString, QString>> valueLists_;
};

// Draws the cells of a Button column as push buttons.
class ButtonColumnDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class FooterBar;

// A captioned grid over a CardRowsModel, with a footer line.
class CardGrid : public QWidget {
    Q_OBJECT
public:
    CardGrid(const QString& caption, QVector<GridColumn> columns, bool withFooter, QWidget* parent = nullptr);

    CardRowsModel* model() const { return model_; }
    QTableView* view() const { return view_; }
    QLabel* captionLabel() const { return caption_; }
    void setCaption(const QString& text) { caption_->setText(text); }
    QString caption() const { return caption_->text(); }

    void setFooter(const QString& caption, const QString& text);
    QString footerText(const QString& caption) const;
    void hideColumn(const QString& caption);

    // Fits the columns to their captions and texts.
    void fitColumns();

    // The row under the current cell; -1 when none.
    int currentRow() const;

Q_SIGNALS:
    // The button of a Button column pressed on `row`.
    void buttonClicked(int row);
    void rowDoubleClicked(int row);
    // Any click in the grid.
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* caption_;
    QTableView* view_;
    CardRowsModel* model_;
    FooterBar* footer_ = nullptr;
    QHash<int, QString> footers_;
    friend class FooterBar;
};

} // namespace cards
