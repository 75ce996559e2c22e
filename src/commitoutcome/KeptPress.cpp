#include "commitoutcome/KeptCommits.h"

#include "commitoutcome/KeptShared.h"
#include "core/Failures.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <optional>

// A press on a subject that has a kept commit: the commit looked up first,
// and settled by a supervisor who has checked its record where the station
// cannot tell by itself.

using namespace kept;

namespace {

// One the station cannot tell, settled by a supervisor who has checked its
// record: the outcome, or none when not settled (declined, refused).
std::optional<CommitLookUp> checkedBySupervisor(db::Database& db, const QString& id, const QString& caption)
{
    int at = indexOfId(id);
    if (at < 0) return std::nullopt;
    const KeptCommit k = entries()[at];
    if (!supervisor()) {
        box::MsgBox(KeptCannotTellText(k), box::vbExclamation, caption);
        return std::nullopt;
    }
    if (box::MsgBox(KeptSupervisorQuestion(k), box::vbYesNo | box::vbExclamation | box::vbDefaultButton2, caption)
        != box::vbYes)
        return std::nullopt;
    QString who;
    try {
        who = supervisor()(caption);
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(KeptSupervisorFailedText(), CashierReason(e)), box::vbExclamation, caption);
        return std::nullopt;
    }
    if (who.isEmpty()) return std::nullopt;
    const int answer =
        box::MsgBox(KeptCheckedQuestion(k, who), box::vbYesNoCancel | box::vbQuestion | box::vbDefaultButton3, caption);
    if (answer != box::vbYes && answer != box::vbNo) return std::nullopt;
    const CommitLookUp outcome = answer == box::vbYes ? CommitLookUp::In : CommitLookUp::NotIn;
    // Settled meanwhile (the server answered the pass): told there.
    at = indexOfId(id);
    if (at < 0 || entries()[at].state != KeptCommit::State::Open) return std::nullopt;
    QScopedValueRollback guard(telling, true);
    // Not written: told so, and asked again at the next press.
    if (!settle(db, id, outcome, true, who)) return std::nullopt;
    return outcome;
}

// Each open kept commit of `venue` that `matches` is looked up first (the
// wait window shown, at most kOpenCommitWait) and settled, by a supervisor
// where the station cannot tell. False when what is asked must not run:
// one is still not known, was not settled, or went in on a spent subject.
bool settledFirst(db::Database& db, const QString& venue, const std::function<bool(const KeptCommit&)>& matches,
                  const QString& caption)
{
    const QList<KeptCommit> before = entries();
    for (const KeptCommit& k : before) {
        if (k.state != KeptCommit::State::Open || !matches(k) || !sameVenue(k.venue, venue)) continue;
        const QString id = k.id;
        // The pass leaves it alone while the press looks it up.
        const auto mark = [&id](bool on) {
            const int at = indexOfId(id);
            if (at >= 0) entries()[at].lookingUp = on;
        };
        mark(true);
        const auto unmark = qScopeGuard([&] { mark(false); });
        CommitProbe looked;
        LookUpCommit(db, k.commit, kOpenCommitWait, &looked, k.describe());
        const int at = indexOfId(id);
        if (at < 0 || entries()[at].state != KeptCommit::State::Open) {
            // Settled meanwhile, by a pass from the wait's events: told there.
            if (at >= 0 && entries()[at].state == KeptCommit::State::FoundIn && isSpent(k)) return false;
            continue;
        }
        looked = asKnown(entries()[at], looked);
        const CommitLookUp outcome = looked.outcome;
        switch (outcome) {
        case CommitLookUp::Unknown:
            box::MsgBox(KeptStillUnknownText(entries()[at]), box::vbExclamation, caption);
            return false;
        case CommitLookUp::CannotTell: {
            noteCannotTell(db, id, looked, true);
            const std::optional<CommitLookUp> checked = checkedBySupervisor(db, id, caption);
            if (!checked) return false;
            if (*checked == CommitLookUp::In && isSpent(k)) return false;
            break;
        }
        case CommitLookUp::In:
        case CommitLookUp::NotIn: {
            QScopedValueRollback guard(telling, true);
            if (!settle(db, id, outcome, true)) return false;
            if (outcome == CommitLookUp::In && isSpent(k)) return false;
            break;
        }
        }
    }
    return true;
}

} // namespace

bool KeptCommits::mayRun(db::Database& db, const CommitParticulars& request, const QString& caption)
{
    expireFoundIn();
    const QString venue = entries().isEmpty() ? QString() : venueOf(db);
    const auto sameKindAndSubject = [&request](const KeptCommit& k) { return isOn(k, request.kind, request.subject); };
    if (!settledFirst(db, venue, sameKindAndSubject, caption)) return false;
    // Of those found in alike, the one made last is asked about, once, and
    // only while nothing went in on its subject since it was made.
    const auto alike = [&](const KeptCommit& k) {
        return k.state == KeptCommit::State::FoundIn && k.particulars.sameRequest(request) && sameVenue(k.venue, venue);
    };
    std::optional<KeptCommit> latest;
    for (const KeptCommit& k : std::as_const(entries())) {
        if (!alike(k)) continue;
        if (!latest || wsclock::parse(latest->madeAt) <= wsclock::parse(k.madeAt)) latest = k;
    }
    if (!latest || doneSince(*latest)) return true;
    if (isSpent(*latest)) {
        box::MsgBox(KeptSpentText(*latest), box::vbExclamation, caption);
        return false;
    }
    if (box::MsgBox(KeptAgainQuestion(*latest), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, caption)
        != box::vbYes)
        return false;
    // Said yes to: the request runs as a new one, none alike asked again.
    entries().removeIf(alike);
    save();
    return true;
}

bool KeptCommits::knownFirst(db::Database& db, const QStringList& kinds, const QString& caption)
{
    expireFoundIn();
    if (entries().isEmpty()) return true;
    return settledFirst(db, venueOf(db), [&kinds](const KeptCommit& k) { return kinds.contains(k.particulars.kind); },
                        caption);
}

