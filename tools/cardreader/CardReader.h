#pragma once

#include <QString>

namespace db { class Database; }

// Stand-in of the card-reader program: a card presented at a workstation is
// written into that workstation's pending request (Request_Affirm), as the
// reader program does.
namespace cardreader {

// Answers the newest request of `computerName` (of `requestType` when one is
// given) with `cardId`: ReturnValue and ReturnTime are set. Returns the
// request's ID, or 0 when the workstation has no such request.
qint64 presentCard(db::Database& db, const QString& computerName, const QString& cardId,
                   const QString& requestType = {});

} // namespace cardreader
