#include "commitoutcome/KeptStore.h"

#include "commitoutcome/CommitKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QRegularExpression>
#include <QUuid>
#include <QSet>
#include <QtDebug>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Of a key changed in the file, as much as the cashier is told of it.
constexpr qsizetype kUnreadKeyKept = 64;

// A mark's condition read back from the file is the program's own text
// again only if it is made of what the program's marks are made of: column
// names, bound values, comparisons, AND, IS [NOT] NULL, COALESCE with a
// constant. Anything else (a file written by hand) is refused, never sent.
bool conditionIsOurs(const QString& condition, int params)
{
    // Each thread's own (the former file's take-over reads entries too): a
    // pattern is reentrant, not shared.
    static thread_local const QRegularExpression token(QStringLiteral(
        R"(\s+|[A-Za-z_][A-Za-z0-9_]*|\?|<>|<=|>=|=|<|>|\(|\)|,|''|-?[0-9]+(\.[0-9]+)?)"));
    static const QSet<QString> refused = {
        QStringLiteral("SELECT"), QStringLiteral("FROM"),   QStringLiteral("WHERE"),  QStringLiteral("UNION"),
        QStringLiteral("OR"),     QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
        QStringLiteral("DROP"),   QStringLiteral("ALTER"),  QStringLiteral("CREATE"), QStringLiteral("EXISTS"),
        QStringLiteral("CASE"),   QStringLiteral("WHEN"),   QStringLiteral("LIKE"),   QStringLiteral("IN"),
        QStringLiteral("INTO"),   QStringLiteral("JOIN"),   QStringLiteral("LIMIT"),  QStringLiteral("EXECUTE")};
    QStringList tokens;
    for (qsizetype at = 0; at < condition.size();) {
        const QRegularExpressionMatch m =
            token.match(condition, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || m.capturedLength() == 0) return false;
        if (!m.captured().trimmed().isEmpty()) tokens << m.captured();
        at += m.capturedLength();
    }
    int marks = 0;
    for (int i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens[i];
        const QString upper = t.toUpper();
        if (t == u'?') ++marks;
        if (!(t.front().isLetter() || t.front() == u'_')) continue;
        if (refused.contains(upper)) return false;
        const bool call = i + 1 < tokens.size() && tokens[i + 1] == u'(';
        if (call && upper != QLatin1String("COALESCE")) return false;
        if (!call && upper == QLatin1String("COALESCE")) return false;
    }
    return marks == params;
}

bool tableIsOurs(const QString& table)
{
    static thread_local const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.match(table).hasMatch();
}

// A bound value in the file: its kind and its text, so that it is bound
// again as the same type.
QJsonObject paramToJson(const QVariant& v)
{
    if (v.isNull()) return {{QStringLiteral("t"), QStringLiteral("null")}};
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return {{QStringLiteral("t"), QStringLiteral("int")}, {QStringLiteral("v"), QString::number(v.toLongLong())}};
    case QMetaType::Bool:
        return {{QStringLiteral("t"), QStringLiteral("bool")}, {QStringLiteral("v"), v.toBool()}};
    default:
        return {{QStringLiteral("t"), QStringLiteral("text")}, {QStringLiteral("v"), v.toString()}};
    }
}

QVariant paramFromJson(const QJsonObject& o)
{
    const QString t = o.value(QStringLiteral("t")).toString();
    if (t == QLatin1String("int")) return o.value(QStringLiteral("v")).toString().toLongLong();
    if (t == QLatin1String("bool")) return o.value(QStringLiteral("v")).toBool();
    if (t == QLatin1String("text")) return o.value(QStringLiteral("v")).toString();
    return QVariant();
}

// Why the station cannot tell, by name in the file: a name says the same
// reason whatever order the reasons come in. "" for None and for a number
// that is no reason.
QString reasonName(CannotTellWhy why)
{
    switch (why) {
    case CannotTellWhy::None: return {};
    case CannotTellWhy::NotNamed: return QStringLiteral("NotNamed");
    case CannotTellWhy::Unseen: return QStringLiteral("Unseen");
    case CannotTellWhy::Standby: return QStringLiteral("Standby");
    case CannotTellWhy::OtherServer: return QStringLiteral("OtherServer");
    case CannotTellWhy::Failed: return QStringLiteral("Failed");
    case CannotTellWhy::ServerNotNamed: return QStringLiteral("ServerNotNamed");
    case CannotTellWhy::ServerSwitched: return QStringLiteral("ServerSwitched");
    case CannotTellWhy::KeyExpired: return QStringLiteral("KeyExpired");
    case CannotTellWhy::KeyMissing: return QStringLiteral("KeyMissing");
    case CannotTellWhy::RecordRewritable: return QStringLiteral("RecordRewritable");
    }
    return {};
}

