#include "core/KeptCommits.h"

#include "core/CommitOutcome.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QMetaType>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <memory>

namespace {

QList<KeptCommit>& entries()
{
    static QList<KeptCommit> e;
    return e;
}

// The store: its file, this station's slot in it, and what was set aside.
struct Store {
    QString path;
    int slot = 0; // 0: none taken (no store, or a folder it may not write)
    std::unique_ptr<QLockFile> slotLock;
    QStringList setAside;
    int setAsideTold = 0;
    QString lastError; // why the last write failed
};

Store& theStore()
{
    static Store s;
    return s;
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

// A pass of the settler, or a press's settling, is telling the cashier:
// another pass started from its boxes' event loop waits for the next tick.
bool telling = false;

// ---- the store ------------------------------------------------------------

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

QJsonObject toJson(const KeptCommit& k)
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
        {QStringLiteral("owner"), k.owner},
    };
}

std::optional<KeptCommit> fromJson(const QJsonObject& o)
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
    k.cannotTell = why > 0 && why <= int(CannotTellWhy::Failed) ? CannotTellWhy(why) : CannotTellWhy::None;
    k.cannotTellTold = o.value(QStringLiteral("cannotTellTold")).toBool();
    k.owner = o.value(QStringLiteral("owner")).toInt();
    if (k.id.isEmpty() || p.kind.isEmpty()) return std::nullopt;
    // One kept only for its log row names nothing to look up.
    if (k.state != KeptCommit::State::LogOnly
        && (!tableIsOurs(k.commit.mark.table)
            || !conditionIsOurs(k.commit.mark.condition, int(k.commit.mark.params.size()))))
        return std::nullopt;
    return k;
}

// ---- the file, shared by the stations started from one folder ---------------

QString slotPath(int slot)
{
    return theStore().path + QStringLiteral(".station-%1.lock").arg(slot);
}

// The first free slot, held while this station runs. A slot whose station
// ended (or died: its process is gone) is free again.
void takeSlot()
{
    Store& s = theStore();
    for (int n = 1; n <= 64; ++n) {
        auto lock = std::make_unique<QLockFile>(slotPath(n));
        lock->setStaleLockTime(0); // only a process gone frees it, never its age
        if (lock->tryLock(0)) {
            s.slot = n;
            s.slotLock = std::move(lock);
            return;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            qWarning().noquote() << "no slot could be taken in" << s.path << "- the folder may not be written";
            return;
        }
    }
    qWarning().noquote() << "every slot of" << s.path << "is held";
}

void releaseSlot()
{
    Store& s = theStore();
    s.slotLock.reset();
    s.slot = 0;
}

// Whether the station of `slot` has ended: its kept commits may be taken.
bool slotFree(int slot)
{
    if (slot <= 0) return true;
    if (slot == theStore().slot) return false;
    QLockFile lock(slotPath(slot));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) return false;
    lock.unlock();
    return true;
}

struct FileRead {
    bool readable = true; // or absent
    bool damaged = false; // there, but not a store
    QString error;
    QList<QJsonObject> entries;
};

FileRead readFile(const QString& path)
{
    FileRead r;
    QFile f(path);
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
bool setAsideDamaged(const QString& why)
{
    Store& s = theStore();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = s.path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFile::exists(target); ++n) target = s.path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(s.path, target)) {
        s.lastError = QStringLiteral("无法把已损坏的文件另存");
        qWarning().noquote() << "the unreadable store" << s.path << "could not be set aside as" << target;
        return false;
    }
    qWarning().noquote() << "the store" << s.path << "was unreadable (" << why << ") and is set aside as" << target;
    s.setAside << target;
    return true;
}

// The store's own lock, held for one read and write.
class StoreLock {
public:
    StoreLock() : lock_(theStore().path + QStringLiteral(".lock"))
    {
        lock_.setStaleLockTime(10000);
        locked_ = lock_.tryLock(2000);
        if (!locked_)
            theStore().lastError = lock_.error() == QLockFile::LockFailedError ? QStringLiteral("文件正被另一台收银程序占用")
                                                                            : QStringLiteral("文件夹不能写入");
    }
    bool locked() const { return locked_; }

private:
    QLockFile lock_;
    bool locked_ = false;
};

