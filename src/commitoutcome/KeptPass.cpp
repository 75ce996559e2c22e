#include "commitoutcome/KeptCommits.h"

#include "commitoutcome/KeptShared.h"
#include "commitoutcome/KeptStore.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <memory>

// The station's pass over its kept commits (settleOpen, on the settler's
// timer and when the connection comes back), and the settling it shares
// with a press: each told once, logged in the name of the till and cashier
// that made it.

using namespace kept;

namespace {

// The log's rows are in the name of the till and cashier that made it.
bool logAs(db::Database& db, const KeptCommit& k, const QString& row)
{
    return WriteErrorLog(db, row, k.till, k.cashier);
}

// Its "not known" row, once. One this station did not keep in this run
// may have been logged by the station that kept it, which then could not
// note so in its file (its folder read-only): the row found in the log is
// not written again. Looked for before, never taken for written: a row
// that is missing is worse than one written twice.
bool logUnknownRow(db::Database& db, const KeptCommit& k)
{
    if (!k.lostHere
        && ErrorLogHolds(db, KeptUnknownLogText(k), k.till, k.cashier) == std::optional<bool>(true))
        return true;
    return logAs(db, k, KeptUnknownLogText(k));
}

// Those still open whose key in the file could not be read, told once in
// the run: the cashier learns why the station may not tell them by itself.
void tellUnreadKeys()
{
    for (KeptCommit& k : entries()) {
        if (k.unreadKey.isEmpty() || k.unreadKeyTold || k.state != KeptCommit::State::Open) continue;
        k.unreadKeyTold = true;
        box::Notify(KeptUnreadKeyText(k), box::vbExclamation, k.caption, noticeTopic(k.id));
    }
}

// Its unread key in the log, once the server takes the row; then no longer
// kept, so that it is logged once.
void logUnreadKey(db::Database& db, const QString& id)
{
    const int at = indexOfId(id);
    if (at < 0 || entries()[at].unreadKey.isEmpty()) return;
    const KeptCommit k = entries()[at];
    if (!logAs(db, k, KeptUnreadKeyLogText(k))) return;
    const int now = indexOfId(id);
    if (now < 0) return;
    entries()[now].unreadKey.clear();
    save();
}

// The windows that show the subject of `k`, found in, show it as it now is.
// A window closed by one of them meanwhile is not asked.
void showFoundIn(db::Database& db, const KeptCommit& k, const std::function<void(const std::exception&)>& failed)
{
    for (const int id : foundInWatches().keys()) {
        const auto shown = foundInWatches().value(id);
        if (!shown) continue;
        try {
            shown(db, k);
        } catch (const std::exception& e) {
            failed(e);
        }
    }
}

int openCount()
{
    return int(std::count_if(entries().cbegin(), entries().cend(),
                             [](const KeptCommit& k) { return k.state == KeptCommit::State::Open; }));
}

// The answer limit of `db` held to `limit` while it lives.
class AnswerLimit {
public:
    AnswerLimit(db::Database& db, std::chrono::milliseconds limit) : db_(db), before_(db.answerLimit())
    {
        db_.setAnswerLimit(std::min(before_, limit));
    }
    ~AnswerLimit() { db_.setAnswerLimit(before_); }
    AnswerLimit(const AnswerLimit&) = delete;
    AnswerLimit& operator=(const AnswerLimit&) = delete;

private:
    db::Database& db_;
    std::chrono::milliseconds before_;
};

// A pass the cashier did not ask for holds the window no longer than a
// moment on a path gone silent.
constexpr std::chrono::milliseconds kPassAnswerLimit{1000};

} // namespace