// Every reason but None, in their order (1 on).
const QList<CannotTellWhy>& allReasons()
{
    static const QList<CannotTellWhy> all = [] {
        QList<CannotTellWhy> reasons;
        for (int n = 1; !reasonName(CannotTellWhy(n)).isEmpty(); ++n) reasons << CannotTellWhy(n);
        return reasons;
    }();
    return all;
}

// The reason a value of the file names: its name, or the number an
// earlier version wrote (the reasons' order then is their order now);
// None for anything else.
CannotTellWhy reasonFromJson(const QJsonValue& v)
{
    for (const CannotTellWhy why : allReasons())
        if (v.isString() ? v.toString() == reasonName(why) : v.toInteger(-1) == int(why)) return why;
    return CannotTellWhy::None;
}

// The reasons told, one bit each by their number in memory, by name in the
// file.
QJsonArray reasonsToJson(quint32 told)
{
    QJsonArray names;
    for (const CannotTellWhy why : allReasons())
        if (told & (1u << int(why))) names.append(reasonName(why));
    return names;
}

quint32 reasonsFromJson(const QJsonArray& names)
{
    quint32 told = 0;
    for (const QJsonValue& v : names)
        if (const CannotTellWhy why = reasonFromJson(v); v.isString() && why != CannotTellWhy::None)
            told |= 1u << int(why);
    return told;
}


} // namespace

// ---- the former file's take-over -----------------------------------------------

// The take-over of the former file on a thread of its own: the windows'
// thread asks for a try and collects what the tries found, never waiting
// for the former file's folder. A try runs when asked, one at a time, until
// nothing of the till is left there. What it shares lives as long as the
// thread does, even one given up at the end (see stop).
class KeptStore::FormerTakeOver {
public:
    FormerTakeOver(const QString& store, const QString& former) : shared_(std::make_shared<Shared>())
    {
        shared_->store = store;
        shared_->former = former;
    }
    ~FormerTakeOver() { stop(); }
    FormerTakeOver(const FormerTakeOver&) = delete;
    FormerTakeOver& operator=(const FormerTakeOver&) = delete;

    // A try for `till` once the thread is free: at once where it waits.
    void ask(const QString& till)
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->over || shared_->stop.load()) return;
        shared_->till = till;
        shared_->due = true;
        if (!thread_.joinable()) thread_ = std::thread([s = shared_] { run(*s); });
        shared_->wake.notify_all();
    }

    // What the tries found since the last call: `tried` the last one's
    // leavings, and the files they set aside.
    struct Found {
        bool tried = false;
        QString why;
        QList<KeptCommit> left;
        QStringList setAside;
    };
    Found take()
    {
        const std::lock_guard lock(shared_->mutex);
        return std::exchange(shared_->found, {});
    }

private:
    struct Shared {
        QString store;
        QString former;
        std::mutex mutex;
        std::condition_variable wake;
        std::atomic<bool> stop{false};
        bool due = false;
        bool over = false;
        bool ended = false;
        QString till;
        Found found;
    };

    // Asked to stop, the thread ends at its next step; a step held by the
    // former file's folder (a share gone silent) is not waited for past
    // kStopWait: the program's end is not held by a share either. Such a
    // thread touches nothing but its own once it returns, and ends.
    static constexpr std::chrono::seconds kStopWait{8};
    void stop()
    {
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->stop.store(true);
        }
        shared_->wake.notify_all();
        if (!thread_.joinable()) return;
        std::unique_lock lock(shared_->mutex);
        const bool ended = shared_->wake.wait_for(lock, kStopWait, [this] { return shared_->ended; });
        lock.unlock();
        if (ended) {
            thread_.join();
        } else {
            qWarning().noquote() << "the take-over of" << shared_->former
                                 << "is held by its folder and is left to end with the program";
            thread_.detach();
        }
    }

    static void run(Shared& s)
    {
        QString said;
        for (;;) {
            QString till;
            {
                std::unique_lock lock(s.mutex);
                s.wake.wait(lock, [&s] { return s.stop.load() || s.due; });
                if (s.stop.load()) break;
                s.due = false;
                till = s.till;
            }
            FormerTry t;
            {
                // A station of its own, whose lock is held while it works:
                // what it moved is an ended station's once it gives it up.
                KeptStore mover;
                // Its lock refused is said below as the take-over's
                // trouble, once while it lasts: the windows' station says
                // its own beside the same file, once.
                mover.saysLockRefusal_ = false;
                mover.open(s.store);
                t = mover.moveFormer(s.former, till, s.stop);
                mover.open({});
            }
            if (s.stop.load()) break;
            // Said once while it stays the same.
            if (!t.trouble.isEmpty() && t.trouble != said)
                qWarning().noquote() << "the commits not known that an earlier version kept in" << s.former
                                     << "are not taken over yet:" << t.trouble;
            said = t.trouble;
            const std::lock_guard lock(s.mutex);
            s.found.tried = true;
            s.found.why = t.why;
            s.found.left = t.left;
            s.found.setAside << t.setAside;
            if (t.over) {
                s.over = true;
                break;
            }
        }
        {
            const std::lock_guard lock(s.mutex);
            s.ended = true;
        }
        s.wake.notify_all();
    }

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