// Writes the file as it now is with this station's part replaced by what it
// keeps: another station's entries are written back as they were read.
bool writeWith(const QList<QJsonObject>& read)
{
    Store& s = theStore();
    QSet<QString> mine;
    QJsonArray all;
    for (const KeptCommit& k : std::as_const(entries())) {
        mine.insert(k.id);
        all.append(toJson(k));
    }
    QJsonArray others;
    for (const QJsonObject& o : read) {
        const QString id = o.value(QStringLiteral("id")).toString();
        // This station's part is what it keeps now: one it no longer keeps
        // is gone from the file too.
        if (mine.contains(id) || (s.slot != 0 && o.value(QStringLiteral("owner")).toInt() == s.slot)) continue;
        // What is no station's kept commit (written by hand) goes.
        if (!fromJson(o)) continue;
        others.append(o);
    }
    for (const QJsonValue& v : std::as_const(all)) others.append(v);
    QSaveFile f(s.path);
    if (!f.open(QIODevice::WriteOnly)
        || f.write(QJsonDocument(QJsonObject{{QStringLiteral("kept"), others}}).toJson()) < 0 || !f.commit()) {
        s.lastError = f.errorString();
        qWarning().noquote() << "the commits not known could not be kept in" << s.path << ":" << s.lastError;
        return false;
    }
    return true;
}

// Written whole or not at all: a station ended half-way keeps the last store.
bool save()
{
    Store& s = theStore();
    if (s.path.isEmpty()) return true;
    const StoreLock lock;
    if (!lock.locked()) {
        qWarning().noquote() << "the commits not known could not be kept in" << s.path << ":" << s.lastError;
        return false;
    }
    FileRead r = readFile(s.path);
    if (!r.readable) {
        // Never written over unread: another station's kept commits may be in it.
        s.lastError = r.error;
        qWarning().noquote() << "the commits not known could not be kept in" << s.path << ":" << r.error;
        return false;
    }
    if (r.damaged && !setAsideDamaged(r.error)) return false;
    if (r.damaged) r.entries.clear();
    return writeWith(r.entries);
}

// The file's entries this station may take as its own: its slot's, or, once
// `adopt`, those of ended stations of this till.
std::optional<KeptCommit> ownOrAdopted(const QJsonObject& o, bool adopt)
{
    const std::optional<KeptCommit> k = fromJson(o);
    if (!k) {
        qWarning().noquote() << "a commit not known in" << theStore().path << "is not the station's own and is dropped:"
                             << QJsonDocument(o).toJson(QJsonDocument::Compact);
        return std::nullopt;
    }
    const Store& s = theStore();
    if (s.slot != 0 && k->owner == s.slot) return k;
    if (s.slot == 0 && k->owner == 0 && !adopt) return k;
    if (adopt && s.slot != 0 && !PCName.isEmpty() && k->till.compare(PCName, Qt::CaseInsensitive) == 0
        && slotFree(k->owner))
        return k;
    return std::nullopt;
}

void adoptEnded();

void load()
{
    entries().clear();
    Store& s = theStore();
    if (s.path.isEmpty()) return;
    FileRead r = readFile(s.path);
    if (!r.readable) {
        qWarning().noquote() << "the commits not known could not be read from" << s.path << ":" << r.error;
        return;
    }
    if (r.damaged) {
        const StoreLock lock;
        // Read again under the lock: another station may have just written it.
        r = readFile(s.path);
        if (lock.locked() && r.damaged) setAsideDamaged(r.error);
        if (r.damaged || !r.readable) return;
    }
    for (const QJsonObject& o : std::as_const(r.entries))
        if (const std::optional<KeptCommit> k = ownOrAdopted(o, false)) entries() << *k;
    // Once the till is known: what ended stations of it left.
    adoptEnded();
}

