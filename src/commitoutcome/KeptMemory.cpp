#include "commitoutcome/KeptShared.h"

#include "commitoutcome/KeptStore.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"

#include <QFileInfo>
#include <QtDebug>
#include <atomic>

// The memory of the operations told "not known": this station's kept
// commits, their file, and what the keep, the pass and a press ask of them.

namespace kept {

QList<KeptCommit>& entries()
{
    static QList<KeptCommit> e;
    return e;
}

KeptStore& theStore()
{
    static KeptStore s;
    return s;
}

bool save()
{
    return theStore().save(entries());
}

std::function<QString(const QString&)>& supervisor()
{
    static std::function<QString(const QString&)> f;
    return f;
}

QHash<QString, KeptCommits::Handling>& handlings()
{
    static QHash<QString, KeptCommits::Handling> h;
    return h;
}

QMap<int, std::function<void(db::Database&, const KeptCommit&)>>& foundInWatches()
{
    static QMap<int, std::function<void(db::Database&, const KeptCommit&)>> w;
    return w;
}

QString noticeTopic(const QString& id)
{
    return QStringLiteral("kept commit ") + id;
}

bool telling = false;

// How many times a connection of the station came back after it was lost
// (told on the connection's own thread). Counted from the first call on,
// made before the station meets any outage (setStore).
namespace {
std::atomic<quint64> returns{0};
} // namespace

quint64 connectionReturns()
{
    [[maybe_unused]] static const int hook = db::addConnectionBackHook([] { returns.fetch_add(1); });
    return returns.load();
}

void noteTaken()
{
    const quint64 now = connectionReturns();
    for (KeptCommit& k : entries())
        if (!k.lostHere && !k.returnsWhenTaken) k.returnsWhenTaken = now;
}

// When something last went in on a subject in this run (KeptCommits::done),
// by its sort and name.
QHash<QString, QDateTime>& lastDone()
{
    static QHash<QString, QDateTime> d;
    return d;
}

QString subjectKey(const CommitParticulars& p)
{
    return p.kind.section(u'.', 0, 0) + u'\n' + p.subject.toCaseFolded();
}

// ---- finding them -----------------------------------------------------------

// "pg:venue@16384": the database's name and its number on the server (a
// copy of it, or another venue of the same name elsewhere, is another
// number). A name alone ("pg:venue") was kept while the server was away:
// it stands for any database of that name.
bool sameVenue(const QString& a, const QString& b)
{
    if (a == b) return true;
    const QString an = a.section(u'@', 0, 0), bn = b.section(u'@', 0, 0);
    return an == bn && (!a.contains(u'@') || !b.contains(u'@'));
}

int indexOfId(const QString& id)
{
    for (int i = 0; i < entries().size(); ++i)
        if (entries()[i].id == id) return i;
    return -1;
}

// Of `kind`, on `subject`.
bool isOn(const KeptCommit& k, const QString& kind, const QString& subject)
{
    return k.particulars.kind == kind && k.particulars.subject.compare(subject, Qt::CaseInsensitive) == 0;
}

bool isSpent(const KeptCommit& k)
{
    return handlings().value(k.particulars.kind).spent;
}

// Whether something went in on the subject of `k` after it was made: done
// in this run since, or another kept one on it found in, made later. To
// the second of the workstation's clock: within the same second it is not
// taken as later (the question is asked).
bool doneSince(const KeptCommit& k)
{
    const QDateTime made = wsclock::parse(k.madeAt);
    if (!made.isValid()) return false;
    const QDateTime done = lastDone().value(subjectKey(k.particulars));
    if (done.isValid() && made.secsTo(done) > 0) return true;
    for (const KeptCommit& e : std::as_const(entries())) {
        if (e.id == k.id || e.state != KeptCommit::State::FoundIn || !e.particulars.sameSubject(k.particulars)) continue;
        const QDateTime later = wsclock::parse(e.madeAt);
        if (later.isValid() && made.secsTo(later) > 0) return true;
    }
    return false;
}

// Found-in ones past kJustFoundIn are forgotten.
void expireFoundIn()
{
    const QDateTime now = wsclock::now();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(KeptCommits::kJustFoundIn).count();
    const qsizetype before = entries().size();
    entries().removeIf([&](const KeptCommit& k) {
        if (k.state != KeptCommit::State::FoundIn) return false;
        const QDateTime at = wsclock::parse(k.settledAt);
        return !at.isValid() || at.secsTo(now) > seconds || at.secsTo(now) < -seconds;
    });
    if (entries().size() != before) save();
}

} // namespace kept

using namespace kept;

// ---- particulars --------------------------------------------------------------

bool CommitParticulars::sameRequest(const CommitParticulars& other) const
{
    return kind == other.kind && subject.compare(other.subject, Qt::CaseInsensitive) == 0 && amount == other.amount
        && detail == other.detail;
}

bool CommitParticulars::sameSubject(const CommitParticulars& other) const
{
    return kind.section(u'.', 0, 0) == other.kind.section(u'.', 0, 0)
        && subject.compare(other.subject, Qt::CaseInsensitive) == 0;
}

FoundInWatch::FoundInWatch(std::function<void(db::Database&, const KeptCommit&)> shown)
{
    static int last = 0;
    id_ = ++last;
    foundInWatches().insert(id_, std::move(shown));
}

FoundInWatch::~FoundInWatch()
{
    foundInWatches().remove(id_);
}

bool KeptCommits::connectionBackSince(const KeptCommit& kept)
{
    return kept.lostHere || (kept.returnsWhenTaken && connectionReturns() > *kept.returnsWhenTaken);
}

QString KeptCommits::venueOf(db::Database& db)
{
    const db::ConnectionInfo& info = db.info();
    if (db.engine() == db::Engine::Sqlite) {
        const QFileInfo file(info.database);
        return QStringLiteral("sqlite:") + (file.exists() ? file.canonicalFilePath() : info.database);
    }
    const QString name = QStringLiteral("pg:") + info.database;
    // Per connection, by its settings: a connection opened anew elsewhere
    // (another Database at the same address) is asked again.
    static QHash<const db::Database*, QPair<QString, QString>> known;
    const QString key = info.dataSource + u'/' + info.database;
    const auto it = known.constFind(&db);
    if (it != known.constEnd() && it->first == key) return it->second;
    QString venue = name;
    try {
        const db::RecordSet rs = db.query(QStringLiteral(
            "SELECT current_database() AS name, (SELECT oid FROM pg_database WHERE datname = current_database()) AS id"));
        if (!rs.isEmpty()) {
            venue = QStringLiteral("pg:") + rs.first().text(QStringLiteral("name")) + u'@'
                  + rs.first().text(QStringLiteral("id"));
            known.insert(&db, {key, venue});
        }
    } catch (const std::exception& e) {
        // Away: the name stands for it until it answers.
        qDebug().noquote() << "the venue's database was not named by the server:" << e.what();
    }
    return venue;
}
