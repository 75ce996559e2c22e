#pragma once

#include "mainwin/CommandHost.h"

#include <QList>
#include <QString>
#include <optional>

namespace db { class Database; }

namespace mainwin {

// One node of the tree of open business (TreeView1). `image` is the index
// into the tree's image list: 1 group head, 2 room, 3 technician, 4 other
// item, 5 hand tags head, 6 hand tag.
struct TreeNode {
    QString key;
    QString text;
    int image = 0;
    int parent = -1;        // index of the parent node in the list; -1 top level
    bool expanded = false;
};
} // namespace mainwin
Q_DECLARE_TYPEINFO(mainwin::TreeNode, Q_RELOCATABLE_TYPE);
namespace mainwin {

// Rooms with open lines (BillID 0 or below, held ones included) and their
// technicians, then the open items without a technician. Room codes that
// differ only in letter case group under the first read. Empty: no open lines.
QList<TreeNode> RoomTreeNodes(db::Database& conn);
// Hand tags issued and not handed back, earliest arrival first.
QList<TreeNode> HandTagTreeNodes(db::Database& conn);

// The pending-lines filter of a clicked node; nullopt when the click does
// nothing (either head, the other items head).
std::optional<SqlFilter> NodeFilter(const QString& key, const QString& text);

} // namespace mainwin
