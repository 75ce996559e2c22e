#pragma once

#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <optional>

namespace db { class Database; }

// Changing by hand the amounts of working lines whose item allows it
// (Prices.ChPriceEnable) at checkout.
namespace checkout {

// The setting "结帐时更改项目收款金额的操作模式": 0 the change is not offered,
// 1 the amount due and the amount received change, anything else (2) the
// amount received only.
inline const QString ChangeAmountSettingItem = QStringLiteral("收银");
inline const QString ChangeAmountSettingKey = QStringLiteral("结帐时更改项目收款金额的操作模式");
QString ChangeAmountSetting(db::Database& conn);

enum class ChangeAmountMode { DueAndReceived = 1, ReceivedOnly = 2 };
ChangeAmountMode ChangeAmountModeOf(const QString& setting);

// The bill's lines with a quantity whose item allows a changed amount, with
// the item's name (PriceName), by hand tag, room, technician and item.
db::RecordSet ChangeableLines(db::Database& conn, const QList<qint64>& orderIds);

// A typed cell of "更改金额": nullopt for an empty cell (no change); for other
// text *ok is false unless the whole text is a number. A number beyond
// Money's range throws AmountOutOfRange.
std::optional<Money> ReadChangedAmount(const QString& text, bool* ok);

struct AmountChange {
    qint64 orderId = 0;
    std::optional<Money> amount; // nullopt: left as it is
};

enum class ChangeOutcome { Written, Negative, NothingChanged };

// "确认更改": refuses any negative amount ("更改后的金额不允许为负数！") and
// a list without a change ("没有更改操作！"), titled `caption`; otherwise
// writes every change in list order in one transaction, all or nothing. A
// line that is no longer in the working bill, or a database error, undoes
// them all and throws db::DbError.
ChangeOutcome WriteChangedAmounts(db::Database& conn, ChangeAmountMode mode, const QList<AmountChange>& changes,
                                  const QString& caption);

} // namespace checkout
