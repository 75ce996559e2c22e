/*
 * Builds grid models from a list of column descriptions and a record set, and paints command cells
 * as buttons. fillGrid gives each cell a shown text and a separate sort key, and columnOf finds a
 * column again by the caption fillGrid set.
 */
#include "mainwin/windows/PanelGrid.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>

namespace mainwin::panels {

QFont windowFont(double points)
{
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(points);
    return f;
}

void fillGrid(QStandardItemModel* model, const QList<GridColumn>& columns, const db::RecordSet& rows)
{
    // clear() drops the columns and header texts as well as the rows, so these are set up again
    // before filling.
    model->clear();
    QStringList captions;
    for (const GridColumn& c : columns) captions << c.caption;
    model->setColumnCount(columns.size());
    model->setSortRole(Qt::UserRole);
    model->setHorizontalHeaderLabels(captions);
    for (const db::Row& r : rows) {
        QList<QStandardItem*> items;
        for (const GridColumn& c : columns) {
            QString text;
            QVariant sortKey;
            if (c.field.isEmpty()) {
                text = c.button;
            } else if (c.format == u"money") {
                text = r.isNull(c.field) ? QString() : r.money(c.field).toFixed(2);
                // Sorts by number: as text, "100.00" would come before "20.00".
                sortKey = r.money(c.field).units();
            } else if (!c.format.isEmpty() && !r.isNull(c.field)) {
                // Text that does not parse in this form gives an invalid date and so an empty
                // cell; the sort key below still holds the stored text.
                text = QDateTime::fromString(r.text(c.field), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toString(c.format);
            } else {
                text = r.text(c.field);
            }
            // A date's stored text runs from year to second, so it sorts by time even where the
            // cell shows only "MM-dd HH:mm".
            if (!sortKey.isValid()) sortKey = c.field.isEmpty() ? text : r.text(c.field);
            auto* item = new QStandardItem(text);
            item->setData(sortKey, Qt::UserRole);
            item->setEditable(false);
            if (c.field.isEmpty()) item->setTextAlignment(Qt::AlignCenter);
            items << item;
        }
        model->appendRow(items);
    }
}

int columnOf(const QStandardItemModel* model, const QString& caption)
{
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == caption) return c;
    return -1;
}

void ButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionButton b;
    // One pixel is left free on each side, so neighbouring buttons do not touch.
    b.rect = option.rect.adjusted(1, 1, -1, -1);
    b.text = index.data().toString();
    b.state = QStyle::State_Enabled | QStyle::State_Raised;
    b.fontMetrics = option.fontMetrics;
    // An option may come without a widget; the application's style then draws the button.
    const QWidget* w = option.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &b, painter, w);
}

} // namespace mainwin::panels
