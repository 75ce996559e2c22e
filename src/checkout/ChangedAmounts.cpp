/*
 * Handles amounts typed over those of a bill's lines, from the setting that governs them to the
 * stored result. ChangeableLines supplies the lines, ReadChangedAmount turns each typed text into
 * an optional amount, and WriteChangedAmounts stores the batch in one transaction. An amount
 * without a value means "leave this line alone" throughout.
 */
#include "checkout/ChangedAmounts.h"

#include "checkout/BillLines.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QRegularExpression>

namespace checkout {

QString ChangeAmountSetting(db::Database& conn)
{
    return GetSystemSetup(conn, ChangeAmountSettingItem, ChangeAmountSettingKey, QStringLiteral("0"),
                          QStringLiteral("0:不允许更改,1:更改应收实收金额,2:更改实收金额"));
}

// Anything but "1" gives ReceivedOnly, even "0", so whether changes are allowed at all is not
// decided here.
ChangeAmountMode ChangeAmountModeOf(const QString& setting)
{
    return setting.trimmed() == u"1" ? ChangeAmountMode::DueAndReceived : ChangeAmountMode::ReceivedOnly;
}

db::RecordSet ChangeableLines(db::Database& conn, const QList<qint64>& orderIds)
{
    QVariantList params;
    const QString lines = OrderIdCondition(orderIds, params);
    return conn.query(
        QStringLiteral("SELECT OrderTemp.*, (SELECT PriceName FROM Prices WHERE Prices.PriceID = OrderTemp.PriceId)"
                       " AS PriceName FROM OrderTemp WHERE ") + lines
            + QStringLiteral(" AND ItemNum > 0 AND PriceId IN (SELECT PriceID FROM Prices WHERE"
                             " COALESCE(ChPriceEnable, 0) <> 0) ORDER BY HandCode, HouseCode, EmpCode, PriceId, OrderID"),
        params);
}

// No value with ok true means the text was blank; no value with ok false means it was not a
// number.
std::optional<Money> ReadChangedAmount(const QString& text, bool* ok)
{
    *ok = true;
    if (text.trimmed().isEmpty()) return std::nullopt;
    // Accepts "12.", ".5" and "-3", but not "1,000" or "1e3". A minus sign passes here and is
    // refused in WriteChangedAmounts.
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)\s*$)"));
    bool parsed = false;
    const Money m = Money::typed(text, &parsed);
    *ok = parsed && number.match(text).hasMatch();
    if (!*ok) return std::nullopt;
    return m;
}

ChangeOutcome WriteChangedAmounts(db::Database& conn, ChangeAmountMode mode, const QList<AmountChange>& changes,
                                  const QString& caption)
{
    // The whole batch is checked before anything is written, so a negative third amount leaves the
    // first two unwritten as well. Zero counts as a change.
    bool any = false;
    for (const AmountChange& c : changes) {
        if (!c.amount) continue;
        if (c.amount->isNegative()) {
            box::MsgBox(QStringLiteral("更改后的金额不允许为负数！"), box::vbInformation, caption);
            return ChangeOutcome::Negative;
        }
        any = true;
    }
    if (!any) {
        box::MsgBox(QStringLiteral("没有更改操作！"), box::vbInformation, caption);
        return ChangeOutcome::NothingChanged;
    }
    const QString sql = mode == ChangeAmountMode::DueAndReceived
                            ? QStringLiteral("UPDATE OrderTemp SET RecvMoney = ?, ShouldMoney = ? WHERE OrderID = ?")
                            : QStringLiteral("UPDATE OrderTemp SET RecvMoney = ? WHERE OrderID = ?");
    db::Transaction tx(conn);
    for (const AmountChange& c : changes) {
        if (!c.amount) continue;
        QVariantList params{c.amount->toDb()};
        if (mode == ChangeAmountMode::DueAndReceived) params << c.amount->toDb();
        params << c.orderId;
        // A line that no longer exists updates 0 rows; the throw then leaves before the commit.
        if (conn.exec(sql, params) != 1)
            throw db::DbError(QStringLiteral("结帐明细（OrderID=%1）已不存在").arg(c.orderId), sql);
    }
    tx.commit();
    return ChangeOutcome::Written;
}

} // namespace checkout
