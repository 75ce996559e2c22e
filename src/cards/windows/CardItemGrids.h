#pragma once

// The item list of a card and the use history of one of its items, shared
// by the card details window and the card items window.
#include "cards/windows/CardGrids.h"

namespace db { class Database; }

namespace cards {

// The item list's columns; `withLimits` adds 有效期 and 使用周期 (items window).
QVector<GridColumn> ItemColumns(bool withLimits);
// The use history's five columns.
QVector<GridColumn> ItemUseColumns();

// Names the items of the 项目名称 column (price items, beauty categories).
void InitItemColumns(db::Database& db, CardGrid& items);
// The value list of the 使用周期 column, from the limits of the rows shown.
void BuildTimesLimitList(CardGrid& items);

// Fills and shows `useList` with the history of the item on the current row
// of `items`, held on `cardNo`; does nothing without a current row.
void ShowItemUseList(db::Database& db, CardGrid& items, CardGrid& useList, const QString& cardNo);

} // namespace cards
