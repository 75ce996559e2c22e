/*
 * Reads one card's master row, items and movements and turns the summary into display text,
 * without writing to the database. ReadCardSummary gathers the card, its type name and its open
 * arrears into a CardSummary, which CardDetailsText then formats without touching the database
 * again. The item functions share a text key of kind, blank and code, so that rows and names can
 * be matched. Each movement list has a sum function beside it, whose results are matched to
 * columns by position.
 */
#include "cards/CardDetails.h"

#include "core/ServerTime.h"
#include "platform/db/Database.h"

#include <QDate>

namespace cards {

namespace {

const QString CrLf = QStringLiteral("\r\n");

bool hasText(const db::Row& r, const QString& column)
{
    return !r.text(column).isEmpty();
}

// The date part of a stored date or date-time text; invalid when it is none.
QDate dateOf(const QString& value)
{
    // Cutting at 10 characters drops a time part: "2026-03-05 14:20:00" is read as "2026-03-05". A
    // text in another form gives an invalid date, and the callers then show the stored text.
    return QDate::fromString(value.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

// Reads the first `count` columns of the first row by position, so `count` must match the columns
// the statement selects. Without a row the result still has `count` entries, each zero.
QVector<Money> sums(db::Database& db, const QString& sql, const QVariantList& params, int count)
{
    QVector<Money> out(count);
    const db::RecordSet rs = db.query(sql, params);
    if (rs.isEmpty()) return out;
    for (int i = 0; i < count; ++i) out[i] = Money::fromDb(rs.first().value(i));
    return out;
}

// The joins of the query window's list: a movement counts only for a card
// whose type is on file.
const QString QueryJoin = QStringLiteral(
    " FROM Cards INNER JOIN CardTypes ON Cards.CardType = CardTypes.CardType"
    " INNER JOIN Card_UseList ON Cards.CardNo = Card_UseList.CardNo WHERE Cards.CardNo = ?");

} // namespace

QString CardStateText(const db::Row& card)
{
    if (hasText(card, QStringLiteral("LostDate"))) return QStringLiteral("挂失");
    if (!hasText(card, QStringLiteral("ReplDay"))) return QStringLiteral("未发行");
    return QStringLiteral("已发行");
}

std::optional<Money> CardArrears(db::Database& db, const QString& cardNo)
{
    // SUM over no rows is NULL, which is how "no open debt" is told from debts that cancel out:
    // rows of 50 and -50 give a sum of 0 that is returned as a value.
    bool isNull = true;
    const Money sum = Money::fromDb(
        db.scalar(QStringLiteral("SELECT SUM(QianKuanMoney) FROM Card_AC_QianKuan WHERE CardNo = ? AND RecvTime IS NULL"),
                  {cardNo}),
        &isNull);
    if (isNull) return std::nullopt;
    return sum;
}

QString ChineseDate(const QString& value)
{
    // An empty value gives an empty text, while one that cannot be read as a date is returned as
    // stored, so the user still sees it.
    if (value.trimmed().isEmpty()) return {};
    const QDate d = dateOf(value);
    return d.isValid() ? d.toString(QStringLiteral("yyyy年MM月dd日")) : value;
}

// Looks the card up first and stops when there is none. The type name and the arrears come from
// separate queries, so a card whose type is not on file is still returned, with typeName left
// unset.
std::optional<CardSummary> ReadCardSummary(db::Database& db, const QString& cardNo)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM Cards WHERE CardNo = ?"), {cardNo});
    if (rs.isEmpty()) return std::nullopt;
    const db::Row& c = rs.first();
    CardSummary s;
    s.cardNo = cardNo;
    const db::RecordSet type = db.query(QStringLiteral("SELECT CardName FROM CardTypes WHERE CardType = ?"),
                                        {c.value(QStringLiteral("CardType"))});
    if (!type.isEmpty()) s.typeName = type.first().text(QStringLiteral("CardName"));
    s.state = CardStateText(c);
    s.issued = hasText(c, QStringLiteral("ReplDay"));
    s.remain = c.money(QStringLiteral("RemainNum"));
    s.gift = c.money(QStringLiteral("GiftMoney"));
    s.points = c.money(QStringLiteral("JiFen"));
    s.startDay = c.text(QStringLiteral("StartDay"));
    s.endDay = c.text(QStringLiteral("EndDay"));
    s.replDay = c.text(QStringLiteral("ReplDay"));
    s.clientName = c.text(QStringLiteral("ClientName"));
    s.tele = c.text(QStringLiteral("Tele"));
    // Only the fact that a password is set goes into the summary, not its text.
    s.hasPassword = hasText(c, QStringLiteral("PassWord"));
    s.arrears = CardArrears(db, cardNo);
    return s;
}

QString CardDetailsText(const CardSummary& c)
{
    QString t;
    // The optional is tested before it is read: none, 0 and a negative sum all leave the warning
    // out.
    if (c.arrears && *c.arrears > Money())
        t += CrLf + QStringLiteral("  请注意该卡还有欠款 ") + c.arrears->toString() + QStringLiteral(" 元未缴清!") + CrLf + CrLf;
    t += CrLf + QStringLiteral("  卡号：") + c.cardNo;
    t += c.typeName ? QStringLiteral("   卡类型：") + *c.typeName : QStringLiteral("   卡类型：(空)");
    t += CrLf + CrLf;
    t += QStringLiteral("  状态：") + c.state;
    t += CrLf + CrLf + QStringLiteral("  储值余额：") + c.remain.toString() + QStringLiteral("  赠送金额：")
         + c.gift.toString() + QStringLiteral("       积分：") + c.points.toString();
    t += CrLf + CrLf + QStringLiteral("  有效期：") + ChineseDate(c.startDay) + QStringLiteral(" 至 ")
         + ChineseDate(c.endDay);
    // The text of a card without an issue date ends with the validity line.
    if (c.issued) {
        t += CrLf + CrLf;
        // Holder and telephone share one line with the issue date. With both empty the line starts
        // at the issue date, and with only a telephone the name label stays, followed by nothing.
        if (!c.clientName.isEmpty() || !c.tele.isEmpty()) {
            t += QStringLiteral("  客户名称：") + c.clientName;
            if (!c.tele.isEmpty()) t += QStringLiteral("    联系电话：") + c.tele;
        }
        const QDate issued = dateOf(c.replDay);
        t += QStringLiteral("    领卡日期：") + (issued.isValid() ? issued.toString(QStringLiteral("yyyy-MM-dd")) : c.replDay);
        t += CrLf + CrLf + QStringLiteral("  密码：") + (c.hasPassword ? QStringLiteral("有") : QStringLiteral("无"));
    }
    return t;
}

// ---- items ----

db::RecordSet CardItemRows(db::Database& db, const QString& cardNo)
{
    // The name key is built here rather than in SQL: the engines join text
    // differently.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT * FROM Card_Item_Prices WHERE CardNo = ? ORDER BY PriceType, PriceID, ID"), {cardNo});
    // The result is built as one flat list, row after row, so each row must add exactly as many
    // values as there are column names: its own, then the key. A row of kind "保健" and code "101"
    // gets the key "保健 101".
    QStringList columns = rs.columns();
    columns << QStringLiteral("PriceName");
    QVariantList values;
    values.reserve(qsizetype(rs.size()) * columns.size());
    for (const db::Row& r : rs) {
        for (int i = 0; i < r.size(); ++i) values << r.value(i);
        values << r.text(QStringLiteral("PriceType")) + u' ' + r.text(QStringLiteral("PriceID"));
    }
    return db::RecordSet::fromValues(db::ColumnIndex::of(columns), std::move(values), rs.size(), {});
}

// Builds its keys in the same form as the PriceName column of CardItemRows; a change to one must
// be made in the other, or the names are no longer found. Should a key occur twice, the later
// row's name replaces the earlier one.
QHash<QString, QString> ItemNames(db::Database& db)
{
    QHash<QString, QString> names;
    for (const db::Row& r : db.query(QStringLiteral("SELECT PriceID, PriceName FROM Prices ORDER BY PriceID")))
        names.insert(QStringLiteral("保健 ") + r.text(QStringLiteral("PriceID")), r.text(QStringLiteral("PriceName")));
    // The category table is queried only when the beauty-salon system exists, since the statement
    // would fail without it.
    if (MRSystemExists()) {
        for (const db::Row& r : db.query(QStringLiteral(
                 "SELECT Sortbh AS PriceID, SortName AS PriceName FROM mr_F_Sort WHERE layer = 2 ORDER BY Sortbh")))
            names.insert(QStringLiteral("美容 ") + r.text(QStringLiteral("PriceID")), r.text(QStringLiteral("PriceName")));
    }
    return names;
}

db::RecordSet ItemUseRows(db::Database& db, const QString& cardNo, const QString& priceType, const QString& priceId,
                          bool gift)
{
    // `gift` only chooses between two fixed conditions, and the values are bound. A Null FreeBL
    // counts as 0, hence as a bought item.
    return db.query(QStringLiteral("SELECT * FROM Card_Item_UseList WHERE CardNo = ? AND PriceType = ? AND ")
                        + (gift ? QStringLiteral("COALESCE(FreeBL, 0) <> 0") : QStringLiteral("COALESCE(FreeBL, 0) = 0"))
                        + QStringLiteral(" AND PriceID = ? ORDER BY ID DESC"),
                    {cardNo, priceType, priceId});
}

qint64 LeadingWholeNumber(const QString& text)
{
    QString s = text;
    // Blanks are removed everywhere, not just at the start, so "1 2" reads as 12.
    s.remove(u' ').remove(u'\t');
    int i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    qint64 whole = 0;
    bool digits = false;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give a wrong
    // value; the limit of 128 keeps to ASCII.
    for (; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) {
        digits = true;
        // Once the number has reached 10^15 further digits are skipped, which keeps the
        // multiplication within qint64.
        if (whole < 1'000'000'000'000'000LL) whole = whole * 10 + (s[i].unicode() - '0');
    }
    bool fraction = false;
    if (i < s.size() && s[i] == u'.') {
        for (++i; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) {
            digits = true;
            // Only a digit other than 0 makes a fraction, so "-2.00" stays -2 while "-2.01"
            // becomes -3.
            if (s[i] != u'0') fraction = true;
        }
    }
    if (!digits) return 0;
    // Rounded down: -1.5 gives -2.
    return negative ? -whole - (fraction ? 1 : 0) : whole;
}

QString TimesLimitText(const QString& timesLimit)
{
    const QStringList parts = timesLimit.split(u',');
    if (timesLimit.isEmpty() || parts.size() != 2) return {};
    const qint64 period = LeadingWholeNumber(parts.at(0));
    // Period 2 is weekly and 3 monthly; any other number, also the 0 of a part without one, reads
    // as daily. "2,3" gives "每周 3 次".
    const QString word = period == 2 ? QStringLiteral("每周") : period == 3 ? QStringLiteral("每月") : QStringLiteral("每日");
    return word + u' ' + QString::number(LeadingWholeNumber(parts.at(1))) + QStringLiteral(" 次");
}

// ---- movements ----

db::RecordSet CardUseRows(db::Database& db, const QString& cardNo)
{
    return db.query(QStringLiteral("SELECT * FROM Card_UseList WHERE CardNo = ? ORDER BY RecvTime, ID"), {cardNo});
}

// The order here is the order of the sums in CardUseSums, so adding or moving a column shifts the
// results for whoever reads them by position.
const QStringList& CardUseSumColumns()
{
    static const QStringList c{QStringLiteral("Use_CardMoney"),      QStringLiteral("Use_GiftMoney"),
                               QStringLiteral("Use_JiFen"),          QStringLiteral("Use_CardPriceMoney"),
                               QStringLiteral("Use_FreePriceMoney"), QStringLiteral("Use_BrokeMoney"),
                               QStringLiteral("Gain_Money"),         QStringLiteral("Gain_GiftMoney"),
                               QStringLiteral("Gain_JiFen")};
    return c;
}

QVector<Money> CardUseSums(db::Database& db, const QString& cardNo)
{
    QStringList parts;
    // The names can be put into the statement as text because they come from the fixed list above;
    // only the card number is bound.
    for (const QString& c : CardUseSumColumns()) parts << QStringLiteral("SUM(%1)").arg(c);
    return sums(db, QStringLiteral("SELECT %1 FROM Card_UseList WHERE CardNo = ?").arg(parts.join(u',')), {cardNo},
                CardUseSumColumns().size());
}

db::RecordSet QueryUseRows(db::Database& db, const QString& cardNo)
{
    // Uses the same join and condition as QueryUseSums, so that the list and its sums cover the
    // same movements.
    return db.query(QStringLiteral("SELECT Card_UseList.*, CardTypes.CardName") + QueryJoin
                        + QStringLiteral(" ORDER BY Card_UseList.RecvTime DESC, Card_UseList.ID DESC"),
                    {cardNo});
}

const QStringList& QueryUseSumColumns()
{
    static const QStringList c{QStringLiteral("Use_CardMoney"), QStringLiteral("Use_JiFen"),
                               QStringLiteral("Use_CardPriceMoney"), QStringLiteral("Use_BrokeMoney"),
                               QStringLiteral("Gain_JiFen"),   QStringLiteral("Gain_Money")};
    return c;
}

QVector<Money> QueryUseSums(db::Database& db, const QString& cardNo)
{
    QStringList parts;
    // The columns carry their table's name because the statement joins three tables, where a bare
    // name could be ambiguous.
    for (const QString& c : QueryUseSumColumns()) parts << QStringLiteral("SUM(Card_UseList.%1)").arg(c);
    return sums(db, QStringLiteral("SELECT ") + parts.join(u',') + QueryJoin, {cardNo}, QueryUseSumColumns().size());
}

} // namespace cards
