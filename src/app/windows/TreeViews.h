#pragma once

class QTreeWidget;

// Empties a tree in one go before it is refilled: drawing is switched off
// while the items go, so the tree repaints once at the end.
void ClearTreeView(QTreeWidget* tree);