// Takes the kept commits of the stations of this till that have ended.
void adoptEnded()
{
    Store& s = theStore();
    if (s.path.isEmpty() || s.slot == 0 || PCName.isEmpty() || !QFile::exists(s.path)) return;
    const StoreLock lock;
    if (!lock.locked()) return;
    FileRead r = readFile(s.path);
    if (!r.readable) return;
    if (r.damaged) {
        if (setAsideDamaged(r.error)) writeWith({});
        return;
    }
    QSet<QString> mine;
    for (const KeptCommit& k : std::as_const(entries())) mine.insert(k.id);
    // What is no station's is dropped (and said) once, as the file is written.
    bool write = false;
    for (const QJsonObject& o : std::as_const(r.entries)) {
        const QString id = o.value(QStringLiteral("id")).toString();
        if (mine.contains(id) || o.value(QStringLiteral("owner")).toInt() == s.slot) continue;
        if (!fromJson(o)) write = true;
        std::optional<KeptCommit> k = ownOrAdopted(o, true);
        if (!k) continue;
        k->owner = s.slot;
        entries() << *k;
        write = true;
    }
    if (write) writeWith(r.entries);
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

bool isSpent(const KeptCommit& k)
{
    return handlings().value(k.particulars.kind).spent;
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

QString logLine(const KeptCommit& k)
{
    return k.describe() + QStringLiteral("，收银员 ") + k.cashier;
}

// The log's rows are in the name of the till and cashier that made it.
bool logAs(db::Database& db, const KeptCommit& k, const QString& text)
{
    return WriteErrorLog(db, text + logLine(k), k.till, k.cashier);
}

QString unknownLogText(const KeptCommit& k)
{
    if (k.state == KeptCommit::State::LogOnly) return QStringLiteral("提交结果未知（无从查询）：");
    if (k.cannotTell != CannotTellWhy::None)
        return QStringLiteral("提交结果未知（本机无法自动查明：%1）：").arg(CannotTellText(k.cannotTell));
    return QStringLiteral("提交结果未知：");
}

// Its "not known" in the log, once the server takes it; one kept only for
// that is then forgotten.
void logUnknown(db::Database& db, const QString& id)
{
    const int at = indexOfId(id);
    if (at < 0 || entries()[at].unknownLogged) return;
    if (!logAs(db, entries()[at], unknownLogText(entries()[at]))) return;
    const int now = indexOfId(id);
    if (now < 0) return;
    if (entries()[now].state == KeptCommit::State::LogOnly)
        entries().removeAt(now);
    else
        entries()[now].unknownLogged = true;
    save();
}

// The station has found it cannot tell `id` by itself: kept so, logged,
// and told once: by a notice, unless the caller tells it now.
void noteCannotTell(db::Database& db, const QString& id, CannotTellWhy why, bool callerTells)
{
    const int at = indexOfId(id);
    if (at < 0 || why == CannotTellWhy::None) return;
    KeptCommit& k = entries()[at];
    const bool newly = k.cannotTell != why;
    const bool notice = !callerTells && !k.cannotTellTold;
    if (!newly && k.cannotTellTold) return;
    k.cannotTell = why;
    k.cannotTellTold = true;
    save();
    const KeptCommit copy = k;
    if (newly) logAs(db, copy, QStringLiteral("提交结果本机无法自动查明（%1），待主管核实：").arg(CannotTellText(why)));
    if (notice) box::Notify(KeptCannotTellText(copy), box::vbExclamation, copy.caption);
}

// The outcome of the kept commit `id` is known: logged, told, and its
// handling done; forgotten, or kept a while as found in. Only one still open
// is settled, so that it is told once. `supervisor`: who checked it, where
// the station could not tell by itself.
void settle(db::Database& db, const QString& id, CommitLookUp outcome, bool byPress, const QString& supervisor = {})
{
    const int at = indexOfId(id);
    if (at < 0 || entries()[at].state != KeptCommit::State::Open
        || (outcome != CommitLookUp::In && outcome != CommitLookUp::NotIn))
        return;
    const KeptCommit k = entries()[at];
    const bool in = outcome == CommitLookUp::In;
    if (in) {
        entries()[at].state = KeptCommit::State::FoundIn;
        entries()[at].settledAt = wsclock::nowText();
        entries()[at].unknownLogged = true;
    } else {
        entries().removeAt(at);
    }
    save();
    if (!k.unknownLogged) logAs(db, k, unknownLogText(k));
    if (supervisor.isEmpty())
        logAs(db, k, in ? QStringLiteral("提交结果已确认，已经完成：") : QStringLiteral("提交结果已确认，没有完成："));
    else
        logAs(db, k,
              QStringLiteral("提交结果已由主管 %1 核实，%2：").arg(supervisor, in ? QStringLiteral("已经完成") : QStringLiteral("没有完成")));
    const QString text = !supervisor.isEmpty() ? KeptCheckedText(k, in, supervisor)
                       : in                    ? KeptFoundInText(k)
                                               : KeptNotInText(k);
    const int style = in ? box::vbInformation : box::vbExclamation;
    const KeptCommits::Handling handling = in ? handlings().value(k.particulars.kind) : KeptCommits::Handling{};
    const auto failed = [k](const std::exception& e) {
        box::MsgBox(box::withReason(k.particulars.operation + QStringLiteral("已经完成，但显示其结果时出错，"),
                                    CashierReason(e)),
                    box::vbExclamation, k.caption);
    };
    if (byPress) {
        box::MsgBox(text, style, k.caption);
    } else {
        // The slip is offered once the cashier has read what happened: a
        // question shown at once would cover the notice. Closed at once (a
        // test's boxes), it is asked on `db`; later, on the station's own
        // connection.
        auto now = std::make_shared<bool>(true);
        std::function<void()> offer;
        if (handling.offerSlip)
            offer = [now, dbAt = &db, offerSlip = handling.offerSlip, k, failed] {
                if (!*now && !db::hasAdoConn()) return;
                try {
                    offerSlip(*now ? *dbAt : db::AdoConn(), k);
                } catch (const std::exception& e) {
                    failed(e);
                }
            };
        box::Notify(text, style, k.caption, {}, offer);
        *now = false;
    }
    if (!in) return;
    try {
        if (handling.afterIn) handling.afterIn(db, k);
        if (byPress && handling.offerSlip) handling.offerSlip(db, k);
    } catch (const std::exception& e) {
        failed(e);
    }
}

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
        box::MsgBox(box::withReason(QStringLiteral("主管确认时出错，"), CashierReason(e)), box::vbExclamation, caption);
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
    settle(db, id, outcome, true, who);
    return outcome;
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

QString CommitParticulars::describe() const
{
    QString s = subjectText.isEmpty() ? subject : subjectText;
    if (amount) s += QStringLiteral("，金额 ") + amount->toFixed(2);
    if (!detail.isEmpty()) s += QStringLiteral("，") + detail;
    if (!note.isEmpty()) s += QStringLiteral("，") + note;
    return s;
}

QString KeptCommit::describe() const
{
    return particulars.operation + QStringLiteral("：") + particulars.describe() + QStringLiteral("（") + madeAt
         + QStringLiteral("，收银台 ") + till + QStringLiteral("）");
}

QString KeptStillUnknownText(const KeptCommit& kept)
{
    return QStringLiteral("上次的%1仍然无法确认是否已经完成：\n%2\n请等与数据库服务器的连接恢复后再试；"
                          "确认之前不要重复收款，也不要重做！")
        .arg(kept.particulars.operation, kept.describe());
}

QString KeptFoundInText(const KeptCommit& kept)
{
    return QStringLiteral("与数据库服务器的连接已经恢复。上次无法确认的%1已经完成：\n%2\n不要重复收款，也不要重做。")
        .arg(kept.particulars.operation, kept.describe());
}

QString KeptNotInText(const KeptCommit& kept)
{
    return QStringLiteral("与数据库服务器的连接已经恢复。上次无法确认的%1没有完成，没有记入任何记录：\n%2\n"
                          "如有需要，请重新办理。")
        .arg(kept.particulars.operation, kept.describe());
}

QString KeptCheckedText(const KeptCommit& kept, bool in, const QString& supervisor)
{
    return in ? QStringLiteral("经主管 %1 核实，上次无法确认的%2已经完成：\n%3\n不要重复收款，也不要重做。")
                    .arg(supervisor, kept.particulars.operation, kept.describe())
              : QStringLiteral("经主管 %1 核实，上次无法确认的%2没有完成：\n%3\n如有需要，请重新办理。")
                    .arg(supervisor, kept.particulars.operation, kept.describe());
}

QString KeptCannotTellText(const KeptCommit& kept)
{
    return QStringLiteral("本机无法自动查明上次的%1是否已经完成（%2）：\n%3\n"
                          "请主管在数据库中查找%4：有这条记录即已经完成，没有即没有完成。"
                          "核对之前不要重复收款，也不要重做；核对后再办理时，由主管确认核对的结果。")
        .arg(kept.particulars.operation, CannotTellText(kept.cannotTell), kept.describe(), MarkText(kept.commit.mark));
}

QString KeptSupervisorQuestion(const KeptCommit& kept)
{
    return KeptCannotTellText(kept) + QStringLiteral("\n\n主管已经核对过了吗？由主管确认核对的结果请按“是”。");
}

QString KeptCheckedQuestion(const KeptCommit& kept, const QString& supervisor)
{
    return QStringLiteral("主管 %1 核对的结果：这次%2已经完成吗？\n%3\n%4\n"
                          "“是”：已经完成（有这条记录）；“否”：没有完成（没有这条记录）；“取消”：不确认。")
        .arg(supervisor, kept.particulars.operation, kept.describe(), MarkText(kept.commit.mark));
}

QString KeptAgainQuestion(const KeptCommit& kept)
{
    return QStringLiteral("刚才的%1已经完成：\n%2\n本次%1与它完全相同，确定要再办理一次吗？")
        .arg(kept.particulars.operation, kept.describe());
}

QString KeptSpentText(const KeptCommit& kept)
{
    return QStringLiteral("刚才的%1已经完成：\n%2\n不能再办理一次。").arg(kept.particulars.operation, kept.describe());
}

QString KeptNotStoredText(const KeptCommit& kept, const QString& reason)
{
    return QStringLiteral("\n\n注意：本机未能把这次%1记在磁盘上（%2）。收银程序在查明结果之前关闭，将无法再自动查明。"
                          "请手工记下：%3，连接恢复后核对。")
        .arg(kept.particulars.operation, reason, kept.describe());
}

QString KeptUntraceableText(const KeptCommit& kept)
{
    return QStringLiteral("与数据库服务器的连接在提交时断开，本机无法查明本次%1是否已经完成：\n%2\n"
                          "请手工记下，连接恢复后在%3的记录中核对是否已有这次%1；核对之前不要重复收款，也不要重做本次%1！")
        .arg(kept.particulars.operation, kept.describe(),
             kept.particulars.subjectText.isEmpty() ? kept.particulars.subject : kept.particulars.subjectText);
}

QString KeptSetAsideText(const QString& path)
{
    return QStringLiteral("本机保存未确认操作的文件已经损坏，无法读取，已原样另存为：\n%1\n"
                          "其中记着的操作本机无法再自动查明，请主管核对。")
        .arg(QDir::toNativeSeparators(path));
}

QString KeptSlipQuestion(const KeptCommit& kept)
{
    return QStringLiteral("是否打印这次%1的单据？\n%2").arg(kept.particulars.operation, kept.describe());
}

bool AskKeptSlip(const KeptCommit& kept)
{
    return box::MsgBox(KeptSlipQuestion(kept), box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, kept.caption)
        == box::vbYes;
}

// ---- the kept commits ---------------------------------------------------------

QString KeptCommits::keep(db::Database& db, const CommitParticulars& request, const CommitOutcomeUnknown& unknown,
                          const QString& caption, const QJsonObject& slip, const QString& told)
{
    KeptCommit k;
    k.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    k.particulars = request;
    k.caption = caption;
    k.madeAt = unknown.madeAt().isEmpty() ? wsclock::nowText() : unknown.madeAt();
    k.till = PCName;
    k.cashier = CurUserCode;
    k.slip = slip;
    k.owner = theStore().slot;
    if (!unknown.commit() || unknown.commit()->mark.isEmpty()) {
        // Nothing to look up: only a person can tell. Kept until its row is
        // in the log.
        k.state = KeptCommit::State::LogOnly;
        k.venue = venueOf(db);
        entries() << k;
        save();
        logUnknown(db, k.id);
        return KeptUntraceableText(k);
    }
    k.commit = *unknown.commit();
    k.venue = venueOf(db);
    k.cannotTell = unknown.cannotTell();
    // Told in the box that follows.
    k.cannotTellTold = k.cannotTell != CannotTellWhy::None;
    // A new one on the subject: an older found in is no longer "just".
    entries().removeIf([&](const KeptCommit& e) {
        return e.state == KeptCommit::State::FoundIn && e.particulars.kind == request.kind
            && e.particulars.subject.compare(request.subject, Qt::CaseInsensitive) == 0;
    });
    entries() << k;
    // On disk before the cashier reads of it: a station ended with the box
    // still open tells it at its next login.
    const bool stored = save();
    const QString why = theStore().lastError;
    // The server is away as a rule: the row then waits for the next pass.
    logUnknown(db, k.id);
    QString text = k.cannotTell != CannotTellWhy::None ? KeptCannotTellText(k) : told.isEmpty() ? unknown.text() : told;
    if (!stored) text += KeptNotStoredText(k, why);
    return text;
}

bool KeptCommits::mayRun(db::Database& db, const CommitParticulars& request, const QString& caption)
{
    expireFoundIn();
    const QString venue = entries().isEmpty() ? QString() : venueOf(db);
    const QList<KeptCommit> before = entries();
    for (const KeptCommit& k : before) {
        if (k.state != KeptCommit::State::Open || k.particulars.kind != request.kind
            || k.particulars.subject.compare(request.subject, Qt::CaseInsensitive) != 0 || !sameVenue(k.venue, venue))
            continue;
        const QString id = k.id;
        // The pass leaves it alone while the press looks it up.
        const auto mark = [&id](bool on) {
            const int at = indexOfId(id);
            if (at >= 0) entries()[at].lookingUp = on;
        };
        mark(true);
        const auto unmark = qScopeGuard([&] { mark(false); });
        CannotTellWhy why = CannotTellWhy::None;
        const CommitLookUp outcome = LookUpCommit(db, k.commit, kOpenCommitWait, &why);
        const int at = indexOfId(id);
        if (at < 0 || entries()[at].state != KeptCommit::State::Open) {
            // Settled meanwhile, by a pass from the wait's events: told there.
            if (at >= 0 && entries()[at].state == KeptCommit::State::FoundIn && isSpent(k)) return false;
            continue;
        }
        switch (outcome) {
        case CommitLookUp::Unknown:
            box::MsgBox(KeptStillUnknownText(entries()[at]), box::vbExclamation, caption);
            return false;
        case CommitLookUp::CannotTell: {
            noteCannotTell(db, id, why, true);
            const std::optional<CommitLookUp> checked = checkedBySupervisor(db, id, caption);
            if (!checked) return false;
            if (*checked == CommitLookUp::In && isSpent(k)) return false;
            break;
        }
        case CommitLookUp::In:
        case CommitLookUp::NotIn: {
            QScopedValueRollback guard(telling, true);
            settle(db, id, outcome, true);
            if (outcome == CommitLookUp::In && isSpent(k)) return false;
            break;
        }
        }
    }
    for (const KeptCommit& k : QList<KeptCommit>(entries())) {
        if (k.state != KeptCommit::State::FoundIn || !k.particulars.sameRequest(request) || !sameVenue(k.venue, venue))
            continue;
        if (isSpent(k)) {
            box::MsgBox(KeptSpentText(k), box::vbExclamation, caption);
            return false;
        }
        if (box::MsgBox(KeptAgainQuestion(k), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, caption)
            != box::vbYes)
            return false;
        const int at = indexOfId(k.id);
        if (at >= 0) entries().removeAt(at);
        save();
    }
    return true;
}

void KeptCommits::done(const CommitParticulars& request)
{
    const qsizetype before = entries().size();
    entries().removeIf([&](const KeptCommit& k) {
        return k.state == KeptCommit::State::FoundIn && !isSpent(k) && k.particulars.sameSubject(request);
    });
    if (entries().size() != before) save();
}

bool KeptCommits::isOpen(const QString& kind, const QString& subject)
{
    for (const KeptCommit& k : std::as_const(entries()))
        if (k.state == KeptCommit::State::Open && k.particulars.kind == kind
            && k.particulars.subject.compare(subject, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QList<KeptCommit> KeptCommits::all()
{
    return entries();
}

int KeptCommits::settleOpen(db::Database& db)
{
    expireFoundIn();
    if (telling || db.inTransaction()) return openCount();
    QScopedValueRollback guard(telling, true);
    // Stations of this till that ended left theirs to it.
    adoptEnded();
    Store& s = theStore();
    while (s.setAsideTold < s.setAside.size()) {
        const QString path = s.setAside.at(s.setAsideTold++);
        WriteErrorLog(db, QStringLiteral("保存未确认操作的文件已经损坏，已另存为：") + path);
        box::Notify(KeptSetAsideText(path), box::vbExclamation);
    }
    if (entries().isEmpty()) return 0;

    // The pass's own look-ups, each held to a short answer limit; what
    // follows a settling waits as the station does.
    struct Found {
        QString id;
        CommitProbe probe;
    };
    QList<Found> found;
    {
        const AnswerLimit limit(db, kPassAnswerLimit);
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
            if (k.state == KeptCommit::State::Open && !k.lookingUp && sameVenue(k.venue, venue)) ids << k.id;
        for (const QString& id : std::as_const(ids)) {
            const int at = indexOfId(id);
            if (at < 0) continue;
            const CommitProbe probe = ProbeCommit(db, entries()[at].commit, &entries()[at].endAsked);
            if (probe.outcome == CommitLookUp::Unknown && db.isLost()) break;
            found << Found{id, probe};
        }
    }
    for (const Found& f : std::as_const(found)) {
        if (f.probe.outcome == CommitLookUp::CannotTell)
            noteCannotTell(db, f.id, f.probe.why, false);
        else
            settle(db, f.id, f.probe.outcome, false);
    }
    return openCount();
}

void KeptCommits::handle(const QString& kind, Handling handling)
{
    handlings().insert(kind, std::move(handling));
}

void KeptCommits::setSupervisor(std::function<QString(const QString& caption)> authorise)
{
    supervisor() = std::move(authorise);
}

void KeptCommits::setStore(const QString& path)
{
    Store& s = theStore();
    releaseSlot();
    s.path = path;
    s.setAside.clear();
    s.setAsideTold = 0;
    s.lastError.clear();
    if (!path.isEmpty()) takeSlot();
    load();
}

QString KeptCommits::store()
{
    return theStore().path;
}

QString KeptCommits::defaultStore()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("KeptCommits.json"));
}

void KeptCommits::reload()
{
    load();
}

void KeptCommits::clear()
{
    entries().clear();
    save();
}

QStringList KeptCommits::setAside()
{
    return theStore().setAside;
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
