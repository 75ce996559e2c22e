#pragma once

// Master and secondary cards: a secondary card's Cards.BossCardNo names its
// master card; a master carries no mark of its own. Binding and release
// write one Card_Boss_ChangeList row per card (0 = bound, 1 = released) and
// one ledger row per card without amounts ("主附卡"), all in one
// transaction, and offer the receipt of the master's history row.
#include "platform/printing/Printing.h"

#include <QString>
#include <QStringList>

namespace db { class Database; }

namespace cardservice {

inline const QString BossChangeReceiptFile = QStringLiteral("Card_BossChange.html");

// Where binding receipts go unless a caller names a target: the preview
// window. Tests may set a PDF target; returns the previous one.
report::PrintTarget SetBossChangeReceiptTarget(const report::PrintTarget& target);

// Prints the history row `changeListId` of Card_Boss_ChangeList with
// report/Card_BossChange.html to the receipt target (titled `caption`).
// Returns false after telling the cashier (titled `caption`): a missing
// template "没有找到报表文件 …,不可以打印报表" and a missing row
// "系统出错，未能找到有效的记录，不可以打印报表" (information), an error while
// printing "系统出错，未能完成打印。原因：\n" + the reason (critical).
// Nothing is rolled back.
bool PrintBossChangeReceipt(db::Database& db, qint64 changeListId, const QString& caption);

} // namespace cardservice