KeptStore::KeptStore() = default;
KeptStore::~KeptStore() = default;

QJsonObject KeptStore::toJson(const KeptCommit& k)
{
    QJsonArray params;
    for (const QVariant& v : k.commit.mark.params) params.append(paramToJson(v));
    const CommitParticulars& p = k.particulars;
    const QString state = k.state == KeptCommit::State::FoundIn ? QStringLiteral("in")
                        : k.state == KeptCommit::State::LogOnly ? QStringLiteral("log")
                                                                : QStringLiteral("open");
    return {
        {QStringLiteral("id"), k.id},
        {QStringLiteral("kind"), p.kind},
        {QStringLiteral("operation"), p.operation},
        {QStringLiteral("subject"), p.subject},
        {QStringLiteral("subjectText"), p.subjectText},
        {QStringLiteral("amount"), p.amount ? QJsonValue(p.amount->toDbText()) : QJsonValue()},
        {QStringLiteral("detail"), p.detail},
        {QStringLiteral("note"), p.note},
        {QStringLiteral("caption"), k.caption},
        {QStringLiteral("madeAt"), k.madeAt},
        {QStringLiteral("till"), k.till},
        {QStringLiteral("cashier"), k.cashier},
        {QStringLiteral("venue"), k.venue},
        {QStringLiteral("table"), k.commit.mark.table},
        {QStringLiteral("condition"), k.commit.mark.condition},
        {QStringLiteral("params"), params},
        {QStringLiteral("record"), k.commit.mark.record == CommitMark::Record::Inserted ? QStringLiteral("inserted")
                                                                                        : QStringLiteral("rewritable")},
        {QStringLiteral("pid"), QString::number(k.commit.session.pid)},
        {QStringLiteral("started"), k.commit.session.started},
        {QStringLiteral("server"), k.commit.session.server},
        {QStringLiteral("key"), k.commit.key},
        {QStringLiteral("unreadKey"), k.unreadKey},
        {QStringLiteral("slip"), k.slip},
        {QStringLiteral("state"), state},
        {QStringLiteral("settledAt"), k.settledAt},
        {QStringLiteral("unknownLogged"), k.unknownLogged},
        {QStringLiteral("cannotTell"), k.cannotTell == CannotTellWhy::None ? QJsonValue() : reasonName(k.cannotTell)},
        {QStringLiteral("cannotTellTold"), k.cannotTellTold},
        {QStringLiteral("cannotTellsTold"), reasonsToJson(k.cannotTellsTold)},
        {QStringLiteral("keysGone"), k.keysGone},
        {QStringLiteral("keysGoneTold"), reasonsToJson(k.keysGoneTold)},
        {QStringLiteral("station"), k.station},
    };
}

