/*
 * Answers a workstation's requests by reading and changing rows in the shared database.
 * presentCard fills in the newest matching request, and serveVisualRequests takes rows one at a
 * time, calling presentCard for the read kind and looking up the card for the print kind. Each row
 * gets its own transaction, so one row that must wait does not hold back the others. describe
 * turns a finished action into a line of text.
 */
#include "CardReader.h"

#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

namespace cardreader {

namespace {

// These texts are both bound into the SendType filter and compared with what comes back, so in
// serveVisualRequests a row that is not ReadCard can only be PrintCard.
const QString ReadCard = QStringLiteral("读卡");
const QString PrintCard = QStringLiteral("打印卡信息");

} // namespace

qint64 presentCard(db::Database& db, const QString& computerName, const QString& cardId, const QString& requestType)
{
    // The newest request is the one with the highest ID: of rows 4 and 7, row 7 is answered and
    // row 4 is left as it is.
    QString sql = QStringLiteral("SELECT ID FROM Request_Affirm WHERE Computer_Name = ?");
    QVariantList params{computerName};
    // The placeholder and its parameter are added together, because the values are bound by
    // position.
    if (!requestType.isEmpty()) {
        sql += QStringLiteral(" AND RequestType = ?");
        params << requestType;
    }
    sql += QStringLiteral(" ORDER BY ID DESC LIMIT 1");
    const QVariant id = db.scalar(sql, params);
    if (id.isNull()) return 0;
    db.exec(QStringLiteral("UPDATE Request_Affirm SET ReturnValue = ?, ReturnTime = GETDATE() WHERE ID = ?"),
            {cardId, id});
    return id.toLongLong();
}

QList<VisualAction> serveVisualRequests(db::Database& db, const QString& computerName, const QString& chip,
                                        const QString& requestType)
{
    QList<VisualAction> done;
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT ID, SendType FROM Card_VisualRequest WHERE ComputerName = ? AND SendType IN (?, ?) "
                       "ORDER BY ID"),
        {computerName, ReadCard, PrintCard});
    for (const db::Row& r : rows) {
        VisualAction a;
        a.requestId = r.value(QStringLiteral("ID")).toLongLong();
        a.sendType = r.text(QStringLiteral("SendType"));
        db::Transaction t(db);
        // The window may have replaced or withdrawn its request since the
        // look above: only a row still there is acted on.
        if (db.exec(QStringLiteral("DELETE FROM Card_VisualRequest WHERE ID = ?"), {a.requestId}) != 1) continue;
        if (a.sendType == ReadCard) {
            a.answeredRequest = presentCard(db, computerName, chip, requestType);
            if (a.answeredRequest == 0) continue; // no card-reader request yet: the row stays
        } else {
            // Several cards may carry the same chip; the lowest CardNo is taken so that the choice
            // is repeatable. With no match cardNo stays empty, and the request is still removed
            // and reported.
            const db::RecordSet card = db.query(
                QStringLiteral("SELECT CardNo, ClientName FROM Cards WHERE IDCardNo = ? ORDER BY CardNo LIMIT 1"), {chip});
            if (!card.isEmpty()) {
                a.cardNo = card.first().text(QStringLiteral("CardNo"));
                a.holder = card.first().text(QStringLiteral("ClientName"));
            }
        }
        t.commit();
        // Listed only after the commit, so a row that stays for a later look is not counted by the
        // caller.
        done << a;
    }
    return done;
}

QString describe(const VisualAction& a)
{
    if (a.sendType == ReadCard)
        return QStringLiteral("%1: answered card-reader request %2").arg(a.sendType).arg(a.answeredRequest);
    if (a.cardNo.isEmpty()) return QStringLiteral("%1: no card of this chip").arg(a.sendType);
    // The three-argument arg fills all places in one pass, so a "%1" inside a holder's name is
    // printed as it is.
    return QStringLiteral("%1: card %2 holder %3").arg(a.sendType, a.cardNo, a.holder);
}

} // namespace cardreader
