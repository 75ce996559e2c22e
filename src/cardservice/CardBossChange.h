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
// report/Card_BossChange.html to the receipt target (titled `caption`). A
// missing template, a missing row or a print error shows
// "系统出错，未能完成打印。原因：\n" + the reason (critical icon, `caption`
// as title) and returns false; nothing is rolled back.
bool PrintBossChangeReceipt(db::Database& db, qint64 changeListId, const QString& caption);

} // namespace cardservice
