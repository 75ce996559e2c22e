#include "app/windows/TreeViews.h"

#include <QTreeWidget>

void ClearTreeView(QTreeWidget* tree)
{
    if (!tree) return;
    tree->setUpdatesEnabled(false);
    tree->clear();
    tree->setUpdatesEnabled(true);
}
