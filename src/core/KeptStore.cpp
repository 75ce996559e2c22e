#include "core/KeptStore.h"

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

namespace {

// A mark's condition read back from the file is the program's own text
// again only if it is made of what the program's marks are made of: column
// names, bound values, comparisons, AND, IS [NOT] NULL, COALESCE with a
// constant. Anything else (a file written by hand) is refused, never sent.
bool conditionIsOurs(const QString& condition, int params)
{
    static const QRegularExpression token(QStringLiteral(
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
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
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


} // namespace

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
        {QStringLiteral("pid"), QString::number(k.commit.session.pid)},
        {QStringLiteral("started"), k.commit.session.started},
        {QStringLiteral("server"), k.commit.session.server},
        {QStringLiteral("slip"), k.slip},
        {QStringLiteral("state"), state},
        {QStringLiteral("settledAt"), k.settledAt},
        {QStringLiteral("unknownLogged"), k.unknownLogged},
        {QStringLiteral("cannotTell"), int(k.cannotTell)},
        {QStringLiteral("cannotTellTold"), k.cannotTellTold},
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
    k.commit.session.pid = o.value(QStringLiteral("pid")).toString().toLongLong();
    k.commit.session.started = o.value(QStringLiteral("started")).toString();
    k.commit.session.server = o.value(QStringLiteral("server")).toString();
    k.slip = o.value(QStringLiteral("slip")).toObject();
    const QString state = o.value(QStringLiteral("state")).toString();
    k.state = state == QLatin1String("in")    ? KeptCommit::State::FoundIn
            : state == QLatin1String("log") ? KeptCommit::State::LogOnly
                                              : KeptCommit::State::Open;
    k.settledAt = o.value(QStringLiteral("settledAt")).toString();
    k.unknownLogged = o.value(QStringLiteral("unknownLogged")).toBool();
    const int why = o.value(QStringLiteral("cannotTell")).toInt();
    k.cannotTell = why > 0 && why <= int(CannotTellWhy::ServerSwitched) ? CannotTellWhy(why) : CannotTellWhy::None;
    k.cannotTellTold = o.value(QStringLiteral("cannotTellTold")).toBool();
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

QString KeptStore::stationPath(const QString& station) const
{
    return path_ + QStringLiteral(".station-%1.lock").arg(station);
}

// The lock that says this station runs: taken at the start, or, where the
// folder could not be written then, before the first write.
bool KeptStore::holdStation()
{
    if (stationLock_.held()) return true;
    if (path_.isEmpty()) return false;
    // Another station looks at it for a moment now and then.
    if (stationLock_.take(stationPath(station_), std::chrono::seconds(2))) return true;
    lastError_ = stationLock_.error() ? files::problemText(stationLock_.error())
                                      : QStringLiteral("文件正被另一台收银程序占用");
    qWarning().noquote() << "this station could not hold its lock beside" << path_ << ":" << lastError_;
    return false;
}

// Whether the station `station` has ended, so that its kept commits may be
// taken over by another of its till. Not when it cannot be told.
bool KeptStore::stationEnded(const QString& station) const
{
    if (station.isEmpty()) return true;
    if (station == station_) return false;
    // A name that could not be a station's names a file of nothing.
    static const QRegularExpression name(QStringLiteral("^[0-9a-f-]{36}$"));
    if (!name.match(station).hasMatch()) return true;
    return files::HeldLock::isHeld(stationPath(station)) == std::optional<bool>(false);
}

// Lock files of stations that ended (a station killed leaves its own) go;
// a station starting meanwhile takes its own again (HeldLock::take).
void KeptStore::removeEndedLocks()
{
    const QFileInfo file(path_);
    const QString own = QFileInfo(stationPath(station_)).fileName();
    for (const QString& name : file.dir().entryList({file.fileName() + QStringLiteral(".station-*.lock")}, QDir::Files)) {
        if (name == own) continue;
        files::HeldLock ended;
        if (ended.take(file.dir().filePath(name))) ended.release(true);
    }
}

void KeptStore::open(const QString& path)
{
    stationLock_.release(true);
    path_ = path;
    station_.clear();
    setAside_.clear();
    setAsideTold_ = 0;
    unlogged_.clear();
    lastError_.clear();
    if (path_.isEmpty()) return;
    station_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (holdStation()) removeEndedLocks();
}

// ---- the file ---------------------------------------------------------------

struct KeptStore::FileRead {
    bool readable = true; // or absent
    bool damaged = false; // there, but not a store
    QString error;
    QList<QJsonObject> entries;
};

KeptStore::FileRead KeptStore::read() const
{
    FileRead r;
    QFile f(path_);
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
    return r;
}

// An unreadable file is set aside whole beside the store, under a name of
// its own, never written over: what it held is for a person to read.
bool KeptStore::setAsideDamaged(const QString& why)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = path_ + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFile::exists(target); ++n) target = path_ + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path_, target)) {
        lastError_ = QStringLiteral("无法把已损坏的文件另存");
        qWarning().noquote() << "the unreadable store" << path_ << "could not be set aside as" << target;
        return false;
    }
    qWarning().noquote() << "the store" << path_ << "was unreadable (" << why << ") and is set aside as" << target;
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

