/*
 * Reads the hotel's rooms and guest accounts for display and for picking. The picker's search
 * judges the typed texts first, then whether the number can be an account at all, and queries only
 * after that. Each failing step returns with the refusal filled and acId still 0, so a caller can
 * test either field.
 */
#include "accounts/HotelGuests.h"

#include "platform/db/Database.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

QString HMSGuestText(db::Database& db, qint64 acId)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT HouseCode, GuestName, Balance, CreditMoney FROM HM_Accounts WHERE AcType = 1 AND AcID = ? "
                       "LIMIT 1"),
        {acId});
    if (rs.isEmpty()) return {};
    const db::Row& r = rs.first();
    // A null amount becomes an empty text rather than 0, so an unknown balance is not shown as a
    // settled one: with credit 500 the line ends in "/500".
    const auto money = [&r](const QString& column) {
        return r.isNull(column) ? QString() : r.money(column).toString();
    };
    QString name = r.text(QStringLiteral("GuestName"));
    if (name.isEmpty()) name = QStringLiteral("无名称");
    return r.text(QStringLiteral("HouseCode")) + u' ' + name + QStringLiteral(" --> 结余/信用额：")
           + money(QStringLiteral("Balance")) + u'/' + money(QStringLiteral("CreditMoney"));
}

namespace accounts {

QStringList HotelRooms(db::Database& db)
{
    QStringList rooms;
    for (const db::Row& r : db.query(QStringLiteral("SELECT HouseCode FROM HM_Houses ORDER BY HouseCode")))
        rooms << r.text(QStringLiteral("HouseCode"));
    return rooms;
}

namespace {

// A number as the cashier may type it: sign, digits with a decimal point,
// an exponent, blanks around it.
bool isNumber(const QString& text, double* value)
{
    // The whole text must match, so "12a" is refused while " 12 ", "12." and "1e3" (account 1000)
    // pass. Infinity or NaN typed as words does not.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (!number.match(text).hasMatch()) return false;
    *value = text.trimmed().toDouble();
    return true;
}

} // namespace

InHouseGuest FindInHouseGuest(db::Database& db, const QString& accountText, const QString& roomText)
{
    InHouseGuest out;
    double number = 0;
    // The first failing test gives the only message, the account number before the room. Blanks
    // alone count as empty.
    if (accountText.trimmed().isEmpty()) {
        out.refusal = QStringLiteral("请输入客单号");
    } else if (!isNumber(accountText, &number)) {
        out.refusal = QStringLiteral("客单号必须为数字格式");
    } else if (roomText.trimmed().isEmpty()) {
        out.refusal = QStringLiteral("房号不能为空");
    } else if (roomText.contains(u'"') || roomText.contains(u'\'')) {
        out.refusal = QStringLiteral("房号不能包括有引号");
    }
    if (!out.refusal.isEmpty()) return out;

    const QString notFound = QStringLiteral("未找到相关的在住客人资料");
    // Account numbers are whole numbers: a fraction (1.5) or a number beyond
    // them names no account.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > std::numeric_limits<qint32>::max()) {
        out.refusal = notFound;
        return out;
    }
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT AcID, Status FROM HM_Accounts WHERE AcType = 1 AND AcID = ? AND HouseCode = ? LIMIT 1"),
        {qint64(number), roomText});
    if (rs.isEmpty()) {
        out.refusal = notFound;
        return out;
    }
    const db::Row& r = rs.first();
    // The same status rule as in HMSCheckAccount; if the two differed, the picker could offer a
    // guest whose charge is then refused.
    if (!r.isNull(QStringLiteral("Status")) && r.text(QStringLiteral("Status")) != QStringLiteral("N")) {
        out.refusal = QStringLiteral("该客单目前状态不允许操作!");
        return out;
    }
    out.acId = r.toInt(QStringLiteral("AcID"));
    return out;
}

} // namespace accounts
