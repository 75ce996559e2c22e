#pragma once

class QTreeView;

// Empties a tree in one go before it is refilled: drawing is switched off
// while the top-level items go (each with its whole subtree), so the tree
// repaints once at the end. Works on a QTreeWidget and on a tree over any
// model whose rows can be removed.
void ClearTreeView(QTreeView* tree);
