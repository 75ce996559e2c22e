/*
 * Reads top-up templates and their items from the database and turns their expiry and use-limit
 * rules into dates and display text. The read functions only fetch and convert rows; rule texts
 * leave them as stored. ruleParts is the one place where a rule is split, so ExpireDateText and
 * TimesLimitText agree on what is malformed but give K different meanings. TemplateText takes a
 * template already loaded, prints its amounts and then queries its items by kind through
 * itemLines. Nothing is written to the database here, and no state is kept between calls.
 */
#include "cardservice/TopUpTemplates.h"

#include "platform/db/Database.h"

#include <QDate>
#include <cmath>

namespace cardservice {

namespace {

const QString CrLf = QStringLiteral("\r\n");

// K and N of a rule; false when it does not split into two parts.
bool ruleParts(const QString& rule, qint64& k, qint64& n)
{
    // Empty parts count as well: "2,1," splits into three and is refused. On refusal k and n stay
    // untouched, so a caller has to look at the result first.
    const QStringList parts = rule.split(u',');
    if (parts.size() != 2) return false;
    auto whole = [](const QString& part) {
        const Money m = Money::parse(part);
        qint64 w = m.wholePart();
        // For example -1.5 ends as -2, while -2 equals its own whole part and stays.
        if (m.isNegative() && Money::fromInt(w) != m) --w; // rounded down
        return w;
    };
    k = whole(parts.at(0));
    n = whole(parts.at(1));
    return true;
}

QDate dateOf(const QString& moment)
{
    // "2024-01-31 08:15:00" is cut to "2024-01-31". Text in another form gives an invalid QDate,
    // which the callers have to expect.
    return QDate::fromString(moment.left(10), QStringLiteral("yyyy-MM-dd"));
}

QString text(const db::Row& row, const QString& column)
{
    // Null becomes an empty text, so the item line shows a blank instead of an amount of 0.
    return row.isNull(column) ? QString() : row.money(column).toString();
}

// Columns are taken by name, so a row passed here must come from a query that starts with
// TemplateColumns.
TopUpTemplate templateOf(const db::Row& r)
{
    TopUpTemplate t;
    t.id = qint32(r.toInt(QStringLiteral("ID")));
    t.name = r.text(QStringLiteral("TempLate_Name"));
    t.applyCardType = r.text(QStringLiteral("Apply_CardType"));
    t.sellPrice = r.money(QStringLiteral("Sell_Price"));
    t.gainMoney = r.money(QStringLiteral("Gain_Money"));
    t.gainGiftMoney = r.money(QStringLiteral("Gain_GiftMoney"));
    t.gainPoints = r.money(QStringLiteral("Gain_JF"));
    t.setValidity = r.money(QStringLiteral("SetValidity"));
    t.setCardType = r.text(QStringLiteral("SetCardType")).trimmed();
    // Once the amounts are read as Money, an empty column looks like a stored 0. These flags keep
    // the difference for TemplateText.
    t.hasGainMoney = !r.isNull(QStringLiteral("Gain_Money"));
    t.hasGainGiftMoney = !r.isNull(QStringLiteral("Gain_GiftMoney"));
    return t;
}

// The trailing space matters: the callers append their WHERE clause directly.
const QString TemplateColumns = QStringLiteral(
    "SELECT ID, TempLate_Name, Apply_CardType, Sell_Price, Gain_Money, Gain_GiftMoney, Gain_JF, SetValidity, "
    "SetCardType FROM Card_AC_Template ");

// Works only together with the ESCAPE clause in TemplatesForCardType. The backslash is escaped
// too, being the escape character itself: "0_1" becomes "0\_1".
QString likeEscaped(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c == u'\\' || c == u'%' || c == u'_') out += u'\\';
        out += c;
    }
    return out;
}

// The item lines of one kind: the template's rows whose code names an item
// of `nameSql` (a query giving the name of the code bound as its value).
QString itemLines(db::Database& db, qint32 templateId, const QString& kind, const QString& heading,
                  const QString& limitLabel, const QString& nameTable, const QString& codeColumn,
                  const QString& nameColumn, const QString& now)
{
    // Table and column names cannot be bound, so they are put into the text and must be fixed
    // names from the code, not input. The join is an inner one: an item whose code has no row in
    // the name table gets no line.
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT t.FreeBL, t.ItemNum, t.ItemMoney, t.ExpireDate, t.TimesLimit, n.%3 AS ItemName "
                       "FROM Card_AC_Template_Prices t JOIN %1 n ON n.%2 = t.PriceID "
                       "WHERE t.SourceID = ? AND t.PriceType = ? ORDER BY t.ID")
            .arg(nameTable, codeColumn, nameColumn),
        {templateId, kind});
    QString out;
    for (const db::Row& r : rows) {
        out += CrLf + heading + (r.toBool(QStringLiteral("FreeBL")) ? QStringLiteral("(赠送)") : QStringLiteral("(划卡)"))
               + QStringLiteral("：") + r.text(QStringLiteral("ItemName")) + QStringLiteral("   数量：")
               + text(r, QStringLiteral("ItemNum")) + QStringLiteral("   标准单价：") + text(r, QStringLiteral("ItemMoney"))
               + CrLf;
        const QString expire = r.text(QStringLiteral("ExpireDate"));
        const QString limit = r.text(QStringLiteral("TimesLimit"));
        // An item without rules ends after its first line; the rule line and its line break are
        // written only when there is a rule to show.
        if (expire.isEmpty() && limit.isEmpty()) continue;
        if (!expire.isEmpty()) {
            QString end;
            const QString period = ExpireDateText(expire, now, &end);
            out += QStringLiteral("   有效期限：") + period + QStringLiteral(" 至 ") + end;
        }
        if (!limit.isEmpty()) out += limitLabel + TimesLimitText(limit);
        out += CrLf;
    }
    return out;
}

} // namespace

