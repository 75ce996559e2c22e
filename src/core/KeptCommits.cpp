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

namespace {

QList<KeptCommit>& entries()
{
    static QList<KeptCommit> e;
    return e;
}

QString& storePath()
{
    static QString p;
    return p;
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
        {QStringLiteral("keptAt"), k.keptAt},
        {QStringLiteral("till"), k.till},
        {QStringLiteral("cashier"), k.cashier},
        {QStringLiteral("venue"), k.venue},
        {QStringLiteral("table"), k.commit.mark.table},
        {QStringLiteral("condition"), k.commit.mark.condition},
        {QStringLiteral("params"), params},
        {QStringLiteral("pid"), QString::number(k.commit.session.pid)},
        {QStringLiteral("started"), k.commit.session.started},
        {QStringLiteral("slip"), k.slip},
        {QStringLiteral("state"), k.state == KeptCommit::State::FoundIn ? QStringLiteral("in") : QStringLiteral("open")},
        {QStringLiteral("settledAt"), k.settledAt},
        {QStringLiteral("unknownLogged"), k.unknownLogged},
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
    k.keptAt = o.value(QStringLiteral("keptAt")).toString();
    k.till = o.value(QStringLiteral("till")).toString();
    k.cashier = o.value(QStringLiteral("cashier")).toString();
    k.venue = o.value(QStringLiteral("venue")).toString();
    k.commit.mark.table = o.value(QStringLiteral("table")).toString();
    k.commit.mark.condition = o.value(QStringLiteral("condition")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("params")).toArray()) k.commit.mark.params << paramFromJson(v.toObject());
    k.commit.session.pid = o.value(QStringLiteral("pid")).toString().toLongLong();
    k.commit.session.started = o.value(QStringLiteral("started")).toString();
    k.slip = o.value(QStringLiteral("slip")).toObject();
    k.state = o.value(QStringLiteral("state")).toString() == QLatin1String("in") ? KeptCommit::State::FoundIn
                                                                                 : KeptCommit::State::Open;
    k.settledAt = o.value(QStringLiteral("settledAt")).toString();
    k.unknownLogged = o.value(QStringLiteral("unknownLogged")).toBool();
    if (k.id.isEmpty() || p.kind.isEmpty() || !tableIsOurs(k.commit.mark.table)
        || !conditionIsOurs(k.commit.mark.condition, int(k.commit.mark.params.size())))
        return std::nullopt;
    return k;
}

// Written whole or not at all: a station ended half-way keeps the last store.
void save()
{
    const QString path = storePath();
    if (path.isEmpty()) return;
    QJsonArray all;
    for (const KeptCommit& k : std::as_const(entries())) all.append(toJson(k));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)
        || f.write(QJsonDocument(QJsonObject{{QStringLiteral("kept"), all}}).toJson()) < 0 || !f.commit())
        qWarning().noquote() << "the commits not known could not be kept in" << path << ":" << f.errorString();
}

void load()
{
    entries().clear();
    const QString path = storePath();
    if (path.isEmpty()) return;
    QFile f(path);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "the commits not known could not be read from" << path << ":" << f.errorString();
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (doc.isNull()) {
        qWarning().noquote() << "the commits not known in" << path << "are unreadable:" << error.errorString();
        return;
    }
    for (const QJsonValue& v : doc.object().value(QStringLiteral("kept")).toArray()) {
        if (const std::optional<KeptCommit> k = fromJson(v.toObject()))
            entries() << *k;
        else
            qWarning().noquote() << "a commit not known in" << path << "is not the station's own and is dropped:"
                                 << QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    }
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

// The outcome of the kept commit `id` is known: logged, told, and its
// handling done; forgotten, or kept a while as found in.
void settle(db::Database& db, const QString& id, CommitLookUp outcome, bool byPress)
{
    const int at = indexOfId(id);
    if (at < 0 || outcome == CommitLookUp::Unknown) return;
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
    if (!k.unknownLogged) WriteErrorLog(db, QStringLiteral("提交结果未知：") + logLine(k));
    WriteErrorLog(db, (in ? QStringLiteral("提交结果已确认，已经完成：") : QStringLiteral("提交结果已确认，没有完成："))
                          + logLine(k));
    const QString text = in ? KeptFoundInText(k) : KeptNotInText(k);
    const int style = in ? box::vbInformation : box::vbExclamation;
    if (byPress)
        box::MsgBox(text, style, k.caption);
    else
        box::Notify(text, style, k.caption);
    if (!in) return;
    const KeptCommits::Handling handling = handlings().value(k.particulars.kind);
    try {
        if (handling.afterIn) handling.afterIn(db, k);
        if (handling.offerSlip) handling.offerSlip(db, k);
    } catch (const std::exception& e) {
        box::MsgBox(box::withReason(k.particulars.operation + QStringLiteral("已经完成，但显示其结果时出错，"),
                                    CashierReason(e)),
                    box::vbExclamation, k.caption);
    }
}

} // namespace

// ---- particulars --------------------------------------------------------------