namespace kept {

// Its "not known" in the log, once the server takes it; one kept only for
// that is then forgotten.
void logUnknown(db::Database& db, const QString& id)
{
    const int at = indexOfId(id);
    if (at < 0 || entries()[at].unknownLogged) return;
    if (!logUnknownRow(db, entries()[at])) return;
    const int now = indexOfId(id);
    if (now < 0) return;
    if (entries()[now].state == KeptCommit::State::LogOnly)
        entries().removeAt(now);
    else
        entries()[now].unknownLogged = true;
    save();
}

CommitProbe asKnown(const KeptCommit& k, CommitProbe looked)
{
    if (looked.outcome == CommitLookUp::Unknown) return looked;
    // Its key found, where its table is there, still proves it went in.
    if (looked.outcome == CommitLookUp::In && !looked.keysGone && !k.commit.key.isEmpty()) return looked;
    for (const CannotTellWhy why : {CannotTellWhy::KeyMissing, CannotTellWhy::KeyExpired})
        if (k.cannotTellsTold & (1u << int(why))) return {CommitLookUp::CannotTell, why};
    // Its table of keys found gone before and made again since: the key
    // went with it, so its absence proves nothing, and its own record
    // tells only where later work leaves it as it was.
    if (looked.outcome == CommitLookUp::NotIn && (k.keysGone || k.keysGoneTold != 0) && k.commit.mark.rewritable())
        return {CommitLookUp::CannotTell, CannotTellWhy::RecordRewritable, true};
    return looked;
}

// The station has found it cannot tell `id` by itself: kept so, logged,
// and told once for each reason: by a notice, unless the caller tells it now.
void noteCannotTell(db::Database& db, const QString& id, const CommitProbe& looked, bool callerTells)
{
    const CannotTellWhy why = looked.why;
    const int at = indexOfId(id);
    if (at < 0 || why == CannotTellWhy::None) return;
    KeptCommit& k = entries()[at];
    const bool newly = k.cannotTell != why || k.keysGone != looked.keysGone;
    // A reason not told before is told, with its own instruction (a standby
    // answering becomes a server switched over once it is promoted; the
    // table of keys gone sends the supervisor to the operation's own record
    // where the key was named before); one told already is not told again
    // when answers alternate between them.
    const quint32 bit = 1u << int(why);
    quint32& told = looked.keysGone ? k.keysGoneTold : k.cannotTellsTold;
    const bool untold = !k.cannotTellTold || !(told & bit);
    const bool notice = !callerTells && untold;
    if (!newly && !untold) return;
    k.cannotTell = why;
    k.keysGone = looked.keysGone;
    k.cannotTellTold = true;
    told |= bit;
    save();
    const KeptCommit copy = k;
    // Its "not known" not yet in the log (the server was away when it was
    // kept, and a press found it back first): that row says the reason and
    // the record to check, so the reason's own row would say it again. A
    // reason logged before is not logged again when the answers come back
    // to it: one row per reason, as one notice.
    if (!copy.unknownLogged)
        logUnknown(db, id);
    else if (untold)
        logAs(db, copy, KeptCannotTellLogText(copy));
    // One notice stands for an operation, its latest: what was told of it
    // before (the key to look for, a table since gone) would send a
    // supervisor to evidence that no longer tells. Told by the caller (a
    // press's box), none is left of it.
    if (untold) box::withdrawNotices(noticeTopic(copy.id));
    if (notice) box::Notify(KeptCannotTellText(copy), box::vbExclamation, copy.caption, noticeTopic(copy.id));
}

// The outcome of the kept commit `id` is known: written so first, and only
// once the file says so logged, told, and its handling done; forgotten, or
// kept a while as found in. Only one still open is settled, so that it is
// told once. Where the file that holds it open could not be written, it
// stays open, nothing logged, told or run (a station that ended would leave
// it to be told again): false, told why (by a pass once, which tries again
// at its next round). `supervisor`: who checked it, where the station could not
// tell by itself.
bool settle(db::Database& db, const QString& id, CommitLookUp outcome, bool byPress, const QString& supervisor)
{
    const int at = indexOfId(id);
    if (at < 0 || entries()[at].state != KeptCommit::State::Open
        || (outcome != CommitLookUp::In && outcome != CommitLookUp::NotIn))
        return false;
    const KeptCommit k = entries()[at];
    const bool in = outcome == CommitLookUp::In;
    QList<KeptCommit> settled = entries();
    if (in) {
        settled[at].state = KeptCommit::State::FoundIn;
        settled[at].settledAt = wsclock::nowText();
        settled[at].unknownLogged = true;
    } else {
        settled.removeAt(at);
    }
    // One the file never held (it could not be written when kept) is told
    // in this run whatever the write does: no station would tell it again.
    if (!theStore().save(settled) && theStore().holdsOpen(id)) {
        const QString why = theStore().lastError();
        qWarning().noquote() << "the outcome of a commit not known could not be written, so it is not told yet:"
                             << k.describe() << why;
        if (byPress) {
            box::MsgBox(KeptNotRecordedText(k, why), box::vbExclamation, k.caption);
        } else if (!k.notRecordedTold) {
            // A pass says so once in this run, so that the cashier knows
            // why nothing is told, and tries again at each round.
            entries()[at].notRecordedTold = true;
            box::Notify(KeptNotRecordedText(k, why), box::vbExclamation, k.caption, noticeTopic(k.id));
        }
        return false;
    }
    entries() = settled;
    if (!k.unknownLogged) logUnknownRow(db, k);
    logAs(db, k, KeptSettledLogText(k, in, supervisor));
    const QString text = !supervisor.isEmpty() ? KeptCheckedText(k, in, supervisor)
                       : in                    ? KeptFoundInText(k)
                                               : KeptNotInText(k);
    const int style = in ? box::vbInformation : box::vbExclamation;
    const KeptCommits::Handling handling = in ? handlings().value(k.particulars.kind) : KeptCommits::Handling{};
    const auto failed = [k](const std::exception& e) {
        box::MsgBox(box::withReason(KeptShownFailedText(k), CashierReason(e)), box::vbExclamation, k.caption);
    };
    // The slip is offered once the cashier has read what happened (a
    // question shown at once would cover the notice), and always after the
    // operation's own after-effects. A notice closed before they have run
    // (a presenter that closes it at once) leaves it due, offered after
    // them on `db`; a notice closed later offers it on the station's own
    // connection.
    auto now = std::make_shared<bool>(true);
    auto due = std::make_shared<bool>(byPress);
    // What was told of it before (the station cannot tell, …) no longer
    // holds: the outcome is told in its place.
    box::withdrawNotices(noticeTopic(k.id));
    if (byPress) {
        box::MsgBox(text, style, k.caption);
    } else {
        std::function<void()> offer;
        if (handling.offerSlip)
            offer = [now, due, offerSlip = handling.offerSlip, k, failed] {
                if (*now) {
                    *due = true;
                    return;
                }
                if (!db::hasAdoConn()) return;
                try {
                    offerSlip(db::AdoConn(), k);
                } catch (const std::exception& e) {
                    failed(e);
                }
            };
        box::Notify(text, style, k.caption, {}, offer);
    }
    if (in) {
        try {
            if (handling.afterIn) handling.afterIn(db, k);
            showFoundIn(db, k, failed);
            if (*due && handling.offerSlip) handling.offerSlip(db, k);
        } catch (const std::exception& e) {
            failed(e);
        }
    }
    *now = false;
    return true;
}

} // namespace kept

