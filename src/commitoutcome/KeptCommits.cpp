#include "commitoutcome/KeptCommits.h"

#include "commitoutcome/CommitKeys.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "commitoutcome/KeptStore.h"
#include "core/LoginState.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <atomic>

namespace {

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

// This station's kept commits written to the store; false (its reason in
// the store's lastError) when they could not be.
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

// A pass of the settler, or a press's settling, is telling the cashier:
// another pass started from its boxes' event loop waits for the next tick.
bool telling = false;

// How many times a connection of the station came back after it was lost
// (told on the connection's own thread). Counted from the first call on,
// made before the station meets any outage (setStore).
std::atomic<quint64> returns{0};
quint64 connectionReturns()
{
    [[maybe_unused]] static const int hook = db::addConnectionBackHook([] { returns.fetch_add(1); });
    return returns.load();
}

// The kept commits just read or taken over note the connection's returns
// so far.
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

// The log's rows are in the name of the till and cashier that made it.
bool logAs(db::Database& db, const KeptCommit& k, const QString& text)
{
    return WriteErrorLog(db, text + k.describe(), k.till, k.cashier);
}

QString unknownLogText(const KeptCommit& k)
{
    if (k.state == KeptCommit::State::LogOnly) return QStringLiteral("提交结果未知（无从查询）：");
    // Told the supervisor is to check it: the record to look up, as the
    // row of a reason found later names it.
    if (k.cannotTell != CannotTellWhy::None)
        return QStringLiteral("提交结果未知（本机无法自动查明：%1），待主管核实，查找%2：")
            .arg(CannotTellText(k.cannotTell), KeptRecordText(k));
    return QStringLiteral("提交结果未知：");
}

// Its "not known" row, once. One this station did not keep in this run
// may have been logged by the station that kept it, which then could not
// note so in its file (its folder read-only): the row found in the log is
// not written again. Looked for before, never taken for written: a row
// that is missing is worse than one written twice.
bool logUnknownRow(db::Database& db, const KeptCommit& k)
{
    if (!k.lostHere
        && ErrorLogHolds(db, unknownLogText(k) + k.describe(), k.till, k.cashier) == std::optional<bool>(true))
        return true;
    return logAs(db, k, unknownLogText(k));
}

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

// Those still open whose key in the file could not be read, told once in
// the run: the cashier learns why the station may not tell them by itself.
void tellUnreadKeys()
{
    for (KeptCommit& k : entries()) {
        if (k.unreadKey.isEmpty() || k.unreadKeyTold || k.state != KeptCommit::State::Open) continue;
        k.unreadKeyTold = true;
        box::Notify(KeptUnreadKeyText(k), box::vbExclamation, k.caption);
    }
}

// Its unread key in the log, once the server takes the row; then no longer
// kept, so that it is logged once.
void logUnreadKey(db::Database& db, const QString& id)
{
    const int at = indexOfId(id);
    if (at < 0 || entries()[at].unreadKey.isEmpty()) return;
    const KeptCommit k = entries()[at];
    if (!logAs(db, k, QStringLiteral("提交结果未知，本机文件中记着的查明记录无法读取（'%1'），改按操作本身的记录查明：").arg(k.unreadKey)))
        return;
    const int now = indexOfId(id);
    if (now < 0) return;
    entries()[now].unreadKey.clear();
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
    // A reason not told before is told, with its own instruction (a standby
    // answering becomes a server switched over once it is promoted); one
    // told already is not told again when answers alternate between them.
    const quint32 bit = 1u << int(why);
    const bool untold = !k.cannotTellTold || !(k.cannotTellsTold & bit);
    const bool notice = !callerTells && untold;
    if (!newly && !untold) return;
    k.cannotTell = why;
    k.cannotTellTold = true;
    k.cannotTellsTold |= bit;
    save();
    const KeptCommit copy = k;
    // The record to look up comes first, so that a row cut to the log's
    // width still names it.
    if (newly)
        logAs(db, copy,
              QStringLiteral("提交结果本机无法自动查明（%1），待主管核实，查找%2：").arg(CannotTellText(why), KeptRecordText(copy)));
    if (notice) box::Notify(KeptCannotTellText(copy), box::vbExclamation, copy.caption);
}

// The outcome of the kept commit `id` is known: written so first, and only
// once the file says so logged, told, and its handling done; forgotten, or
// kept a while as found in. Only one still open is settled, so that it is
// told once. Where the file that holds it open could not be written, it
// stays open, nothing logged, told or run (a station that ended would leave
// it to be told again): false, told why (by a pass once, which tries again
// at its next round). `supervisor`: who checked it, where the station could not
// tell by itself.
bool settle(db::Database& db, const QString& id, CommitLookUp outcome, bool byPress, const QString& supervisor = {})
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
            box::Notify(KeptNotRecordedText(k, why), box::vbExclamation, k.caption);
        }
        return false;
    }
    entries() = settled;
    if (!k.unknownLogged) logUnknownRow(db, k);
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
    // The slip is offered once the cashier has read what happened (a
    // question shown at once would cover the notice), and always after the
    // operation's own after-effects. A notice closed before they have run
    // (a presenter that closes it at once) leaves it due, offered after
    // them on `db`; a notice closed later offers it on the station's own
    // connection.
    auto now = std::make_shared<bool>(true);
    auto due = std::make_shared<bool>(byPress);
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
            if (*due && handling.offerSlip) handling.offerSlip(db, k);
        } catch (const std::exception& e) {
            failed(e);
        }
    }
    *now = false;
    return true;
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
    // Not written: told so, and asked again at the next press.
    if (!settle(db, id, outcome, true, who)) return std::nullopt;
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
    QString made = madeAt + QStringLiteral("，收银台 ") + till;
    if (!cashier.isEmpty()) made += QStringLiteral("，收银员 ") + cashier;
    return particulars.operation + QStringLiteral("：") + particulars.describe() + QStringLiteral("（") + made
         + QStringLiteral("）");
}