std::optional<KeptCommit> KeptStore::fromJson(const QJsonObject& o)
{
    KeptCommit k;
    k.id = o.value(QStringLiteral("id")).toString();
    CommitParticulars& p = k.particulars;
    p.kind = o.value(QStringLiteral("kind")).toString();
    p.operation = o.value(QStringLiteral("operation")).toString();
    p.subject = o.value(QStringLiteral("subject")).toString();
    p.subjectText = o.value(QStringLiteral("subjectText")).toString();
    const QJsonValue amount = o.value(QStringLiteral("amount"));
    if (amount.isString()) {
        bool ok = false;
        p.amount = Money::parse(amount.toString(), &ok);
        if (!ok) return std::nullopt;
    }
    p.detail = o.value(QStringLiteral("detail")).toString();
    p.note = o.value(QStringLiteral("note")).toString();
    k.caption = o.value(QStringLiteral("caption")).toString();
    // An older store named the moment "keptAt".
    k.madeAt = o.value(o.contains(QStringLiteral("madeAt")) ? QStringLiteral("madeAt") : QStringLiteral("keptAt")).toString();
    k.till = o.value(QStringLiteral("till")).toString();
    k.cashier = o.value(QStringLiteral("cashier")).toString();
    k.venue = o.value(QStringLiteral("venue")).toString();
    k.commit.mark.table = o.value(QStringLiteral("table")).toString();
    k.commit.mark.condition = o.value(QStringLiteral("condition")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("params")).toArray()) k.commit.mark.params << paramFromJson(v.toObject());
    // One kept by an earlier version does not say what its record is: taken
    // for one that later work may write again, whose absence proves nothing.
    k.commit.mark.record = o.value(QStringLiteral("record")).toString() == QLatin1String("inserted")
                             ? CommitMark::Record::Inserted
                             : CommitMark::Record::Rewritable;
    k.commit.session.pid = o.value(QStringLiteral("pid")).toString().toLongLong();
    k.commit.session.started = o.value(QStringLiteral("started")).toString();
    k.commit.session.server = o.value(QStringLiteral("server")).toString();
    // One kept by an earlier version wrote no key: its mark alone tells.
    k.commit.key = o.value(QStringLiteral("key")).toString();
    k.commit.madeAt = k.madeAt;
    k.unreadKey = o.value(QStringLiteral("unreadKey")).toString();
    // A key changed in the file (by hand, or a damaged byte) is never taken
    // for its key: its absence would tell "not done" of one that went in.
    // The commit is kept, looked up by its own record as one without a key,
    // and the cashier is told (KeptCommits' pass).
    if (!k.commit.key.isEmpty() && !commitkeys::isKey(k.commit.key)) {
        k.unreadKey = k.commit.key.left(kUnreadKeyKept);
        k.commit.key.clear();
    }
    k.slip = o.value(QStringLiteral("slip")).toObject();
    const QString state = o.value(QStringLiteral("state")).toString();
    k.state = state == QLatin1String("in")    ? KeptCommit::State::FoundIn
            : state == QLatin1String("log") ? KeptCommit::State::LogOnly
                                              : KeptCommit::State::Open;
    k.settledAt = o.value(QStringLiteral("settledAt")).toString();
    k.unknownLogged = o.value(QStringLiteral("unknownLogged")).toBool();
    k.cannotTell = reasonFromJson(o.value(QStringLiteral("cannotTell")));
    k.cannotTellTold = o.value(QStringLiteral("cannotTellTold")).toBool();
    // An earlier version wrote the reasons told as their bits, and one before
    // it only whether the reason was told.
    const QJsonValue told = o.value(QStringLiteral("cannotTellsTold"));
    k.cannotTellsTold = told.isArray()    ? reasonsFromJson(told.toArray())
                      : told.isDouble()   ? quint32(told.toInteger())
                      : k.cannotTellTold && k.cannotTell != CannotTellWhy::None ? 1u << int(k.cannotTell)
                                                                                 : 0u;
    k.keysGone = o.value(QStringLiteral("keysGone")).toBool();
    k.keysGoneTold = reasonsFromJson(o.value(QStringLiteral("keysGoneTold")).toArray());
    // One of an earlier version names no station (it named a number): its
    // station has ended.
    k.station = o.value(QStringLiteral("station")).toString();
    if (k.id.isEmpty() || p.kind.isEmpty()) return std::nullopt;
    // One kept only for its log row names nothing to look up.
    if (k.state != KeptCommit::State::LogOnly
        && (!tableIsOurs(k.commit.mark.table)
            || !conditionIsOurs(k.commit.mark.condition, int(k.commit.mark.params.size()))))
        return std::nullopt;
    return k;
}

// ---- the stations -----------------------------------------------------------

QString KeptStore::stationPath(const QString& file, const QString& station) const
{
    return file + QStringLiteral(".station-%1.lock").arg(station);
}

// The lock that says this station runs: taken at the start, or, where the
// folder could not be written then, before the first write.
bool KeptStore::holdStation()
{
    if (stationLock_.held()) return true;
    if (path_.isEmpty()) return false;
    // Another station looks at it for a moment now and then.
    if (stationLock_.take(stationPath(path_, station_), std::chrono::seconds(2))) {
        lockRefusalSaid_ = false;
        return true;
    }
    lastError_ = stationLock_.error() ? files::problemText(stationLock_.error())
                                      : QStringLiteral("文件正被另一台收银程序占用");
    // Asked at every pass: a folder that cannot be written would say it
    // every few seconds.
    if (saysLockRefusal_ && !std::exchange(lockRefusalSaid_, true))
        qWarning().noquote() << "this station could not hold its lock beside" << path_ << ":" << lastError_;
    return false;
}