int KeptCommits::settleOpen(db::Database& db)
{
    expireFoundIn();
    if (telling || db.inTransaction()) return openCount();
    QScopedValueRollback guard(telling, true);
    // Stations of this till that ended left theirs to it.
    theStore().adoptEnded(entries(), PCName);
    noteTaken();
    for (const QString& path : theStore().takeUntold()) box::Notify(KeptSetAsideText(path), box::vbExclamation);
    if (const std::optional<KeptStore::FormerLeft> left = theStore().takeFormerLeft())
        box::Notify(KeptFormerLeftText(left->commits, left->file, left->why), box::vbExclamation);
    tellUnreadKeys();
    if (entries().isEmpty() && theStore().unlogged().isEmpty()) return 0;

    // The pass's own look-ups, each held to a short answer limit; what
    // follows a settling waits as the station does.
    struct Found {
        QString id;
        CommitProbe probe;
    };
    QList<Found> found;
    {
        const AnswerLimit limit(db, kPassAnswerLimit);
        // A file set aside stays to be logged until the server takes its row.
        for (const QString& path : theStore().unlogged()) {
            if (db.isLost()) break;
            if (WriteErrorLog(db, KeptSetAsideLogText(path))) theStore().logged(path);
        }
        const QString venue = venueOf(db);
        QStringList ids;
        // Its "not known" first, in the venue it was made in.
        for (const KeptCommit& k : std::as_const(entries()))
            if (!k.unknownLogged && k.state != KeptCommit::State::FoundIn && sameVenue(k.venue, venue)) ids << k.id;
        for (const QString& id : std::as_const(ids)) {
            if (db.isLost()) break;
            logUnknown(db, id);
        }
        ids.clear();
        for (const KeptCommit& k : std::as_const(entries()))
            if (!k.unreadKey.isEmpty() && k.state == KeptCommit::State::Open && sameVenue(k.venue, venue)) ids << k.id;
        for (const QString& id : std::as_const(ids)) {
            if (db.isLost()) break;
            logUnreadKey(db, id);
        }
        ids.clear();
        for (const KeptCommit& k : std::as_const(entries()))
            if (k.state == KeptCommit::State::Open && !k.lookingUp && sameVenue(k.venue, venue)) ids << k.id;
        for (const QString& id : std::as_const(ids)) {
            const int at = indexOfId(id);
            if (at < 0) continue;
            const CommitProbe probe =
                asKnown(entries()[at], ProbeCommit(db, entries()[at].commit, &entries()[at].endAsked));
            if (probe.outcome == CommitLookUp::Unknown && db.isLost()) break;
            found << Found{id, probe};
        }
    }
    for (const Found& f : std::as_const(found)) {
        if (f.probe.outcome == CommitLookUp::CannotTell)
            noteCannotTell(db, f.id, f.probe, false);
        else
            settle(db, f.id, f.probe.outcome, false);
    }
    return openCount();
}

