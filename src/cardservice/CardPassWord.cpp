/*
 * Finds a card by its chip or by typed text, judges whether its password may be set, and reads or
 * replaces that password. The chip and number lookups share one column list and one function that
 * turns the row into an outcome. Nothing is held between calls: the caller hands the confirmed
 * password back to the write, which compares it with the stored one in the same UPDATE.
 */
#include "cardservice/CardPassWord.h"

#include "platform/db/Database.h"

namespace cardservice {

namespace {

PassWordCard cardOf(const db::RecordSet& rows)
{
    PassWordCard c;
    if (rows.isEmpty()) return c;
    const db::Row& r = rows.first();
    c.cardNo = r.text(QStringLiteral("CardNo"));
    c.hasPassWord = !r.text(QStringLiteral("PassWord")).isEmpty();
    // Tested before LostDate, so a card that is both unissued and lost is reported as not issued.
    if (r.isNull(QStringLiteral("ReplDay")))
        c.outcome = PassWordCard::NotIssued;
    else if (!r.isNull(QStringLiteral("LostDate")))
        c.outcome = PassWordCard::Lost;
    else
        c.outcome = PassWordCard::Shown;
    return c;
}

const QString CardColumns = QStringLiteral("SELECT CardNo, PassWord, ReplDay, LostDate FROM Cards ");

} // namespace

QString PassWordCard::message() const
{
    switch (outcome) {
    case Missing: return QStringLiteral("此卡不存在");
    case NotIssued: return QStringLiteral("此卡并未发行,不可以设置密码!");
    case Lost: return QStringLiteral("此卡已挂失,不可以设置密码!");
    case Shown: break;
    }
    return {};
}

PassWordCard CardOfChip(db::Database& db, const QString& chip)
{
    // A card whose ReplDay is the empty text is taken from the reader: only
    // Null counts as not issued here.
    return cardOf(db.query(CardColumns + QStringLiteral("WHERE IDCardNo = ?"), {chip}));
}

PassWordCard CardOfNumber(db::Database& db, const QString& cardNo)
{
    // A Null ReplDay fails this comparison too, so an unissued card finds no row and comes back as
    // Missing, not as NotIssued.
    return cardOf(db.query(CardColumns + QStringLiteral("WHERE CardNo = ? AND ReplDay <> ''"), {cardNo}));
}

TypedCard FindTypedCard(db::Database& db, const QString& typed)
{
    TypedCard t;
    const db::RecordSet byNumber =
        db.query(QStringLiteral("SELECT CardNo FROM Cards WHERE CardNo = ? AND ReplDay <> ''"), {typed});
    if (!byNumber.isEmpty()) {
        t.cardNo = byNumber.first().text(QStringLiteral("CardNo"));
        return t;
    }
    for (const db::Row& r :
         db.query(QStringLiteral("SELECT CardNo FROM Cards WHERE Tele = ? AND ReplDay <> '' ORDER BY CardNo"), {typed}))
        t.phoneCards << r.text(QStringLiteral("CardNo"));
    // Two cards with one phone leave cardNo empty and both numbers in phoneCards; a single match
    // fills both fields.
    if (t.phoneCards.size() == 1) t.cardNo = t.phoneCards.first();
    return t;
}

std::optional<QString> StoredPassWord(db::Database& db, const QString& cardNo)
{
    const db::RecordSet rows = db.query(QStringLiteral("SELECT PassWord FROM Cards WHERE CardNo = ?"), {cardNo});
    if (rows.isEmpty()) return std::nullopt;
    return rows.first().text(QStringLiteral("PassWord"));
}

bool WriteCardPassWord(db::Database& db, const QString& cardNo, const QString& confirmedOld,
                       const QString& newPassWord)
{
    const QVariant value = newPassWord.isEmpty() ? QVariant() : QVariant(newPassWord);
    // In SQL "PassWord = ?" is not true for Null, so a card without a password needs its own
    // condition.
    if (confirmedOld.isEmpty())
        return db.exec(QStringLiteral("UPDATE Cards SET PassWord = ? WHERE CardNo = ? "
                                      "AND (PassWord IS NULL OR PassWord = '')"),
                       {value, cardNo})
            == 1;
    return db.exec(QStringLiteral("UPDATE Cards SET PassWord = ? WHERE CardNo = ? AND PassWord = ?"),
                   {value, cardNo, confirmedOld})
        == 1;
}

} // namespace cardservice