// Whether the station `station` of the file `file` has ended, so that its
// kept commits may be taken over by another of its till. Not when it cannot
// be told.
bool KeptStore::stationEnded(const QString& file, const QString& station) const
{
    if (station.isEmpty()) return true;
    if (station == station_) return false;
    // A name that could not be a station's names a file of nothing.
    static thread_local const QRegularExpression name(QStringLiteral("^[0-9a-f-]{36}$"));
    if (!name.match(station).hasMatch()) return true;
    return files::HeldLock::isHeld(stationPath(file, station)) == std::optional<bool>(false);
}

// Lock files of stations that ended (a station killed leaves its own) go;
// a station starting meanwhile takes its own again (HeldLock::take).
void KeptStore::removeEndedLocks()
{
    const QFileInfo file(path_);
    const QString own = QFileInfo(stationPath(path_, station_)).fileName();
    for (const QString& name : file.dir().entryList({file.fileName() + QStringLiteral(".station-*.lock")}, QDir::Files)) {
        if (name == own) continue;
        files::HeldLock ended;
        if (ended.take(file.dir().filePath(name))) ended.release(true);
    }
}

// The lock files of the ended stations `stations` of the file `file` go
// (one started again meanwhile holds its own: it stays).
void KeptStore::removeStationLocks(const QString& file, const QSet<QString>& stations) const
{
    for (const QString& station : stations) {
        files::HeldLock gone;
        if (gone.take(stationPath(file, station))) gone.release(true);
    }
}

// The lock of the file `file`, held for one read and write.
bool KeptStore::lockFile(files::HeldLock& lock, const QString& file)
{
    if (lock.take(file + QStringLiteral(".lock"), std::chrono::seconds(2))) return true;
    lastError_ = lock.error() ? files::problemText(lock.error()) : QStringLiteral("文件正被另一台收银程序占用");
    qWarning().noquote() << "the lock of" << file << "could not be taken:" << lastError_;
    return false;
}

// Under the lock of `file`: no write of it is under way, so the files of
// writes beside it are what writes cut short left (a station killed at the
// rename), which hold kept commits in clear.
void KeptStore::removeLeftWrites(const QString& file)
{
    for (const QString& left : files::leftWrites(file)) {
        if (QFile::remove(left))
            qWarning().noquote() << "a write cut short left" << left << ": removed";
        else
            qWarning().noquote() << "a write cut short left" << left << ", which could not be removed";
    }
}

void KeptStore::open(const QString& path, const QString& former)
{
    // The take-over writes as a station of its own: stopped before this
    // one's lock is given up, so that it never outlives the store.
    formerTakeOver_.reset();
    stationLock_.release(true);
    // Another file: its lock's refusal is its own.
    if (path != path_) lockRefusalSaid_ = false;
    path_ = path;
    former_.clear();
    formerLeft_.clear();
    formerWhy_.clear();
    formerLeftTold_.clear();
    station_.clear();
    openInFile_.clear();
    notFlushed_ = false;
    setAside_.clear();
    setAsideTold_ = 0;
    unlogged_.clear();
    lastError_.clear();
    if (path_.isEmpty()) return;
    const QFileInfo file(path_);
    // The data folder of a computer the program never ran on yet.
    if (!file.dir().exists() && !QDir().mkpath(file.absolutePath()))
        qWarning().noquote() << "the folder of" << path_ << "could not be made";
    if (!former.isEmpty() && QFileInfo(former).absoluteFilePath() != file.absoluteFilePath()) {
        former_ = former;
        formerTakeOver_ = std::make_unique<FormerTakeOver>(path_, former_);
    }
    station_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!holdStation()) return;
    removeEndedLocks();
    files::HeldLock lock;
    if (lockFile(lock, path_)) removeLeftWrites(path_);
}

// ---- the file ---------------------------------------------------------------

struct KeptStore::FileRead {
    bool readable = true; // or absent
    bool damaged = false; // there, but not a store
    QString error;
    QList<QJsonObject> entries;
    // The former file's entries taken over into this one, kept apart so
    // that no station takes them again while that file still holds them.
    QStringList moved;
};