// ---- the settler -------------------------------------------------------------------

namespace {
CommitSettler* running = nullptr;

std::function<bool()>& holdOff()
{
    static std::function<bool()> f;
    return f;
}
} // namespace

CommitSettler::CommitSettler(std::chrono::milliseconds interval, Start start)
    : timer_(new QTimer), started_(start == Start::Now)
{
    running = this;
    timer_->setInterval(int(interval.count()));
    QObject::connect(timer_, &QTimer::timeout, [this] { tick(); });
    timer_->start();
    // The connection's return comes inside a statement: the pass follows it,
    // once the windows' thread is free.
    backHook_ = db::addConnectionBackHook([] { CommitSettler::settleSoon(); });
}

CommitSettler::~CommitSettler()
{
    db::removeConnectionBackHook(backHook_);
    running = nullptr;
    delete timer_;
}

void CommitSettler::settleSoon()
{
    CommitSettler* s = running;
    if (!s) return;
    QMetaObject::invokeMethod(s->timer_, [s] { s->tick(); }, Qt::QueuedConnection);
}

void CommitSettler::cashierIn()
{
    if (running) running->started_ = true;
    settleSoon();
}

void CommitSettler::setHoldOff(std::function<bool()> f)
{
    holdOff() = std::move(f);
}

void CommitSettler::tick()
{
    if (!started_ || !db::hasAdoConn()) return;
    if (holdOff() && holdOff()()) return;
    try {
        KeptCommits::settleOpen(db::AdoConn());
    } catch (const std::exception& e) {
        // A pass that failed is made again at the next tick.
        qWarning().noquote() << "settling the commits not known failed:" << e.what();
    }
}
