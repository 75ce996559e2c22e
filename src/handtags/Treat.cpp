#include "handtags/Treat.h"

#include "commitoutcome/CommitOutcome.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDateTime>
#include <algorithm>

namespace handtags {

namespace {

const QString Columns =
    QStringLiteral("ID, Pay_HandCode, Treat_HandList, UserCode, ModiTime, RecvUser, RecvTime, CancelUser, CancelTime, BillID");
const QString Open = QStringLiteral("RecvTime IS NULL AND CancelTime IS NULL");

TreatRecord recordOf(const db::Row& r)
{
    TreatRecord t;
    t.id = r.toInt(QStringLiteral("ID"));
    t.payHandCode = r.text(QStringLiteral("Pay_HandCode"));
    t.list = r.text(QStringLiteral("Treat_HandList"));
    t.modiTime = r.text(QStringLiteral("ModiTime")).left(19);
    return t;
}

QVector<TreatRecord> recordsOf(const db::RecordSet& rows, const QVector<qint64>& except)
{
    QVector<TreatRecord> out;
    for (const db::Row& r : rows) {
        TreatRecord t = recordOf(r);
        if (!except.contains(t.id)) out << t;
    }
    return out;
}

QString serverNow(db::Database& db)
{
    return db.query(QStringLiteral("SELECT GETDATE() AS Now")).first().text(QStringLiteral("Now")).left(19);
}

} // namespace

// ---- The list format -------------------------------------------------------

QStringList SplitTreatList(const QString& list)
{
    return list.split(u'/', Qt::SkipEmptyParts);
}

QString JoinTreatList(const QStringList& tags)
{
    if (tags.isEmpty()) return QString();
    return u'/' + tags.join(u'/') + u'/';
}

bool InTreatList(const QString& list, const QString& tag)
{
    return !tag.isEmpty() && list.contains(u'/' + tag + u'/', Qt::CaseInsensitive);
}

QString TreatListPattern(const QString& tag)
{
    QString escaped = tag;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return QStringLiteral("%/") + escaped + QStringLiteral("/%");
}

// ---- Reads -----------------------------------------------------------------

std::optional<TreatRecord> OpenTreat(db::Database& db, qint64 id)
{
    if (id <= 0) return std::nullopt;
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT ID, Pay_HandCode, Treat_HandList, ModiTime FROM Hand_Treat WHERE ID = ? AND ") + Open, {id});
    if (rows.isEmpty()) return std::nullopt;
    return recordOf(rows.first());
}

QVector<TreatRecord> OpenTreatsPaidBy(db::Database& db, const QString& tag, const QVector<qint64>& except)
{
    return recordsOf(db.query(QStringLiteral("SELECT ID, Pay_HandCode, Treat_HandList, ModiTime FROM Hand_Treat "
                                             "WHERE Pay_HandCode = ? AND ") + Open + QStringLiteral(" ORDER BY ID"),
                              {tag}),
                     except);
}

QVector<TreatRecord> OpenTreatsHolding(db::Database& db, const QString& tag, const QVector<qint64>& except)
{
    QVector<TreatRecord> out;
    const db::RecordSet rows =
        db.query(QStringLiteral("SELECT ID, Pay_HandCode, Treat_HandList, ModiTime FROM Hand_Treat WHERE ") + Open
                     + QStringLiteral(" AND Treat_HandList LIKE ? ESCAPE '\\' ORDER BY ModiTime DESC, ID DESC"),
                 {TreatListPattern(tag)});
    for (const TreatRecord& t : recordsOf(rows, except))
        if (InTreatList(t.list, tag)) out << t;
    return out;
}

QStringList TagsOutSince(db::Database& db, const QStringList& tags, const QString& since)
{
    if (tags.isEmpty()) return {};
    QString sql = QStringLiteral("SELECT HandCode FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode IN (%1)")
                      .arg(db::placeholders(tags.size()));
    QVariantList params;
    for (const QString& t : tags) params << t;
    // A record without a time (written by hand) drops nothing for its age.
    if (!since.isEmpty()) {
        sql += QStringLiteral(" AND SendTime < ?");
        params << since;
    }
    QStringList out;
    for (const db::Row& r : db.query(sql, params)) out << r.text(QStringLiteral("HandCode"));
    return out;
}

// ---- The writes -------------------------------------------------------------

QString MergeClosedText(const QString& foldedBoss)
{
    return QStringLiteral("BOSS手牌（") + foldedBoss + QStringLiteral("）的登记记录已撤消或结帐，不可以合并！");
}

CommitParticulars TreatSaveRequest(const QString& boss, const QString& list)
{
    // Tags compare without their letter case, as the database compares them.
    const QString subject = boss.trimmed().toUpper();
    return {TreatSaveKind, TreatSaveOperation, subject, QStringLiteral("BOSS手牌 ") + subject, std::nullopt,
            QStringLiteral("附属手牌 ") + list};
}

CommitParticulars TreatCancelRequest(qint64 id, const QString& boss)
{
    const QString subject = QString::number(id);
    return {TreatCancelKind, TreatCancelOperation, subject,
            QStringLiteral("登记号 ") + subject + QStringLiteral("（BOSS手牌 ") + boss + QStringLiteral("）"), std::nullopt,
            {}};
}

QString SavedTreatList(const TreatSave& s)
{
    QString list = JoinTreatList(s.tags);
    // A folded record brings its BOSS tag along even when its own list is
    // empty: the tag the cashier added is never lost.
    if (s.mergeId > 0) {
        if (list.isEmpty()) list = QStringLiteral("/");
        list += s.mergeBoss + u'/' + s.mergeList;
    }
    return list;
}

namespace {

// The record and the one folded into it, locked at once, ascending by ID as a
// settlement locks its tags' records, before either is written: folded in the
// cashier's order, they would meet a settlement closing the two in its lines'
// order in a circle. Only open ones, as the settlement takes them: a closed
// one is refused below, and a reversal reopening it is never waited for.
void lockRecords(db::Database& db, const TreatSave& s)
{
    QVariantList ids;
    for (qint64 id : {s.mergeId, s.treatId})
        if (id > 0) ids << id;
    if (ids.isEmpty()) return;
    db::lockRowsWhere(db, QStringLiteral("Hand_Treat"), QStringLiteral("ID"),
                      QStringLiteral("ID IN (%1) AND ").arg(db::placeholders(ids.size())) + Open,
                      ids);
}

void cancelFolded(db::Database& db, const TreatSave& s, const QString& now)
{
    if (s.mergeId <= 0) return;
    if (db.exec(QStringLiteral("UPDATE Hand_Treat SET CancelUser = ?, CancelTime = ? WHERE ID = ? AND ") + Open,
                {s.userCode, now, s.mergeId})
        != 1)
        throw TreatConflict(MergeClosedText(s.mergeBoss));
}

qint64 writeRecord(db::Database& db, const TreatSave& s, const QString& now)
{
    const QString list = SavedTreatList(s);
    // Null stays for no list at all; an empty selection writes "".
    const QVariant listValue = list.isNull() ? QVariant(QStringLiteral("")) : QVariant(list);
    if (s.treatId > 0) {
        if (db.exec(QStringLiteral("UPDATE Hand_Treat SET Treat_HandList = ?, UserCode = ?, ModiTime = ? "
                                   "WHERE ID = ? AND Pay_HandCode = ? AND ") + Open,
                    {listValue, s.userCode, now, s.treatId, s.boss})
            != 1)
            throw TreatConflict(TreatClosedText);
        return s.treatId;
    }
    db.exec(QStringLiteral("INSERT INTO Hand_Treat (Pay_HandCode, Treat_HandList, UserCode, ModiTime) VALUES (?, ?, ?, ?)"),
            {s.boss, listValue, s.userCode, now});
    return db.lastInsertId();
}

// What shows this try's save went in: the row it inserted; the folded
// record closed by this save (no other write closes an open record with this
// cashier and time); or the record as this save left it, which a second
// save of the same list at the same second leaves alike.
CommitMark saveMark(const TreatSave& s, qint64 id, const QVariant& list, const QString& now)
{
    if (s.treatId <= 0) return CommitMark::row(QStringLiteral("Hand_Treat"), QStringLiteral("ID"), id);
    if (s.mergeId > 0)
        return {QStringLiteral("Hand_Treat"), QStringLiteral("ID = ? AND CancelUser = ? AND CancelTime = ?"),
                {s.mergeId, s.userCode, now}};
    return {QStringLiteral("Hand_Treat"), QStringLiteral("ID = ? AND UserCode = ? AND ModiTime = ? AND Treat_HandList = ?"),
            {id, s.userCode, now, list}};
}

// Thrown inside the cancel's transaction when the record is no longer
// open: nothing was written, so nothing is committed.
struct NotOpen {};

} // namespace

qint64 WriteTreat(db::Database& db, const TreatSave& s)
{
    return RunMoneyTransaction<qint64>(db, TreatSaveOperation, [&](CommitWatch<qint64>& watch) {
        db::Transaction tx(db);
        const QString now = serverNow(db);
        lockRecords(db, s);
        cancelFolded(db, s, now);
        const qint64 id = writeRecord(db, s, now);
        const QString list = SavedTreatList(s);
        watch.beforeCommit(id, saveMark(s, id, list.isNull() ? QVariant(QStringLiteral("")) : QVariant(list), now));
        tx.commit();
        return id;
    });
}

CancelOutcome CancelTreat(db::Database& db, qint64 id, const QString& userCode)
{
    try {
        // One conditional write: the record is taken only while still open,
        // so a settlement at another workstation and this cancel never both
        // close it. The time is this try's own, for the look-up after an
        // unanswered commit.
        RunMoneyTransaction<bool>(db, TreatCancelOperation, [&](CommitWatch<bool>& watch) {
            db::Transaction tx(db);
            const QString now = serverNow(db);
            if (db.exec(QStringLiteral("UPDATE Hand_Treat SET CancelUser = ?, CancelTime = ? WHERE ID = ? AND ") + Open,
                        {userCode, now, id})
                != 1)
                throw NotOpen{};
            watch.beforeCommit(true, {QStringLiteral("Hand_Treat"), QStringLiteral("ID = ? AND CancelUser = ? AND CancelTime = ?"),
                                      {id, userCode, now}});
            tx.commit();
            return true;
        });
        return CancelOutcome::Done;
    } catch (const NotOpen&) {
    }
    const db::RecordSet now = db.query(QStringLiteral("SELECT RecvTime, CancelTime FROM Hand_Treat WHERE ID = ?"), {id});
    if (now.isEmpty()) return CancelOutcome::Missing;
    return now.first().isNull(QStringLiteral("RecvTime")) ? CancelOutcome::Cancelled : CancelOutcome::Settled;
}

CancelOutcome ConfirmCancelTreat(db::Database& db, qint64 id, const QString& boss, const QString& list,
                                 const QString& userCode, const QString& caption)
{
    // A record is cancelled once: one found in refuses its like.
    static const bool once = [] {
        KeptCommits::handle(TreatCancelKind, {{}, {}, true});
        return true;
    }();
    Q_UNUSED(once);
    // A cancel of this record told as not known is settled first: cancelled
    // meanwhile, the questions would ask about a record already closed.
    const CommitParticulars request = TreatCancelRequest(id, boss);
    if (!KeptCommits::mayRun(db, request, caption)) return CancelOutcome::Declined;
    const int style = box::vbYesNo | box::vbQuestion | box::vbDefaultButton2;
    if (box::MsgBox(QStringLiteral("是否要撤销BOSS手牌：") + boss + QStringLiteral("，附属手牌：") + list + QStringLiteral("之记录？"),
                    style, caption)
            != box::vbYes
        || box::MsgBox(QStringLiteral("请再次确认，是否立即撤销BOSS手牌：") + boss + QStringLiteral("，附属手牌：") + list
                           + QStringLiteral("之记录？"),
                       style, caption)
               != box::vbYes)
        return CancelOutcome::Declined;
    CancelOutcome outcome = CancelOutcome::Declined;
    try {
        // The row may be stale: the record is taken only while still open.
        outcome = CancelTreat(db, id, userCode);
    } catch (const CommitOutcomeUnknown& e) {
        KeptCommits::keepAndTell(db, request, e, caption);
        return CancelOutcome::Unknown;
    }
    // The BOSS tag's record is closed: a save of it found in before is no
    // longer alike a later one.
    if (outcome == CancelOutcome::Done) KeptCommits::done(TreatSaveRequest(boss, {}));
    if (outcome == CancelOutcome::Settled) box::MsgBox(TreatSettledText, box::vbInformation, caption);
    if (outcome == CancelOutcome::Cancelled) box::MsgBox(TreatCancelledText, box::vbInformation, caption);
    return outcome;
}

// ---- The list ---------------------------------------------------------------

db::RecordSet QueryTreats(db::Database& db, const TreatFilter& f, const QString& now)
{
    QStringList where;
    QVariantList params;
    if (f.byModiTime) {
        where << QStringLiteral("ModiTime >= ? AND ModiTime <= ?");
        params << f.modiFrom << f.modiTo;
    }
    if (f.byRecvTime) {
        where << QStringLiteral("RecvTime >= ? AND RecvTime <= ?");
        params << f.recvFrom << f.recvTo;
    }
    switch (f.state) {
    case TreatState::Open: where << Open; break;
    case TreatState::Settled: where << QStringLiteral("RecvTime IS NOT NULL"); break;
    case TreatState::Cancelled: where << QStringLiteral("CancelTime IS NOT NULL"); break;
    case TreatState::All: break;
    }
    const QString boss = f.boss.trimmed();
    if (!boss.isEmpty()) {
        where << QStringLiteral("Pay_HandCode = ?");
        params << boss;
    }
    const QString attached = f.attached.trimmed();
    if (!attached.isEmpty()) {
        where << QStringLiteral("Treat_HandList LIKE ? ESCAPE '\\'");
        params << TreatListPattern(attached);
    }
    const QString select = QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM Hand_Treat");
    auto whereOf = [](const QStringList& terms) {
        return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    };

    db::RecordSet rows;
    if (f.byModiTime || f.byRecvTime) {
        rows = db.query(select + whereOf(where) + QStringLiteral(" ORDER BY ID DESC"), params);
    } else {
        // Open records of any age, and the closed ones of the last 24 hours.
        QDateTime at = QDateTime::fromString(now.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        at.setTimeSpec(Qt::UTC);
        const QString since = at.addSecs(-24 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVariantList both = params;
        both << since << params;
        // Sorted here: an ORDER BY over the union lets an engine read the
        // recent branch in ID order through the whole table instead of by
        // its ModiTime index.
        rows = db.query(select + whereOf(QStringList{Open} + where) + QStringLiteral(" UNION ALL ") + select
                            + whereOf(QStringList{QStringLiteral("ModiTime >= ? AND (RecvTime IS NOT NULL OR CancelTime IS NOT NULL)")}
                                      + where),
                        both);
    }
    // LIKE narrowed the rows; the list decides (letter case and wildcards alike).
    QVector<db::Row> kept;
    for (const db::Row& r : rows)
        if (attached.isEmpty() || InTreatList(r.text(QStringLiteral("Treat_HandList")), attached)) kept << r;
    if (!f.byModiTime && !f.byRecvTime) {
        QVector<QPair<qint64, int>> order;
        order.reserve(kept.size());
        for (int i = 0; i < kept.size(); ++i) order.push_back({kept.at(i).value(0).toLongLong(), i});
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QVector<db::Row> sorted;
        sorted.reserve(kept.size());
        for (const auto& o : order) sorted.push_back(kept.at(o.second));
        kept = std::move(sorted);
    }
    QVector<int> types;
    for (int i = 0; i < rows.columns().size(); ++i) types << rows.columnType(i);
    return db::RecordSet(rows.columns(), kept, types);
}

} // namespace handtags