KeptStore::FileRead KeptStore::read(const QString& file) const
{
    FileRead r;
    QFile f(file);
    if (!f.exists()) return r;
    if (!f.open(QIODevice::ReadOnly)) {
        r.readable = false;
        r.error = f.errorString();
        return r;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    const QJsonValue kept = doc.isObject() ? doc.object().value(QStringLiteral("kept")) : QJsonValue();
    if (!kept.isArray()) {
        r.damaged = true;
        r.error = doc.isNull() ? error.errorString() : QStringLiteral("no list of kept commits");
        return r;
    }
    for (const QJsonValue& v : kept.toArray()) {
        if (!v.isObject()) {
            r.damaged = true;
            r.error = QStringLiteral("an entry that is no object");
            r.entries.clear();
            return r;
        }
        r.entries << v.toObject();
    }
    for (const QJsonValue& v : doc.object().value(QStringLiteral("moved")).toArray())
        if (v.isString()) r.moved << v.toString();
    return r;
}

// An unreadable file is set aside whole beside itself, under a name of its
// own, never written over: what it held is for a person to read.
bool KeptStore::setAsideDamaged(const QString& file, const QString& why)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = file + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFile::exists(target); ++n) target = file + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(file, target)) {
        lastError_ = QStringLiteral("无法把已损坏的文件另存");
        qWarning().noquote() << "the unreadable store" << file << "could not be set aside as" << target;
        return false;
    }
    qWarning().noquote() << "the store" << file << "was unreadable (" << why << ") and is set aside as" << target;
    setAside_ << target;
    unlogged_ << target;
    return true;
}

QStringList KeptStore::takeUntold()
{
    const QStringList untold = setAside_.mid(setAsideTold_);
    setAsideTold_ = setAside_.size();
    return untold;
}

// Writes the file `file` whole: whether it is in place. One whose folder
// could not be flushed is in place: every station reads it from now on.
bool KeptStore::writeFile(const QString& file, const QJsonArray& kept, const QStringList& moved)
{
    QJsonObject doc{{QStringLiteral("kept"), kept}};
    if (!moved.isEmpty()) doc.insert(QStringLiteral("moved"), QJsonArray::fromStringList(moved));
    const files::Replaced written = files::replaceDurably(file, QJsonDocument(doc).toJson());
    notFlushed_ = written.inPlace && written.error != 0;
    if (!written.inPlace) {
        lastError_ = files::problemText(written.error);
        qWarning().noquote() << "the commits not known could not be kept in" << file << ":" << lastError_;
        return false;
    }
    if (notFlushed_) {
        lastError_ = files::problemText(written.error);
        qWarning().noquote() << "the commits not known are written to" << file
                             << "but its folder could not be flushed, so a power cut may undo it:" << lastError_;
    }
    return true;
}

// Writes the file as read with this station's part replaced by `mine`:
// another station's entries are written back as they were read.
bool KeptStore::writeWith(const QList<KeptCommit>& mine, const FileRead& read)
{
    QSet<QString> ids;
    QSet<QString> open;
    QJsonArray own;
    for (const KeptCommit& k : mine) {
        ids.insert(k.id);
        if (k.state == KeptCommit::State::Open) open.insert(k.id);
        own.append(toJson(k));
    }
    QJsonArray all;
    for (const QJsonObject& o : read.entries) {
        // This station's part is what it keeps now: one it no longer keeps
        // is gone from the file too.
        if (ids.contains(o.value(QStringLiteral("id")).toString())
            || o.value(QStringLiteral("station")).toString() == station_)
            continue;
        all.append(o);
    }
    for (const QJsonValue& v : std::as_const(own)) all.append(v);
    if (!writeFile(path_, all, read.moved)) return false;
    openInFile_ = open;
    return true;
}

bool KeptStore::save(const QList<KeptCommit>& mine)
{
    notFlushed_ = false;
    if (path_.isEmpty()) return true;
    // A station that holds no lock would look ended: another of its till
    // would take over what it writes while it still runs.
    if (!holdStation()) return false;
    files::HeldLock lock;
    if (!lockFile(lock, path_)) return false;
    FileRead r = read(path_);
    if (!r.readable) {
        // Never written over unread: another station's kept commits may be in it.
        lastError_ = QStringLiteral("文件无法读取");
        qWarning().noquote() << "the commits not known could not be kept in" << path_ << ":" << r.error;
        return false;
    }
    if (r.damaged && !setAsideDamaged(path_, r.error)) return false;
    if (r.damaged) r = {};
    return writeWith(mine, r);
}