bool CommitParticulars::sameRequest(const CommitParticulars& other) const
{
    return kind == other.kind && subject.compare(other.subject, Qt::CaseInsensitive) == 0 && amount == other.amount
        && detail == other.detail;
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
    return particulars.operation + QStringLiteral("：") + particulars.describe() + QStringLiteral("（") + keptAt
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

QString KeptAgainQuestion(const KeptCommit& kept)
{
    return QStringLiteral("刚才的%1已经完成：\n%2\n本次%1与它完全相同，确定要再办理一次吗？")
        .arg(kept.particulars.operation, kept.describe());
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

void KeptCommits::keep(db::Database& db, const CommitParticulars& request, const CommitOutcomeUnknown& unknown,
                       const QString& caption, const QJsonObject& slip)
{
    KeptCommit k;
    k.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    k.particulars = request;
    k.caption = caption;
    k.keptAt = wsclock::nowText();
    k.till = PCName;
    k.cashier = CurUserCode;
    k.slip = slip;
    if (!unknown.commit() || unknown.commit()->mark.isEmpty()) {
        // Nothing to look up: only a person can tell.
        WriteErrorLog(db, QStringLiteral("提交结果未知（无从查询）：") + logLine(k));
        return;
    }
    k.commit = *unknown.commit();
    k.venue = venueOf(db);
    // A new one on the subject: an older found in is no longer "just".
    entries().removeIf([&](const KeptCommit& e) {
        return e.state == KeptCommit::State::FoundIn && e.particulars.kind == request.kind
            && e.particulars.subject.compare(request.subject, Qt::CaseInsensitive) == 0;
    });
    entries() << k;
    save();
    // The server is away as a rule: the row then waits for the settling.
    if (WriteErrorLog(db, QStringLiteral("提交结果未知：") + logLine(k))) {
        const int at = indexOfId(k.id);
        if (at >= 0) {
            entries()[at].unknownLogged = true;
            save();
        }
    }
}

bool KeptCommits::mayRun(db::Database& db, const CommitParticulars& request, const QString& caption)
{
    expireFoundIn();
    const QString venue = entries().isEmpty() ? QString() : venueOf(db);
    for (const KeptCommit& k : QList<KeptCommit>(entries())) {
        if (k.state != KeptCommit::State::Open || k.particulars.kind != request.kind
            || k.particulars.subject.compare(request.subject, Qt::CaseInsensitive) != 0 || !sameVenue(k.venue, venue))
            continue;
        const CommitLookUp outcome = LookUpCommit(db, k.commit, kOpenCommitWait);
        if (outcome == CommitLookUp::Unknown) {
            box::MsgBox(KeptStillUnknownText(k), box::vbExclamation, caption);
            return false;
        }
        QScopedValueRollback guard(telling, true);
        settle(db, k.id, outcome, true);
        if (outcome == CommitLookUp::In && handlings().value(k.particulars.kind).spent) return false;
    }
    for (const KeptCommit& k : QList<KeptCommit>(entries())) {
        if (k.state != KeptCommit::State::FoundIn || !k.particulars.sameRequest(request) || !sameVenue(k.venue, venue)
            || handlings().value(k.particulars.kind).spent)
            continue;
        if (box::MsgBox(KeptAgainQuestion(k), box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, caption)
            != box::vbYes)
            return false;
        const int at = indexOfId(k.id);
        if (at >= 0) entries().removeAt(at);
        save();
    }
    return true;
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
    const auto openCount = [] {
        return int(std::count_if(entries().cbegin(), entries().cend(),
                                 [](const KeptCommit& k) { return k.state == KeptCommit::State::Open; }));
    };
    expireFoundIn();
    if (telling || db.inTransaction() || openCount() == 0) return openCount();
    QScopedValueRollback guard(telling, true);
    const QString venue = venueOf(db);
    QStringList ids;
    for (const KeptCommit& k : std::as_const(entries()))
        if (k.state == KeptCommit::State::Open && sameVenue(k.venue, venue)) ids << k.id;
    // A pass the cashier did not ask for holds the window no longer than a
    // moment on a path gone silent.
    const std::chrono::milliseconds answerLimit = db.answerLimit();
    const auto restoreLimit = qScopeGuard([&] { db.setAnswerLimit(answerLimit); });
    db.setAnswerLimit(std::min(answerLimit, std::chrono::milliseconds(1000)));
    for (const QString& id : std::as_const(ids)) {
        const int at = indexOfId(id);
        if (at < 0) continue;
        const CommitLookUp outcome = ProbeCommit(db, entries()[at].commit, &entries()[at].endAsked);
        if (outcome == CommitLookUp::Unknown) {
            if (db.isLost()) break;
            continue;
        }
        settle(db, id, outcome, false);
    }
    return openCount();
}

void KeptCommits::handle(const QString& kind, Handling handling)
{
    handlings().insert(kind, std::move(handling));
}

void KeptCommits::setStore(const QString& path)
{
    storePath() = path;
    load();
}

QString KeptCommits::store()
{
    return storePath();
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
}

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

void CommitSettler::tick()
{
    if (!started_ || entries().isEmpty() || !db::hasAdoConn()) return;
    try {
        KeptCommits::settleOpen(db::AdoConn());
    } catch (const std::exception& e) {
        // A pass that failed is made again at the next tick.
        qWarning().noquote() << "settling the commits not known failed:" << e.what();
    }
}