// The file's own lock, held for one read and write.
class KeptStore::FileLock {
public:
    explicit FileLock(KeptStore& store)
    {
        locked_ = lock_.take(store.path_ + QStringLiteral(".lock"), std::chrono::seconds(2));
        if (!locked_)
            store.lastError_ = lock_.error() ? files::problemText(lock_.error())
                                             : QStringLiteral("文件正被另一台收银程序占用");
    }
    bool locked() const { return locked_; }

private:
    files::HeldLock lock_;
    bool locked_ = false;
};

// Writes the file as it now is with this station's part replaced by `mine`:
// another station's entries are written back as they were read.
bool KeptStore::writeWith(const QList<KeptCommit>& mine, const QList<QJsonObject>& read)
{
    QSet<QString> ids;
    QJsonArray own;
    for (const KeptCommit& k : mine) {
        ids.insert(k.id);
        own.append(toJson(k));
    }
    QJsonArray all;
    for (const QJsonObject& o : read) {
        // This station's part is what it keeps now: one it no longer keeps
        // is gone from the file too.
        if (ids.contains(o.value(QStringLiteral("id")).toString())
            || o.value(QStringLiteral("station")).toString() == station_)
            continue;
        all.append(o);
    }
    for (const QJsonValue& v : std::as_const(own)) all.append(v);
    const int error =
        files::replaceDurably(path_, QJsonDocument(QJsonObject{{QStringLiteral("kept"), all}}).toJson());
    if (error) {
        lastError_ = files::problemText(error);
        qWarning().noquote() << "the commits not known could not be kept in" << path_ << ":" << lastError_;
        return false;
    }
    return true;
}

bool KeptStore::save(const QList<KeptCommit>& mine)
{
    if (path_.isEmpty()) return true;
    // A station that holds no lock would look ended: another of its till
    // would take over what it writes while it still runs.
    if (!holdStation()) return false;
    const FileLock lock(*this);
    if (!lock.locked()) {
        qWarning().noquote() << "the commits not known could not be kept in" << path_ << ":" << lastError_;
        return false;
    }
    FileRead r = read();
    if (!r.readable) {
        // Never written over unread: another station's kept commits may be in it.
        lastError_ = QStringLiteral("文件无法读取");
        qWarning().noquote() << "the commits not known could not be kept in" << path_ << ":" << r.error;
        return false;
    }
    if (r.damaged && !setAsideDamaged(r.error)) return false;
    if (r.damaged) r.entries.clear();
    return writeWith(mine, r.entries);
}

// Under the file's lock: this station's entries (withOwn), and those that
// ended stations of `till` left, taken over; the file written with them.
void KeptStore::gather(QList<KeptCommit>& mine, const QString& till, bool withOwn)
{
    if (path_.isEmpty() || !QFile::exists(path_)) return;
    if (!holdStation()) return;
    const FileLock lock(*this);
    if (!lock.locked()) return;
    FileRead r = read();
    if (!r.readable) {
        qWarning().noquote() << "the commits not known could not be read from" << path_ << ":" << r.error;
        return;
    }
    if (r.damaged) {
        if (setAsideDamaged(r.error)) writeWith(mine, {});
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
        } else if (ofTill && stationEnded(station)) {
            k->station = station_;
            adopted << *k;
            if (!station.isEmpty()) ended.insert(station);
            write = true;
        } else {
            kept << o;
        }
    }
    if (!write) return;
    // Taken over only once the file says so: another station of the till
    // would take them over too otherwise.
    if (!writeWith(mine + adopted, kept)) return;
    mine << adopted;
    // The lock files of the stations taken over go with them.
    for (const QString& station : std::as_const(ended)) {
        files::HeldLock gone;
        if (gone.take(stationPath(station))) gone.release(true);
    }
}

QList<KeptCommit> KeptStore::load(const QString& till)
{
    QList<KeptCommit> mine;
    gather(mine, till, true);
    return mine;
}

void KeptStore::adoptEnded(QList<KeptCommit>& mine, const QString& till)
{
    gather(mine, till, false);
}
