/*
 * Looks up a card, lists and prints its enrolled fingerprints, and adds or removes their rows.
 * FindFingerCard turns a card number or chip identifier into the stored card number, the key under
 * which the other functions find FingerInfo rows. The list from CardFingers goes straight into
 * CardFingersText, which needs no database.
 */
#include "cards/CardFingers.h"

#include "platform/db/Database.h"

namespace cards {

std::optional<FingerCard> FindFingerCard(db::Database& db, const QString& cardNo, const QString& chipNo)
{
    // The card number wins when both identifiers are given. The column name is picked from two
    // fixed literals, while the value itself is bound as a parameter.
    const bool byNumber = !cardNo.isEmpty();
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT CardNo, ClientName, PassWord, PauseTime, ReplDay FROM Cards WHERE %1 = ? LIMIT 1")
            .arg(byNumber ? QStringLiteral("CardNo") : QStringLiteral("IDCardNo")),
        {byNumber ? cardNo : chipNo});
    if (rs.isEmpty()) return std::nullopt;
    const db::Row& r = rs.first();
    FingerCard c;
    c.cardNo = r.text(QStringLiteral("CardNo"));
    c.clientName = r.text(QStringLiteral("ClientName"));
    c.passWord = r.text(QStringLiteral("PassWord"));
    c.paused = !r.isNull(QStringLiteral("PauseTime"));
    // As the card check at checkout: a blank issue date is no issue date.
    c.issued = !r.text(QStringLiteral("ReplDay")).trimmed().isEmpty();
    return c;
}

QList<CardFinger> CardFingers(db::Database& db, const QString& cardNo)
{
    // ID breaks ties between fingerprints enrolled within the same second.
    const db::RecordSet rs = db.query(QStringLiteral("SELECT UserCode, ModiTime FROM FingerInfo"
                                                     " WHERE ItemValue = ? AND ItemType = ? ORDER BY ModiTime, ID"),
                                      {cardNo, CardFingerType});
    QList<CardFinger> out;
    // ModiTime is cut to 19 characters, which drops fractions of a second.
    for (const db::Row& r : rs)
        out.append({r.text(QStringLiteral("UserCode")), r.text(QStringLiteral("ModiTime")).left(19)});
    return out;
}

QString CardFingersText(const QString& cardNo, const QString& clientName, const QList<CardFinger>& fingers)
{
    QStringList lines;
    lines << QString() << QStringLiteral(" 卡号：%1    持卡人：%2").arg(cardNo, clientName) << QString();
    if (fingers.isEmpty()) {
        lines << QStringLiteral(" 该卡未登记指纹");
    } else {
        lines << QStringLiteral(" 该卡登记了%1枚指纹，如下：").arg(fingers.size());
        // The number is filled in first, then both texts in one arg call. A user code that itself
        // contains "%3" is therefore not replaced by the time.
        for (int i = 0; i < fingers.size(); ++i)
            lines << QString()
                  << QStringLiteral(" %1、%2 于 %3 登记").arg(i + 1).arg(fingers[i].userCode, fingers[i].modiTime);
    }
    return lines.join(QLatin1Char('\n'));
}

void AddCardFinger(db::Database& db, const QString& cardNo, const QString& templateText, const QString& userCode)
{
    db.exec(QStringLiteral("INSERT INTO FingerInfo (ItemType, ItemValue, FingerStr, UserCode, ModiTime)"
                           " VALUES (?, ?, ?, ?, GETDATE())"),
            {CardFingerType, cardNo, templateText, userCode});
}

void DeleteCardFingers(db::Database& db, const QString& cardNo)
{
    // ItemType belongs in the condition, since ItemValue alone would also match rows of another
    // type with the same value.
    db.exec(QStringLiteral("DELETE FROM FingerInfo WHERE ItemValue = ? AND ItemType = ?"), {cardNo, CardFingerType});
}

} // namespace cards
