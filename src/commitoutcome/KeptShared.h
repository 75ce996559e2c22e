#pragma once

// What the kept commits' own files share: the memory (KeptMemory.cpp), the
// station's pass and the settling (KeptPass.cpp), which the keep
// (KeptCommits.cpp) and a press and the supervisor's settlement
// (KeptPress.cpp) use. Not for the rest of the program, which uses
// KeptCommits.h. The windows' thread only.
#include "commitoutcome/KeptCommits.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class KeptStore;
namespace db { class Database; }

namespace kept {

// ---- the memory (KeptMemory.cpp) --------------------------------------------------

// This station's kept commits, in the order kept, and the file they outlive
// the process in.
QList<KeptCommit>& entries();
KeptStore& theStore();
// This station's kept commits written to the store; false (its reason in
// the store's lastError) when they could not be.
bool save();
// The supervisor's confirmation (KeptCommits::setSupervisor), and each
// kind's handling (KeptCommits::handle).
std::function<QString(const QString&)>& supervisor();
QHash<QString, KeptCommits::Handling>& handlings();
// The windows that show a subject as it now is once an operation on it is
// found in (FoundInWatch), by their number.
QMap<int, std::function<void(db::Database&, const KeptCommit&)>>& foundInWatches();
// What a notice about the kept commit `id` is about (box::Notify's topic):
// the station cannot tell, its key could not be read, its outcome could not
// be written. They go once it is settled, the outcome told in their place.
QString noticeTopic(const QString& id);
// A pass of the settler, or a press's settling, is telling the cashier:
// another pass started from its boxes' event loop waits for the next tick.
extern bool telling;

// How many times a connection of the station came back after it was lost.
quint64 connectionReturns();
// The kept commits just read or taken over note the connection's returns
// so far.
void noteTaken();
// When something last went in on a subject in this run (KeptCommits::done),
// by subjectKey.
QHash<QString, QDateTime>& lastDone();
QString subjectKey(const CommitParticulars& p);

// "pg:venue@16384" and "pg:venue" (kept while the server was away) alike.
bool sameVenue(const QString& a, const QString& b);
// Where `id` is among entries(); -1 where it is not.
int indexOfId(const QString& id);
// Of `kind`, on `subject`.
bool isOn(const KeptCommit& k, const QString& kind, const QString& subject);
// Found in, its subject is spent (KeptCommits::Handling::spent).
bool isSpent(const KeptCommit& k);
// Whether something went in on the subject of `k` after it was made.
bool doneSince(const KeptCommit& k);
// Found-in ones past KeptCommits::kJustFoundIn are forgotten.
void expireFoundIn();

// ---- telling and settling (KeptPass.cpp) -------------------------------------------

// Its "not known" in the log, once the server takes it; one kept only for
// that is then forgotten.
void logUnknown(db::Database& db, const QString& id);
// What a look-up of `k` tells, as the station has known `k` so far: one told
// its key not found (missing while its own record was there, or past its
// keeping) stays so until its key is found. Its own record, which may be another
// operation's, never settles it alone (its table of keys gone since), nor
// does a later look-up send a person to the key (one the server refused).
// One whose table of keys was found gone is never told not done by its key
// missing from the table made again, where its own record is one later work
// may write again or delete.
CommitProbe asKnown(const KeptCommit& k, CommitProbe looked);
// The station has found it cannot tell `id` by itself (`looked`: why, and
// whether its table of keys was there): kept so, logged, and told once for
// each reason: by a notice, unless the caller tells it now.
void noteCannotTell(db::Database& db, const QString& id, const CommitProbe& looked, bool callerTells);
// The outcome of `id` is known: written, logged, told and handled, once
// (see its comment). False where it was not settled.
bool settle(db::Database& db, const QString& id, CommitLookUp outcome, bool byPress, const QString& supervisor = {});

} // namespace kept
