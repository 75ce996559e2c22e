#pragma once

#include <QList>
#include <QString>

namespace db { class Database; }

// Stand-in of the card-reader program: a card presented at a workstation is
// written into that workstation's pending request (Request_Affirm), as the
// reader program does. Beside it, the stand-in of the visual-card program,
// which takes a workstation's requests from Card_VisualRequest.
namespace cardreader {

// Answers the newest request of `computerName` (of `requestType` when one is
// given) with `cardId`: ReturnValue and ReturnTime are set. Returns the
// request's ID, or 0 when the workstation has no such request.
qint64 presentCard(db::Database& db, const QString& computerName, const QString& cardId,
                   const QString& requestType = {});

// What the visual-card stand-in did with one Card_VisualRequest row.
struct VisualAction {
    qint64 requestId = 0;       // the Card_VisualRequest row, now removed
    QString sendType;           // "读卡" or "打印卡信息"
    qint64 answeredRequest = 0; // "读卡": the Request_Affirm row answered
    QString cardNo;             // "打印卡信息": the card printed, "" when its chip is unknown
    QString holder;             // and its holder (Cards.ClientName)
};

// One look at the visual-card requests of `computerName` (oldest first),
// with the card of chip identifier `chip` lying in the program's device:
// - "读卡": the card is presented through the workstation's newest
//   card-reader request (of `requestType` when one is given) and the row is
//   removed, in one transaction; while the workstation has no card-reader
//   request the row stays for a later look;
// - "打印卡信息": the row is removed and the card's number and holder (from
//   Cards by its chip) reported as what would be printed on its face.
// Rows of other types are left alone. A row the workstation withdrew
// meanwhile is not acted on. Throws db::DbError.
QList<VisualAction> serveVisualRequests(db::Database& db, const QString& computerName, const QString& chip,
                                        const QString& requestType = {});

// The line the stand-in prints for `action`.
QString describe(const VisualAction& action);

} // namespace cardreader
