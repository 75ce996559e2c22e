#pragma once

#include "checkout/TipSplits.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <functional>

namespace checkout {

// The split grid of the tip windows (TDBGrid2): a tip's split lines with the
// method's name shown for its code. Only the two amount cells take typed
// text; a card-paid line (SourceID 1) is drawn light red and takes nothing.
class TipSplitModel : public QAbstractTableModel {
public:
    enum Field { Id, PayMent, Currency, Emp, Home, Source };
    // Converts and writes a typed amount; nullopt refuses it.
    using Editor = std::function<std::optional<SplitAmounts>(const TipSplitLine&, SplitColumn, const QString&)>;

    TipSplitModel(QList<Field> fields, QObject* parent);

    void setNames(QMap<QString, QString> names) { names_ = std::move(names); }
    void setEditor(Editor editor) { editor_ = std::move(editor); }
    // Called after every accepted edit.
    void setEdited(std::function<void()> edited) { edited_ = std::move(edited); }
    void setLines(QList<TipSplitLine> lines);
    const QList<TipSplitLine>& lines() const { return lines_; }
    // The sum of "本位币金额" over the lines shown.
    Money homeTotal() const;
    int columnOf(Field f) const { return int(fields_.indexOf(f)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    QList<Field> fields_;
    QList<TipSplitLine> lines_;
    QMap<QString, QString> names_;
    Editor editor_;
    std::function<void()> edited_;
};

// A grid whose pending cell edit can be written (when its window closes).
class EditGrid : public QTableView {
public:
    using QTableView::QTableView;
    // Shows a tip split: its ID hidden, a typed key starting an edit, one
    // line at a time, the last column taking the rest of the width.
    void showSplit(TipSplitModel* split);
    void commitPending();
};

} // namespace checkout
