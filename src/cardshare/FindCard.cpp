/*
 * Finds cards that belong to another workstation and checks a texted code for a card found. The
 * criteria are checked first, then the service's reply strings are parsed into FoundCard values,
 * which can be turned into a record set. The code steps share one key made of card number and
 * station, so sending and confirming must be given the same key. Checks, sending and confirming
 * answer with a message for the user; confirming gives an empty one on success.
 */
#include "cardshare/FindCard.h"

#include "cards/CardSmsCheck.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "platform/db/Database.h"


namespace cardshare {

qint16 FindCardSMSCheck = 0;
QString FindIDCardNo;

namespace {

// Temp_CardSMSCheck.CardNo holds 20 characters; a longer key would be cut
// on one engine and refused on the other.
constexpr int SmsKeyWidth = 20;

bool hasQuote(const QString& text)
{
    return text.contains(QLatin1Char('\'')) || text.contains(QLatin1Char('"'));
}

} // namespace

// Names and ids are filled in step, so an index into one picks the same station in the other; both
// stay empty when no other station is listed.
WorkstationChoice LoadOtherWorkstations(db::Database& db, int ownWorkStationId)
{
    WorkstationChoice c;
    const db::RecordSet rs = db.query(QStringLiteral("SELECT WorkStationID, WorkStationName FROM "
                                                     "CardShare_Client_WorkstationList WHERE WorkStationID <> ? "
                                                     "ORDER BY WorkStationID"),
                                      {ownWorkStationId});
    for (const db::Row& r : rs) {
        c.names << r.text(QStringLiteral("WorkStationName"));
        c.ids << qint32(r.toInt(QStringLiteral("WorkStationID")));
    }
    return c;
}

FindCriteria FindCriteria::trimmed() const
{
    return {cardNo.trimmed(), clientName.trimmed(), tele.trimmed(), clientIdNo.trimmed()};
}

// The first failing test decides the message, and an empty result means the search may go ahead. A
// field of blanks alone counts as not filled in.
QString CheckFindSearch(bool chosen, const FindCriteria& typed)
{
    if (!chosen) return QStringLiteral("请选择卡属工作站");
    const FindCriteria t = typed.trimmed();
    if (t.cardNo.isEmpty() && t.clientName.isEmpty() && t.tele.isEmpty() && t.clientIdNo.isEmpty())
        return QStringLiteral("请输入任一条件方可查询");
    if (hasQuote(typed.cardNo) || hasQuote(typed.clientName) || hasQuote(typed.tele) || hasQuote(typed.clientIdNo))
        return QStringLiteral("条件不能包括有引号");
    return {};
}

// The one rc is reused as the parser for each string, so its fields are copied out before the next
// round. Empty strings, strings that fail to translate and those without a card number are
// dropped, so the result can be shorter than aryRet. The station is the caller's choice, not read
// from the reply.
QVector<FoundCard> ParseFoundCards(RemoteCard_Ctl& rc, const QStringList& aryRet, qint32 chosenWkid)
{
    QVector<FoundCard> cards;
    for (const QString& text : aryRet) {
        if (text.isEmpty()) continue;
        QStringList names, values;
        if (RemoteCard_Ctl::TranslateValue(text, names, values) < 0) continue;
        rc.GetItemValue(names, values);
        if (rc.C_CardNo.isEmpty()) continue;
        cards.append({rc.C_CardNo, rc.C_IDCardNo, rc.C_ClientName, rc.C_CardType, rc.C_RemainNum, rc.C_JiFen,
                      rc.C_Tele, chosenWkid});
    }
    return cards;
}

db::RecordSet FoundCardsRecordSet(const QVector<FoundCard>& cards)
{
    QVector<QVariantList> rows;
    for (const FoundCard& c : cards)
        rows.append({c.cardNo, c.idCardNo, c.clientName, c.cardType, c.remainNum, c.jiFen, c.tele,
                     QString::number(c.wkid)});
    return db::RecordSet::fromRows({QStringLiteral("CardNo"), QStringLiteral("IDCardNo"), QStringLiteral("ClientName"),
                                    QStringLiteral("CardType"), QStringLiteral("RemainNum"), QStringLiteral("JiFen"),
                                    QStringLiteral("Tele"), QStringLiteral("WKID")},
                                   rows);
}

// Card 8001 at station 12 gives "8001WK12", so equal card numbers at two stations keep separate
// codes.
QString SMSCardKey(const QString& cardNo, qint32 wkid)
{
    return cardNo + QStringLiteral("WK") + QString::number(wkid);
}

QString SendFindCardCode(db::Database& db, const QString& key, const QString& tele, const QString& sendTime,
                         const QString& userCode, const QString& computerName)
{
    const cards::SmsSettings settings = cards::ReadSmsSettings(db);
    cards::PurgeExpiredSmsCodes(db, settings.lifeSeconds);
    // Station 12 takes four characters with its "WK", so a 16-character card number just fits and
    // a 17-character one makes 21 and is refused, before any code is sent.
    if (key.size() > SmsKeyWidth && db.tableExists(QStringLiteral("SMS_BatchSend")))
        return QStringLiteral("该卡卡号过长，无法发送验证码！");
    return cards::SmsSendMessage(cards::SendSmsCode(db, key, tele, settings, sendTime, userCode, computerName));
}

QString ConfirmFindCardCode(db::Database& db, const QString& key, const QString& typed)
{
    if (hasQuote(typed)) return QStringLiteral("输入了非法字符！");
    // Purging comes first so that an expired code is no longer there for the delete to match.
    cards::PurgeExpiredSmsCodes(db, cards::ReadSmsSettings(db).lifeSeconds);
    // The delete is the redemption: of two tills typing the same code, the
    // one whose delete finds the row wins; another card's code stays.
    const int n = db.exec(QStringLiteral("DELETE FROM Temp_CardSMSCheck WHERE CardNo = ? AND CheckCode = ?"),
                          {key, typed});
    return n > 0 ? QString() : QStringLiteral("验证码出错！");
}

} // namespace cardshare