QString KeptStillUnknownText(const KeptCommit& kept)
{
    return QStringLiteral("上次的%1仍然无法确认是否已经完成：\n%2\n请等与数据库服务器的连接恢复后再试；"
                          "确认之前不要重复收款，也不要重做！")
        .arg(kept.particulars.operation, kept.describe());
}

namespace {
QString connectionBackText(const KeptCommit& kept)
{
    return KeptCommits::connectionBackSince(kept) ? QStringLiteral("与数据库服务器的连接已经恢复。") : QString();
}
} // namespace

QString KeptFoundInText(const KeptCommit& kept)
{
    return connectionBackText(kept)
         + QStringLiteral("上次无法确认的%1已经完成：\n%2\n不要重复收款，也不要重做。")
               .arg(kept.particulars.operation, kept.describe());
}

QString KeptNotInText(const KeptCommit& kept)
{
    return connectionBackText(kept)
         + QStringLiteral("上次无法确认的%1没有完成，没有记入任何记录：\n%2\n如有需要，请重新办理。")
               .arg(kept.particulars.operation, kept.describe());
}

QString KeptCheckedText(const KeptCommit& kept, bool in, const QString& supervisor)
{
    return in ? QStringLiteral("经主管 %1 核实，上次无法确认的%2已经完成：\n%3\n不要重复收款，也不要重做。")
                    .arg(supervisor, kept.particulars.operation, kept.describe())
              : QStringLiteral("经主管 %1 核实，上次无法确认的%2没有完成：\n%3\n如有需要，请重新办理。")
                    .arg(supervisor, kept.particulars.operation, kept.describe());
}

namespace {
// After a fail-over a row under the mark's identity may be a later
// operation's (the promoted server hands its identities out again), and so
// may one of long ago: the row alone tells nothing, what it holds must be
// this operation's.
bool rowMayBeAnothers(const KeptCommit& kept)
{
    return kept.cannotTell == CannotTellWhy::ServerSwitched || kept.cannotTell == CannotTellWhy::KeyExpired
        || kept.cannotTell == CannotTellWhy::KeyMissing;
}

// The key's record tells, where it wrote one that is still kept: only this
// operation makes it.
bool keyTells(const KeptCommit& kept)
{
    return !kept.commit.key.isEmpty() && kept.cannotTell != CannotTellWhy::KeyExpired
        && kept.cannotTell != CannotTellWhy::KeyMissing;
}

QString subjectOf(const KeptCommit& kept)
{
    return kept.particulars.subjectText.isEmpty() ? kept.particulars.subject : kept.particulars.subjectText;
}
} // namespace

