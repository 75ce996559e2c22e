#pragma once

// The card operations' side of a commit whose outcome is not known
// (commitoutcome/CommitOutcome.h, commitoutcome/KeptCommits.h): the request is kept, with what
// its slip needs once it is found in, and the cashier told so
// (KeptCommits::keepAndTell). Before the
// same kind of request runs on that card or record again, its window asks
// KeptCommits::mayRun.
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"

#include <QJsonObject>
#include <QString>

namespace db { class Database; }

namespace cards {

// An operation on card `cardNo` went in (a reversal or cancellation of one of
// its records, kept under the record): a request on the card found in
// before is no longer alike a later one (KeptCommits::done).
void CardChanged(const QString& cardNo);

// The number a slip keeps under `key` (0 when it has none).
qint64 SlipId(const KeptCommit& kept, const QString& key);

// What the card operations do once a kept one is found in: the arrears
// collection offers its receipt. Once, at the station's start.
void RegisterKeptCardSlips();

} // namespace cards