QList<TopUpTemplate> TemplatesForCardType(db::Database& db, const QString& cardType)
{
    QList<TopUpTemplate> out;
    // The commas around the code prevent partial hits: in ",01,02," the code "01" is found but "1"
    // is not.
    const db::RecordSet rows =
        db.query(TemplateColumns + QStringLiteral("WHERE Apply_CardType LIKE ? ESCAPE '\\' ORDER BY ID"),
                 {QStringLiteral("%,") + likeEscaped(cardType) + QStringLiteral(",%")});
    for (const db::Row& r : rows) out << templateOf(r);
    return out;
}

std::optional<TopUpTemplate> ReadTemplate(db::Database& db, qint32 id)
{
    const db::RecordSet rows = db.query(TemplateColumns + QStringLiteral("WHERE ID = ?"), {id});
    if (rows.isEmpty()) return std::nullopt;
    return templateOf(rows.first());
}

QList<TemplateItem> ReadTemplateItems(db::Database& db, qint32 templateId)
{
    QList<TemplateItem> out;
    // No name table is joined here, so items of every kind come back, including those that
    // TemplateText cannot show.
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT PriceType, PriceID, ItemNum, ItemMoney, FreeBL, AccountMoney, ExpireDate, TimesLimit "
                       "FROM Card_AC_Template_Prices WHERE SourceID = ? ORDER BY ID"),
        {templateId});
    for (const db::Row& r : rows) {
        TemplateItem i;
        i.priceType = r.text(QStringLiteral("PriceType"));
        i.priceId = r.text(QStringLiteral("PriceID"));
        i.itemNum = r.money(QStringLiteral("ItemNum"));
        i.itemMoney = r.money(QStringLiteral("ItemMoney"));
        i.freeBL = r.toBool(QStringLiteral("FreeBL")) ? 1 : 0;
        i.accountMoney = r.money(QStringLiteral("AccountMoney"));
        i.expireDate = r.text(QStringLiteral("ExpireDate"));
        i.timesLimit = r.text(QStringLiteral("TimesLimit"));
        out << i;
    }
    return out;
}

QString AddMonthsClamped(const QString& date, int months)
{
    const QDate d = dateOf(date);
    if (!d.isValid()) return {};
    // QDate clamps a day the target month lacks to its last day.
    return d.addMonths(months).toString(QStringLiteral("yyyy-MM-dd"));
}

QString ExpireDateText(const QString& rule, const QString& now, QString* endDate)
{
    // Cleared before the rule is read, so a malformed rule cannot leave an earlier end date with
    // the caller.
    if (endDate) endDate->clear();
    qint64 k = 0, n = 0;
    if (!ruleParts(rule, k, n)) return {};
    const QDate today = dateOf(now);
    QDate end;
    QString unit;
    // With now = 2024-01-31, "2,1" ends on 2024-02-29 because QDate clamps to the month's last
    // day, while "1,30" counts real days and ends on 2024-03-01.
    if (k == 2) {
        end = today.addMonths(int(n));
        unit = QStringLiteral("月");
    } else if (k == 3) {
        end = today.addYears(int(n));
        unit = QStringLiteral("年");
    } else {
        end = today.addDays(n);
        unit = QStringLiteral("日");
    }
    // If `now` is no date, `end` is invalid too: the period text is still returned and the end
    // date stays empty.
    if (endDate && end.isValid()) *endDate = end.toString(QStringLiteral("yyyy-MM-dd"));
    return QString::number(n) + u' ' + unit;
}

QString TimesLimitText(const QString& rule)
{
    qint64 k = 0, n = 0;
    if (!ruleParts(rule, k, n)) return {};
    // K is read differently from the expiry rule: 2 is a week here but a month there, and 3 is a
    // month here but a year there.
    const QString period = k == 2 ? QStringLiteral("每周") : k == 3 ? QStringLiteral("每月") : QStringLiteral("每日");
    return period + u' ' + QString::number(n) + QStringLiteral(" 次");
}

QString TemplateText(db::Database& db, const TopUpTemplate& t, const QString& now)
{
    const QString rule = QStringLiteral("  ") + QString(45, u'-');
    QString out;
    out += CrLf + QStringLiteral("  贵宾卡金额：") + (t.hasGainMoney ? t.gainMoney.toString() : QString()) + CrLf;
    out += CrLf + QStringLiteral("  贵宾卡赠送金额：") + (t.hasGainGiftMoney ? t.gainGiftMoney.toString() : QString())
           + CrLf;
    // Points are left out altogether unless above 0, whereas the two money lines always appear,
    // with a blank value for an empty column.
    if (t.gainPoints > Money()) out += CrLf + QStringLiteral("  赠送积分：") + t.gainPoints.toString();
    out += CrLf + CrLf + rule;
    out += CrLf + QStringLiteral("        (划卡\\赠送)  项  目  明  细");
    out += CrLf + rule;
    out += itemLines(db, t.id, QStringLiteral("保健"), QStringLiteral("   保健项目"), QStringLiteral("   使用周期："),
                     QStringLiteral("Prices"), QStringLiteral("PriceID"), QStringLiteral("PriceName"), now);
    // The name table may be absent from a database, and itemLines would then query a table that
    // does not exist.
    if (db.tableExists(QStringLiteral("mr_F_Sort")))
        out += itemLines(db, t.id, QStringLiteral("美容"), QStringLiteral("   美容项目"), QStringLiteral("   使用周期：："),
                         QStringLiteral("mr_F_Sort"), QStringLiteral("Sortbh"), QStringLiteral("SortName"), now);
    return out;
}

} // namespace cardservice
