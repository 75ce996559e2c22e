#pragma once

#include "platform/db/RecordSet.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

class QStandardItemModel;

// What the small windows of the main window share: the CJK font and a grid
// model filled from rows, column by column.
namespace mainwin::panels {

QFont windowFont(double points = 9);

struct GridColumn {
    QString caption;
    QString field;    // "" for a button column
    QString format;   // for datetime fields: the shown form ("MM-dd HH:mm"); "money" for amounts
    QString button;   // the text of a button column's cells
};

// Fills `model` (captions included); each cell keeps a sort key (the
// field's text, an amount's units) under Qt::UserRole, the model's sort role.
void fillGrid(QStandardItemModel* model, const QList<GridColumn>& columns, const db::RecordSet& rows);
// The column of a caption, -1 when none.
int columnOf(const QStandardItemModel* model, const QString& caption);

// Draws a grid's command column as push buttons (the view's clicked signal
// acts on them).
class ButtonDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace mainwin::panels