QString KeptCannotTellText(const KeptCommit& kept)
{
    const QString check =
        keyTells(kept)
            ? QStringLiteral("请主管在数据库中查找%1：有这条记录即已经完成，没有即没有完成"
                             "（这次%2本身的记录是%3，其中的%4、金额和时间可作参考）。")
                  .arg(commitkeys::keyText(kept.commit.key), kept.particulars.operation, MarkText(kept.commit.mark),
                       subjectOf(kept))
        : rowMayBeAnothers(kept)
            ? QStringLiteral("请主管在数据库中查找%1，并核对其中的%2、金额和时间是否就是上面这次%3："
                             "是即已经完成；没有这条记录，或记的是其他操作，即没有完成。")
                  .arg(MarkText(kept.commit.mark), subjectOf(kept), kept.particulars.operation)
            : QStringLiteral("请主管在数据库中查找%1：有这条记录即已经完成，没有即没有完成。").arg(MarkText(kept.commit.mark));
    return QStringLiteral("本机无法自动查明上次的%1是否已经完成（%2）：\n%3\n%4"
                          "核对之前不要重复收款，也不要重做；核对后再办理时，由主管确认核对的结果。")
        .arg(kept.particulars.operation, CannotTellText(kept.cannotTell), kept.describe(), check);
}

QString KeptSupervisorQuestion(const KeptCommit& kept)
{
    return KeptCannotTellText(kept) + QStringLiteral("\n\n主管已经核对过了吗？由主管确认核对的结果请按“是”。");
}

QString KeptCheckedQuestion(const KeptCommit& kept, const QString& supervisor)
{
    const QString answers = rowMayBeAnothers(kept)
                              ? QStringLiteral("“是”：已经完成（有这条记录，记的就是这次）；“否”：没有完成（没有这条记录，或记的是其他操作）；“取消”：不确认。")
                              : QStringLiteral("“是”：已经完成（有这条记录）；“否”：没有完成（没有这条记录）；“取消”：不确认。");
    return QStringLiteral("主管 %1 核对的结果：这次%2已经完成吗？\n%3\n%4\n%5")
        .arg(supervisor, kept.particulars.operation, kept.describe(), KeptRecordText(kept), answers);
}

