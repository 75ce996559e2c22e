/*
 * Empties a tree through the widget's own clear or, for other views, by removing the model's
 * top-level rows.
 */
#include "app/windows/TreeViews.h"

#include <QAbstractItemModel>
#include <QTreeWidget>

void ClearTreeView(QTreeView* tree)
{
    if (!tree) return;
    tree->setUpdatesEnabled(false);
    if (auto* widget = qobject_cast<QTreeWidget*>(tree)) {
        widget->clear();
    } else if (QAbstractItemModel* model = tree->model()) {
        if (const int rows = model->rowCount()) model->removeRows(0, rows);
    }
    tree->setUpdatesEnabled(true);
}
