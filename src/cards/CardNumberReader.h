#pragma once

#include "platform/money/Money.h"

#include <QString>
#include <optional>

namespace db { class Database; }

// What the card-management windows' card number reader (frmReadCard) looks
// up and checks, apart from its window.
namespace cards {

// The figures the reader shows of a card for the cashier to confirm it.
struct ReaderCard {
    QString cardNo;
    Money remain;  // RemainNum
    Money gift;    // GiftMoney
    Money points;  // JiFen
};

// The card whose number is `cardNo`, or when that is empty the card whose
// chip identifier is `chipNo`; compared as given (a typed blank counts).
std::optional<ReaderCard> FindReaderCard(db::Database& db, const QString& cardNo, const QString& chipNo);

// The setting naming the roles allowed to type a card number.
inline const QString InputCardRolesMain = QStringLiteral("收银");
inline const QString InputCardRolesSub = QStringLiteral("贵宾卡读卡确认时,允许手工录入卡号的角色代码列表");

// A typed card number may not hold quotes, "?" or "%"; true when it does.
bool IsIllegalTypedCardNo(const QString& typed);

} // namespace cards