QString KeptRecordText(const KeptCommit& kept)
{
    if (kept.commit.mark.isEmpty()) return {};
    if (!keyTells(kept)) return MarkText(kept.commit.mark);
    return commitkeys::keyText(kept.commit.key) + QStringLiteral("（本身的记录：") + MarkText(kept.commit.mark)
         + QStringLiteral("）");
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

namespace {
// What the cashier notes by hand to check it later: the operation, and the
// record to look up for it.
QString toNoteByHand(const KeptCommit& kept)
{
    const QString record = KeptRecordText(kept);
    return record.isEmpty() ? kept.describe()
                            : kept.describe() + QStringLiteral("；查找") + record;
}
} // namespace

QString KeptNotStoredText(const KeptCommit& kept, const QString& reason)
{
    return QStringLiteral("\n\n注意：本机未能把这次%1记在磁盘上（%2）。收银程序在查明结果之前关闭，将无法再自动查明。"
                          "请手工记下：%3，连接恢复后核对。")
        .arg(kept.particulars.operation, reason, toNoteByHand(kept));
}

QString KeptNotFlushedText(const KeptCommit& kept, const QString& reason)
{
    return QStringLiteral("\n\n注意：这次%1已经记在本机磁盘上，但磁盘没有确认保存好（%2），突然断电时可能丢失。"
                          "请手工记下：%3，连接恢复后核对。")
        .arg(kept.particulars.operation, reason, toNoteByHand(kept));
}

QString KeptNotRecordedText(const KeptCommit& kept, const QString& reason)
{
    return QStringLiteral("上次无法确认的%1已经查明结果，但本机未能把结果记在磁盘上（%2）：\n%3\n"
                          "请检查本机磁盘（文件夹能否写入、是否已满）后再试；在此之前不要重复收款，也不要重做。")
        .arg(kept.particulars.operation, reason, kept.describe());
}

QString KeptUntraceableText(const KeptCommit& kept)
{
    return QStringLiteral("与数据库服务器的连接在提交时断开，本机无法查明本次%1是否已经完成：\n%2\n"
                          "请手工记下，连接恢复后在%3的记录中核对是否已有这次%1；核对之前不要重复收款，也不要重做本次%1！")
        .arg(kept.particulars.operation, kept.describe(),
             kept.particulars.subjectText.isEmpty() ? kept.particulars.subject : kept.particulars.subjectText);
}

QString KeptUnreadKeyText(const KeptCommit& kept)
{
    return QStringLiteral("本机文件中记着的这次%1的查明记录已被改动，无法读取（'%2'）：\n%3\n"
                          "本机改按这次%1本身的记录（%4）查明是否已经完成；查明之前不要重复收款，也不要重做。")
        .arg(kept.particulars.operation, kept.unreadKey, kept.describe(), KeptRecordText(kept));
}

QString KeptSetAsideText(const QString& path)
{
    return QStringLiteral("本机保存未确认操作的文件已经损坏，无法读取，已原样另存为：\n%1\n"
                          "其中记着的操作本机无法再自动查明，请主管核对。")
        .arg(QDir::toNativeSeparators(path));
}

QString KeptFormerLeftText(const QList<KeptCommit>& kept, const QString& file, const QString& why)
{
    QStringList lines;
    for (const KeptCommit& k : kept) lines << toNoteByHand(k);
    return QStringLiteral("旧版本收银程序在下面的文件中记着本收银台以下未确认的操作，本机无法接管（%1）：\n%2\n%3\n"
                          "这些操作本机不会自动查明。请手工记下，由主管在数据库中核对是否已经完成；"
                          "或让本机可以写入该文件所在的文件夹，本机会自动接管并查明。核对之前不要重复收款，也不要重做。")
        .arg(why, QDir::toNativeSeparators(file), lines.join(u'\n'));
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
    k.station = theStore().station();
    k.lostHere = true;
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
    k.commit.madeAt = k.madeAt;
    k.venue = venueOf(db);
    k.cannotTell = unknown.cannotTell();
    // Told in the box that follows.
    k.cannotTellTold = k.cannotTell != CannotTellWhy::None;
    if (k.cannotTellTold) k.cannotTellsTold = 1u << int(k.cannotTell);
    // A new one on the subject: an older found in is no longer "just".
    entries().removeIf([&](const KeptCommit& e) {
        return e.state == KeptCommit::State::FoundIn && isOn(e, request.kind, request.subject);
    });
    entries() << k;
    // On disk before the cashier reads of it: a station ended with the box
    // still open tells it at its next login.
    const bool stored = save();
    const bool flushed = !theStore().notFlushed();
    const QString why = theStore().lastError();
    // The server is away as a rule: the row then waits for the next pass.
    logUnknown(db, k.id);
    QString text = k.cannotTell != CannotTellWhy::None ? KeptCannotTellText(k) : told.isEmpty() ? unknown.text() : told;
    if (!stored)
        text += KeptNotStoredText(k, why);
    else if (!flushed)
        text += KeptNotFlushedText(k, why);
    return text;
}

void KeptCommits::keepAndTell(db::Database& db, const CommitParticulars& request, const CommitOutcomeUnknown& unknown,
                              const QString& caption, const QJsonObject& slip, const QString& told)
{
    const QString text = keep(db, request, unknown, caption, slip, told);
    box::MsgBox(text, box::vbExclamation, caption);
}

namespace {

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
        CannotTellWhy why = CannotTellWhy::None;
        const CommitLookUp outcome = LookUpCommit(db, k.commit, kOpenCommitWait, &why, k.describe());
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

void KeptCommits::done(const CommitParticulars& request)
{
    lastDone().insert(subjectKey(request), wsclock::now());
    const qsizetype before = entries().size();
    entries().removeIf([&](const KeptCommit& k) {
        return k.state == KeptCommit::State::FoundIn && !isSpent(k) && k.particulars.sameSubject(request);
    });
    if (entries().size() != before) save();
}

bool KeptCommits::isOpen(const QString& kind, const QString& subject)
{
    for (const KeptCommit& k : std::as_const(entries()))
        if (k.state == KeptCommit::State::Open && isOn(k, kind, subject))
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
            if (WriteErrorLog(db, QStringLiteral("保存未确认操作的文件已经损坏，已另存为：") + path)) theStore().logged(path);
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

bool KeptCommits::connectionBackSince(const KeptCommit& kept)
{
    return kept.lostHere || (kept.returnsWhenTaken && connectionReturns() > *kept.returnsWhenTaken);
}

void KeptCommits::setStore(const QString& path, const QString& former)
{
    theStore().open(path, former);
    entries() = theStore().load(PCName);
    noteTaken();
}

QString KeptCommits::store()
{
    return theStore().path();
}

QString KeptCommits::defaultStore()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("KeptCommits.json"));
}

QString KeptCommits::formerStore()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("KeptCommits.json"));
}

void KeptCommits::reload()
{
    entries() = theStore().load(PCName);
    noteTaken();
}

void KeptCommits::clear()
{
    entries().clear();
    lastDone().clear();
    save();
}

QStringList KeptCommits::setAside()
{
    return theStore().setAside();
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