// Under the file's lock: this station's entries (withOwn), and those that
// ended stations of `till` left, taken over; the file written with them.
void KeptStore::gather(QList<KeptCommit>& mine, const QString& till, bool withOwn)
{
    if (path_.isEmpty() || !QFile::exists(path_)) return;
    if (!holdStation()) return;
    files::HeldLock lock;
    if (!lockFile(lock, path_)) return;
    FileRead r = read(path_);
    if (!r.readable) {
        qWarning().noquote() << "the commits not known could not be read from" << path_ << ":" << r.error;
        return;
    }
    if (r.damaged) {
        if (setAsideDamaged(path_, r.error)) writeWith(mine, {});
        return;
    }
    QSet<QString> ids;
    for (const KeptCommit& k : std::as_const(mine)) ids.insert(k.id);
    QList<QJsonObject> kept;
    QList<KeptCommit> adopted;
    QSet<QString> ended;
    bool write = false;
    for (const QJsonObject& o : std::as_const(r.entries)) {
        const QString station = o.value(QStringLiteral("station")).toString();
        const bool ours = station == station_;
        if (ours && !withOwn) continue;
        if (ids.contains(o.value(QStringLiteral("id")).toString())) continue;
        const bool ofTill = o.value(QStringLiteral("till")).toString().compare(till, Qt::CaseInsensitive) == 0;
        std::optional<KeptCommit> k = fromJson(o);
        if (!k) {
            // Another till's is left for it to judge; one of this till's is
            // none the station could have written (written by hand).
            if (ours || ofTill) {
                qWarning().noquote() << "a commit not known in" << path_ << "is not the station's own and is dropped:"
                                     << QJsonDocument(o).toJson(QJsonDocument::Compact);
                write = true;
            } else {
                kept << o;
            }
            continue;
        }
        if (ours) {
            mine << *k;
        } else if (ofTill && stationEnded(path_, station)) {
            k->station = station_;
            adopted << *k;
            if (!station.isEmpty()) ended.insert(station);
            write = true;
        } else {
            kept << o;
        }
    }
    if (withOwn) {
        openInFile_.clear();
        for (const KeptCommit& k : std::as_const(mine))
            if (k.state == KeptCommit::State::Open) openInFile_.insert(k.id);
    }
    if (!write) return;
    // A station that ended may have been killed in a write.
    if (!ended.isEmpty()) removeLeftWrites(path_);
    // Taken over only once the file says so: another station of the till
    // would take them over too otherwise. A file in place is so, its
    // folder flushed or not: written without them, they would be lost.
    r.entries = kept;
    if (!writeWith(mine + adopted, r)) return;
    mine << adopted;
    // The lock files of the stations taken over go with them.
    removeStationLocks(path_, ended);
}

