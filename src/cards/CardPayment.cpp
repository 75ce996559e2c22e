/*
 * Reads a card type's low-balance threshold and picks the warning text that goes with it.
 */
#include "cards/CardPayment.h"

#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

namespace cards {

std::optional<Money> TipLeastMoney(db::Database& db, const QString& cardType)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT TipLeastMoney FROM CardTypes WHERE CardType = ? AND COALESCE(TipLeastMoney, 0) > 0"),
        {cardType});
    if (rs.isEmpty()) return std::nullopt;
    return rs.first().money(QStringLiteral("TipLeastMoney"));
}

QString TopUpWarning(Money recvMoney, Money spendable, Money tipLeastMoney)
{
    // Tested first, so a shortfall hides the threshold text: a bill of 100 against 80 gives this
    // message even when the threshold is 200.
    if (recvMoney > spendable) return QStringLiteral("请注意，该卡的卡金额不足以支付本次消费金额！");
    if (spendable < tipLeastMoney)
        return QStringLiteral("请注意，该卡的卡金额已不足 ") + tipLeastMoney.toString() + QStringLiteral("，请提示充值！");
    return {};
}

} // namespace cards
