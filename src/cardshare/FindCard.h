#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

namespace db { class Database; }

namespace cardshare {

class RemoteCard_Ctl;

// What a window sets before it opens the cardless look-up
// ("frmRemoteCard_FindCard") and reads after it closes.
// -1: choosing a card needs the SMS check code sent to its holder; 0: the
// card chosen is returned at once.
extern qint16 FindCardSMSCheck;
// The chip number (IDCardNo) of the card chosen; "" when the window closed
// without a choice. Emptied when the window opens.
extern QString FindIDCardNo;

// The workstations whose cards may be looked up: every one but this
// station's own, by number. Names and numbers at the same positions.
struct WorkstationChoice {
    QStringList names;
    QVector<qint32> ids;
};
WorkstationChoice LoadOtherWorkstations(db::Database& db, int ownWorkStationId);

// What the cashier typed into the four search boxes.
struct FindCriteria {
    QString cardNo, clientName, tele, clientIdNo;
    FindCriteria trimmed() const;
};
// The refusal of a search ("" when it may go out): no workstation chosen
// (`chosen` false), nothing but blanks typed, or a quote typed. Quotes are
// refused although every value is bound, since the service's side may paste.
QString CheckFindSearch(bool chosen, const FindCriteria& typed);

// One card of a look-up answer.
struct FoundCard {
    QString cardNo, idCardNo, clientName, cardType, remainNum, jiFen, tele;
    qint32 wkid = 0;
};
// The cards of a QueryCardMulit answer, each text read through the control
// (its reply variables are overwritten). Texts without a card number are
// left out; every card is given the workstation the cashier chose.
QVector<FoundCard> ParseFoundCards(RemoteCard_Ctl& rc, const QStringList& aryRet, qint32 chosenWkid);
// The result table of the look-up window: CardNo, IDCardNo, ClientName,
// CardType, RemainNum, JiFen, Tele, WKID, all text.
db::RecordSet FoundCardsRecordSet(const QVector<FoundCard>& cards);

// The name a shared card has in the SMS tables: card 8001 of workstation 3
// is "8001WK3".
QString SMSCardKey(const QString& cardNo, qint32 wkid);

// Sends a check code for the card known as `key` to `tele` after purging the
// expired codes: the code row and the queued message in one transaction.
// Returns the message for the cashier ("验证码发送成功！" when sent).
// `sendTime` is the server's time text. Database errors reach the caller.
QString SendFindCardCode(db::Database& db, const QString& key, const QString& tele, const QString& sendTime,
                         const QString& userCode, const QString& computerName);

// Redeems `typed` as the code of the card `key`, after purging the expired
// codes: "" when it was that card's open code (now used up), otherwise the
// message for the cashier. Only the card it was sent for, only once, also
// when two tills try together. Database errors reach the caller.
QString ConfirmFindCardCode(db::Database& db, const QString& key, const QString& typed);

} // namespace cardshare