// What the former file holds of `till`, left by stations that ended, is
// moved here as this store's station's (the take-over's own): written here
// first, then out of there, each under its own lock (that one's taken
// first, always; this one's given up before that file is written, so that
// the windows' station never waits for that folder), so that a station
// ended between the two leaves it in both rather than in neither. The ids
// moved are listed here ("moved") while that file may still hold them (its
// write failed, or the station ended before it), so that no station of
// this store takes one twice. Nothing is moved where that file could not
// then be rewritten: a station with another store (another account's)
// would take it again. Between its steps, `stop` ends it.
KeptStore::FormerTry KeptStore::moveFormer(const QString& former, const QString& till, const std::atomic<bool>& stop)
{
    FormerTry t;
    if (till.isEmpty() || path_.isEmpty()) return t;
    if (!QFile::exists(former)) {
        t.over = true;
        return t;
    }
    if (!holdStation()) {
        t.trouble = lastError_;
        return t;
    }
    // Its lock is made where missing: where that is refused, so is the
    // rewrite, and the file is only read.
    files::HeldLock formerLock;
    int refused = 0;
    if (!formerLock.take(former + QStringLiteral(".lock"), std::chrono::seconds(2))) {
        refused = formerLock.error();
        if (!refused) {
            t.trouble = QStringLiteral("its lock is held");
            return t;
        }
    }
    if (stop.load()) return t;
    if (!refused) {
        removeLeftWrites(former);
        refused = files::replaceRefused(former);
    }
    if (stop.load()) return t;
    const FileRead there = read(former);
    if (!there.readable) {
        t.trouble = there.error;
        return t;
    }
    if (there.damaged) {
        if (refused) {
            t.trouble = QStringLiteral("unreadable (%1), and it cannot be set aside: %2")
                            .arg(there.error, files::problemText(refused));
        } else if (setAsideDamaged(former, there.error)) {
            t.setAside = setAside_;
            t.over = true;
        }
        return t;
    }
    if (stop.load()) return t;

    files::HeldLock lock;
    if (!lockFile(lock, path_)) {
        t.trouble = lastError_;
        return t;
    }
    FileRead here = read(path_);
    // This file's own troubles are the windows' station's: tried again later.
    if (!here.readable || here.damaged) {
        t.trouble = QStringLiteral("the store could not be read");
        return t;
    }
    // Here already, whichever station keeps it now.
    QSet<QString> taken(here.moved.cbegin(), here.moved.cend());
    for (const QJsonObject& o : std::as_const(here.entries)) taken.insert(o.value(QStringLiteral("id")).toString());
    QJsonArray left;
    QList<KeptCommit> adopted;
    QSet<QString> ended;
    QStringList newlyMoved;
    bool changed = false;
    bool tillLeftSome = false;
    for (const QJsonObject& o : there.entries) {
        const QString id = o.value(QStringLiteral("id")).toString();
        const QString station = o.value(QStringLiteral("station")).toString();
        const bool ofTill = o.value(QStringLiteral("till")).toString().compare(till, Qt::CaseInsensitive) == 0;
        if (!ofTill) {
            left.append(o);
            continue;
        }
        // Here already: out of there.
        if (taken.contains(id)) {
            changed = true;
            continue;
        }
        if (!stationEnded(former, station)) {
            left.append(o);
            tillLeftSome = true;
            continue;
        }
        std::optional<KeptCommit> k = fromJson(o);
        if (refused) {
            // Left there as it is, and named to the cashier.
            tillLeftSome = true;
            if (k) t.left << *k;
            continue;
        }
        changed = true;
        if (!k) {
            qWarning().noquote() << "a commit not known in" << former << "is not the station's own and is dropped:"
                                 << QJsonDocument(o).toJson(QJsonDocument::Compact);
            continue;
        }
        k->station = station_;
        adopted << *k;
        newlyMoved << id;
        if (!station.isEmpty()) ended.insert(station);
    }
    if (refused) {
        lock.release();
        if (!t.left.isEmpty()) t.why = files::problemText(refused);
        t.trouble = QStringLiteral("it cannot be rewritten (%1)").arg(files::problemText(refused));
        t.over = !tillLeftSome && !changed;
        return t;
    }
    if (!changed) {
        t.over = !tillLeftSome;
        return t;
    }
    if (!adopted.isEmpty()) {
        // Listed while that file may hold them: those it no longer holds
        // are no longer.
        QStringList moved = newlyMoved;
        for (const QString& id : std::as_const(here.moved))
            if (!moved.contains(id)
                && std::any_of(there.entries.cbegin(), there.entries.cend(),
                               [&id](const QJsonObject& o) { return o.value(QStringLiteral("id")).toString() == id; }))
                moved << id;
        here.moved = moved;
        if (!writeWith(adopted, here)) {
            t.trouble = lastError_;
            return t;
        }
        qWarning().noquote() << adopted.size() << "commits not known are taken over from" << former;
    }
    lock.release();
    if (stop.load()) return t;
    if (!writeFile(former, left, {})) {
        t.trouble = lastError_;
        return t;
    }
    removeStationLocks(former, ended);
    t.over = !tillLeftSome;
    return t;
}

void KeptStore::collectFormer()
{
    if (!formerTakeOver_) return;
    FormerTakeOver::Found found = formerTakeOver_->take();
    for (const QString& path : std::as_const(found.setAside)) {
        setAside_ << path;
        unlogged_ << path;
    }
    if (!found.tried) return;
    formerLeft_ = found.left;
    formerWhy_ = found.why;
}

std::optional<KeptStore::FormerLeft> KeptStore::takeFormerLeft()
{
    FormerLeft untold{former_, formerWhy_, {}};
    for (const KeptCommit& k : std::as_const(formerLeft_))
        if (!formerLeftTold_.contains(k.id)) {
            formerLeftTold_.insert(k.id);
            untold.commits << k;
        }
    if (untold.commits.isEmpty()) return std::nullopt;
    return untold;
}

QList<KeptCommit> KeptStore::load(const QString& till)
{
    collectFormer();
    QList<KeptCommit> mine;
    gather(mine, till, true);
    if (formerTakeOver_ && !till.isEmpty()) formerTakeOver_->ask(till);
    return mine;
}

void KeptStore::adoptEnded(QList<KeptCommit>& mine, const QString& till)
{
    collectFormer();
    gather(mine, till, false);
    if (formerTakeOver_ && !till.isEmpty()) formerTakeOver_->ask(till);
}
