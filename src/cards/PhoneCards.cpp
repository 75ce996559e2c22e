/*
 * Checks typed mobile numbers, looks them up among the cards and issues a free one as a new card.
 * No state is kept between calls: each function works on the database handle or the values it is
 * given. Issuing writes the card and its account-list entry in one transaction and answers with an
 * enum, while database errors travel as exceptions. The issue path does not call PhoneNumberError
 * or PhoneCardHolder, so number and holder are stored exactly as passed in.
 */
#include "cards/PhoneCards.h"

#include "commitoutcome/CommitOutcome.h"
#include "platform/db/Database.h"
#include "platform/money/Money.h"

namespace cards {

QList<PhoneCardType> PhoneCardTypes(db::Database& db)
{
    QList<PhoneCardType> types;
    // COALESCE makes a type whose MPhoneCard is NULL count as not marked.
    const db::RecordSet rs = db.query(QStringLiteral(
        "SELECT CardType, CardName FROM CardTypes WHERE COALESCE(MPhoneCard, 0) <> 0 ORDER BY CardType"));
    for (const db::Row& r : rs) types.append({r.text(QStringLiteral("CardType")), r.text(QStringLiteral("CardName"))});
    return types;
}

QString PhoneNumberError(const QString& number)
{
    if (number.size() != 11) return QStringLiteral("手机号码只能为11位数");
    // Compares with the ASCII digits, so full-width digits, which QChar::isDigit accepts, are
    // refused too.
    for (QChar c : number)
        if (c < u'0' || c > u'9') return QStringLiteral("手机号码必须要为数字！");
    return {};
}

QStringList PhoneCardSuggestions(db::Database& db, const QString& typed)
{
    if (typed.size() <= 4) return {};
    QStringList numbers;
    // The typed length goes into the SQL text and the typed text is bound: "13800" compares the
    // first 5 characters of CardNo with "13800", so LIKE wildcards have no meaning here. ReplDay
    // <> '' drops rows with a NULL day as well.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT CardNo FROM Cards WHERE ReplDay <> '' AND SUBSTR(CardNo, 1, %1) = ? "
                       "AND LENGTH(CardNo) = 11")
            .arg(typed.size()),
        {typed});
    for (const db::Row& r : rs) numbers << r.text(QStringLiteral("CardNo"));
    numbers.sort();
    return numbers;
}

bool PhoneCardExists(db::Database& db, const QString& number)
{
    return !db.query(QStringLiteral("SELECT CardNo FROM Cards WHERE CardNo = ? LIMIT 1"), {number}).isEmpty();
}

QString PhoneCardHolder(const QString& typed)
{
    QString name = typed.trimmed();
    name.remove(u'\'');
    name.remove(u'"');
    // Tested after the quotes are gone, so a name made of nothing but quotes also becomes "无".
    return name.isEmpty() ? QStringLiteral("无") : name;
}

QDate PhoneCardEndDay(const QDate& startDay, const QVariant& valiMonth)
{
    // addMonths falls back to the month's last day: 2026-01-31 plus 1 month gives 2026-02-28. Only
    // NULL takes the 48 months.
    return startDay.addMonths(valiMonth.isNull() ? 48 : valiMonth.toInt());
}

namespace {

PhoneCardIssue issue(db::Database& db, const QString& number, const QString& typeCode, const QString& typeName,
                     const QString& holder, const QString& userCode, CommitWatch<PhoneCardIssue>& watch)
{
    db::Transaction t(db);
    // Read once and cut to "yyyy-MM-dd HH:mm:ss" (19 characters), so both records carry the same
    // server time and the start day comes from the same reading.
    const QString now = db.query(QStringLiteral("SELECT GETDATE() AS Now")).first().text(QStringLiteral("Now")).left(19);
    const db::RecordSet type =
        db.query(QStringLiteral("SELECT ValiMonth FROM CardTypes WHERE CardType = ?"), {typeCode});
    if (type.isEmpty()) return PhoneCardIssue::TypeGone;
    const QDate start = QDate::fromString(now.left(10), Qt::ISODate);
    const QString startDay = start.toString(Qt::ISODate);
    const QString endDay = PhoneCardEndDay(start, type.first().value(QStringLiteral("ValiMonth"))).toString(Qt::ISODate);
    const QVariant zero = Money().toDb();
    // Conditional on the number being free: a card another workstation
    // issued since the look-up makes this insert write nothing; one issued
    // but not yet committed makes it fail on the unique card number.
    const int added = db.exec(
        QStringLiteral("INSERT INTO Cards (CardNo, CardType, StartDay, EndDay, ClientName, ReplName, ReplDay, Tele, "
                       "ValiNum, RemainNum, GiftMoney, UseTimes, UseMoney, JiFen, modidate, usercode) "
                       "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ? "
                       "WHERE NOT EXISTS (SELECT 1 FROM Cards WHERE CardNo = ?)"),
        {number, typeCode, startDay + QStringLiteral(" 00:00:00"), endDay + QStringLiteral(" 00:00:00"), holder,
         holder, startDay, number, zero, zero, zero, zero, zero, now, userCode, number});
    // No row was inserted because NOT EXISTS found the number; leaving before commit() also skips
    // the account entry.
    if (added != 1) return PhoneCardIssue::Conflict;
    db.exec(QStringLiteral("INSERT INTO Card_ACList (CardNo, CardType, OptType, Item_Money, PayMentCode, SaleUser, "
                           "UserCode, ModiTime, Remark) VALUES (?, ?, ?, ?, NULL, '', ?, ?, '')"),
            {number, typeName, QStringLiteral("发行"), zero, userCode, now});
    // The ID has to be read straight after the Card_ACList insert and handed over before the
    // commit, or a lost answer would leave no record to look for.
    watch.beforeCommit(PhoneCardIssue::Issued,
                       CommitMark::row(QStringLiteral("Card_ACList"), QStringLiteral("ID"), db.lastInsertId()));
    t.commit();
    return PhoneCardIssue::Issued;
}

} // namespace

PhoneCardIssue IssuePhoneCard(db::Database& db, const QString& number, const QString& typeCode,
                              const QString& typeName, const QString& holder, const QString& userCode)
{
    try {
        // A commit whose answer was lost is looked up by the record's ID.
        return RunMoneyTransaction<PhoneCardIssue>(db, PhoneCardOperation, [&](CommitWatch<PhoneCardIssue>& watch) {
            return issue(db, number, typeCode, typeName, holder, userCode, watch);
        });
    } catch (const db::DbError&) {
        // Rolled back by now. The unique card number refused a card that
        // another workstation issued while this one was writing.
        if (PhoneCardExists(db, number)) return PhoneCardIssue::Conflict;
        // The number is still no card, so the error had another cause and belongs to the caller.
        throw;
    }
}

} // namespace cards
