/*
 * Turns a list choice and a typed filter into one SELECT statement with bound values, and runs it.
 * A table of fixed parts gives each list its head, time column, card columns and order; the shared
 * condition builder adds range and card, and the pre-authorisations get two more filters before
 * the order is appended. The sums of the points exchanges reuse the same condition, so they cover
 * the rows the list shows. Placeholders are positional, so text and values must be extended in the
 * same order.
 */
#include "cardservice/CardLists.h"

#include "platform/db/Database.h"

#include <QDateTime>

namespace cardservice {

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Tries the first 19 characters as date and time, then the first 10 as a bare date, which means
// midnight, and last takes the workstation's own clock. The cut drops a fraction: "2024-03-05
// 14:07:09.123" is read as 14:07:09. The result is thus a valid moment even for empty text.
QDateTime moment(const QString& serverTime)
{
    QDateTime t = QDateTime::fromString(serverTime.left(19), TimeFormat);
    if (!t.isValid()) t = QDateTime::fromString(serverTime.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!t.isValid()) t = QDateTime::currentDateTime();
    return t;
}

// The zeros are not format letters, so Qt copies them through and only the date comes from t.
QString dayStart(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd 00:00:00")); }
QString dayEnd(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd 23:59:59")); }

bool hasText(const QString& s) { return !s.trimmed().isEmpty(); }

struct ListSql {
    QString head;        // up to the time column of the range
    QString timeColumn;
    QStringList cardColumns;   // the card matches any of them
    QString order;
};

ListSql listSql(CardList list)
{
    const QString modi = QStringLiteral("ModiTime");
    const QString byId = QStringLiteral(" ORDER BY ID");
    const QStringList card{QStringLiteral("CardNo")};
    // These rows name two cards, so a card is found whichever side it was on.
    const QStringList sourceOrTarget{QStringLiteral("SourceCardNo"), QStringLiteral("TagCardNo")};
    switch (list) {
    case CardList::BossChange:
        return {QStringLiteral("SELECT * FROM Card_Boss_ChangeList"), modi, card, byId};
    case CardList::PauseHistory:
        return {QStringLiteral("SELECT * FROM Card_PauseList"), modi, card, byId};
    case CardList::Virement:
        return {QStringLiteral("SELECT * FROM Card_Virement"), modi, sourceOrTarget, byId};
    case CardList::ItemConvert:
        return {QStringLiteral("SELECT * FROM Card_ItemConvertMoney"), modi, card, byId};
    case CardList::JFExchange:
        return {QStringLiteral("SELECT * FROM Card_JFExchangeList"), modi, card, byId};
    case CardList::LostReplace:
        return {QStringLiteral("SELECT * FROM Card_LostReplace"), modi, sourceOrTarget, byId};
    case CardList::PayAuthorized:
        // The status word: a used pre-authorisation reads 结帐 even when it
        // was also voided; an open one reads "".
        return {QStringLiteral("SELECT Card_Read_Ago.*, CASE WHEN BillID > 0 THEN '结帐' "
                               "WHEN CancelTime IS NOT NULL THEN '作废' ELSE '' END AS Status FROM Card_Read_Ago"),
                modi, card, QStringLiteral(" ORDER BY ID DESC")};
    case CardList::PausedCards:
        return {QStringLiteral("SELECT * FROM Cards"), QStringLiteral("PauseTime"),
                {QStringLiteral("Cards.CardNo")}, QStringLiteral(" ORDER BY CardNo")};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new list lacks its case.
    return {};
}

// " WHERE …" up to and including the card condition, with its values.
CardListStatement condition(CardList list, const ListSql& s, const CardListFilter& f)
{
    CardListStatement c;
    c.sql = QStringLiteral(" WHERE ");
    if (list == CardList::PausedCards) c.sql += QStringLiteral("PauseTime IS NOT NULL AND ");
    c.sql += s.timeColumn + QStringLiteral(" >= ? AND ") + s.timeColumn + QStringLiteral(" <= ?");
    // The range values come first because their placeholders do; the card number follows once per
    // card column. For Virement with card 8001 the text ends in "AND (SourceCardNo = ? OR
    // TagCardNo = ?)" and the values are start, end, 8001, 8001.
    c.params << f.range.start << f.range.end;
    if (hasText(f.cardNo)) {
        QStringList any;
        for (const QString& col : s.cardColumns) {
            any << col + QStringLiteral(" = ?");
            c.params << f.cardNo;
        }
        // Without the brackets the OR would bind more loosely than the AND and let rows outside
        // the range through.
        c.sql += QStringLiteral(" AND (") + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    return c;
}

} // namespace

CardListRange DefaultListRange(CardList list, const QString& serverTime)
{
    const QDateTime now = moment(serverTime);
    switch (list) {
    case CardList::PayAuthorized:
        // The 72 hours are taken off first and the result is then widened to whole days:
        // 2024-03-05 14:07:09 gives 2024-03-02 00:00:00 to 2024-03-06 23:59:59.
        return {dayStart(now.addSecs(-72 * 3600)), dayEnd(now.addDays(1))};
    case CardList::PausedCards:
        return {QStringLiteral("2000-01-01 00:00:00"), dayEnd(now.addDays(1))};
    default:
        return {dayStart(now), dayEnd(now)};
    }
}

CardListStatement CardListQuery(CardList list, const CardListFilter& filter)
{
    const ListSql s = listSql(list);
    CardListStatement st = condition(list, s, filter);
    st.sql.prepend(s.head);
    if (list == CardList::PayAuthorized) {
        if (hasText(filter.handCode)) {
            st.sql += QStringLiteral(" AND HandCode = ?");
            st.params << filter.handCode;
        }
        switch (filter.status) {
        case PreAuthStatus::Open:
            // A Null BillID counts as 0, so a row that was never billed is still open.
            st.sql += QStringLiteral(" AND COALESCE(BillID, 0) = 0 AND CancelTime IS NULL");
            break;
        case PreAuthStatus::Settled:
            st.sql += QStringLiteral(" AND BillID > 0");
            break;
        case PreAuthStatus::Voided:
            // Tests CancelTime alone, so a row that is both settled and voided is listed under
            // either status.
            st.sql += QStringLiteral(" AND CancelTime IS NOT NULL");
            break;
        case PreAuthStatus::All:
            break;
        }
    }
    st.sql += s.order;
    return st;
}

db::RecordSet QueryCardList(db::Database& db, CardList list, const CardListFilter& filter)
{
    const CardListStatement st = CardListQuery(list, filter);
    return db.query(st.sql, st.params);
}

JFExchangeSums QueryJFExchangeSums(db::Database& db, const CardListFilter& filter)
{
    // Takes the bare condition without head or order; the hand code and status of the filter play
    // no part here.
    const CardListStatement c = condition(CardList::JFExchange, listSql(CardList::JFExchange), filter);
    const db::RecordSet r =
        db.query(QStringLiteral("SELECT SUM(ExchangeNum) AS ExchangeNum, SUM(UseJiFen) AS UseJiFen, "
                                "SUM(GainMoney) AS GainMoney, SUM(GainGiftMoney) AS GainGiftMoney "
                                "FROM Card_JFExchangeList")
                     + c.sql,
                 c.params);
    JFExchangeSums s;
    // A SUM without GROUP BY returns one row even when nothing matches, so this covers a result
    // with no row at all.
    if (r.isEmpty()) return s;
    const db::Row& row = r.first();
    s.exchangeNum = row.money(QStringLiteral("ExchangeNum"));
    s.useJiFen = row.money(QStringLiteral("UseJiFen"));
    s.gainMoney = row.money(QStringLiteral("GainMoney"));
    s.gainGiftMoney = row.money(QStringLiteral("GainGiftMoney"));
    return s;
}

QVector<QPair<QString, QString>> CardTypeNames(db::Database& db)
{
    QVector<QPair<QString, QString>> names;
    for (const db::Row& r : db.query(QStringLiteral("SELECT CardType, CardName FROM CardTypes")))
        names.append({r.text(QStringLiteral("CardType")), r.text(QStringLiteral("CardName"))});
    return names;
}

} // namespace cardservice
