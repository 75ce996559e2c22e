/*
 * Looks up issued cards by number, phone or holder name, and reads the card type settings that
 * govern typed entry and phone cards. FindTypedCard tries the number through IssuedCardOf, then
 * phone and name through issuedBy, stopping at the first kind of match. The functions share no
 * state; each call queries the database afresh.
 */
#include "cards/CardLookup.h"

#include "platform/db/Database.h"

namespace cards {

namespace {

// COALESCE turns a Null ReplDay into an empty string, so Null and empty both count as not issued.
const QString kIssued = QStringLiteral("COALESCE(ReplDay, '') <> ''");

IssuedCard cardOf(const db::Row& r)
{
    return {r.text(QStringLiteral("CardNo")), r.text(QStringLiteral("CardType")), r.text(QStringLiteral("Tele"))};
}

// The column name is spliced into the SQL because a placeholder cannot stand for one, so pass only
// fixed names; the searched text is bound. Ordering by ID makes the first row the lowest ID.
db::RecordSet issuedBy(db::Database& db, const QString& column, const QString& text)
{
    return db.query(QStringLiteral("SELECT CardNo, CardType, Tele FROM Cards WHERE %1 = ? AND %2 ORDER BY ID")
                        .arg(column, kIssued),
                    {text});
}

} // namespace

bool IsIllegalCardText(const QString& text)
{
    for (QChar c : {QChar(u'"'), QChar(u'\''), QChar(u'?'), QChar(u'%')})
        if (text.contains(c)) return true;
    return false;
}

IssuedCard IssuedCardOf(db::Database& db, const QString& cardNo)
{
    // An empty number would otherwise match an issued card whose CardNo is blank.
    if (cardNo.isEmpty()) return {};
    const db::RecordSet rs = issuedBy(db, QStringLiteral("CardNo"), cardNo);
    return rs.isEmpty() ? IssuedCard{} : cardOf(rs.first());
}

TypedMatch FindTypedCard(db::Database& db, const QString& text)
{
    TypedMatch m;
    if (const IssuedCard c = IssuedCardOf(db, text); c.found()) {
        m.kind = TypedMatch::One;
        m.card = c;
        return m;
    }
    // The name is searched only when no phone matches. Two cards with phone 123 give Several and
    // the preset "Tel:123"; a single one is returned directly.
    QString preset = QStringLiteral("Tel:");
    db::RecordSet rs = issuedBy(db, QStringLiteral("Tele"), text);
    if (rs.isEmpty()) {
        rs = issuedBy(db, QStringLiteral("ClientName"), text);
        preset = QStringLiteral("ClientName:");
    }
    if (rs.isEmpty()) return m;
    if (rs.size() == 1) {
        m.kind = TypedMatch::One;
        m.card = cardOf(rs.first());
        return m;
    }
    m.kind = TypedMatch::Several;
    m.preset = preset + text;
    return m;
}

bool AnyTypedEntryMarkers(db::Database& db)
{
    // One row is enough to answer, and a null scalar means that no type has markers.
    return !db.scalar(QStringLiteral("SELECT CardType FROM CardTypes WHERE COALESCE(InputCardNoRole, '') <> '' LIMIT 1"))
                .isNull();
}

QString TypedEntryMarkers(db::Database& db, const QString& cardType)
{
    if (cardType.isEmpty()) return {};
    return db.scalar(QStringLiteral("SELECT InputCardNoRole FROM CardTypes WHERE CardType = ?"), {cardType}).toString();
}

QString MarkerRoleList(const QString& markers, bool* present)
{
    // The 9 skipped below is the length of "InputRole": "NoPayInputRole3" yields "3". An empty
    // result is ambiguous, so `present` tells a missing marker from one with nothing after it.
    const int at = markers.indexOf(QStringLiteral("InputRole"));
    if (present) *present = at >= 0;
    return at < 0 ? QString() : markers.mid(at + 9);
}

bool AnyPhoneCardType(db::Database& db)
{
    return !db.scalar(QStringLiteral("SELECT CardType FROM CardTypes WHERE COALESCE(MPhoneCard, 0) <> 0 LIMIT 1"))
                .isNull();
}

CardItemUse CardItemUseMoney(db::Database& db, const QString& cardNo, const QString& userCode,
                             const QString& computerName)
{
    CardItemUse use;
    const db::RecordSet rs = db.query(QStringLiteral("SELECT FreeBL, Use_Money, AccountMoney FROM Card_Item_RecvTemp "
                                                     "WHERE CardNo = ? AND UserCode = ? AND Computer_Name = ?"),
                                      {cardNo, userCode, computerName});
    for (const db::Row& r : rs) {
        const Money account = r.money(QStringLiteral("AccountMoney"));
        // A book amount above 0 wins over the part paid: 30 against 50 counts 30, while 0 against
        // 50 counts 50.
        const Money value = account > Money() ? account : r.money(QStringLiteral("Use_Money"));
        (r.toInt(QStringLiteral("FreeBL")) != 0 ? use.giftItems : use.cardItems) += value;
    }
    return use;
}

} // namespace cards
