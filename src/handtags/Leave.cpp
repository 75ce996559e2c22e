/*
 * Registers a guest's temporary leave and the return from it, and builds the information texts the
 * windows show. A leave runs from ShowHandInfo through CheckLeave, which only reads and asks, to
 * SaveLeave, which wraps the transaction in WriteLeave. A return runs from ShowLeaveInfo to
 * ReturnTag, which finds the open leave and hands it to WriteReturn. The two Write functions show
 * no messages: they throw, and their callers turn LeaveRefused into a notice and other exceptions
 * into an error box. Hand_Leave_Return and the away mark in Hand_Send_Recv change together in each
 * transaction.
 */
#include "handtags/Leave.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "core/Failures.h"

#include <QDate>
#include <QTime>

namespace handtags {

namespace {

const QString ReturnQuestionHead = QStringLiteral("是否要确认该客人 ( ");

// The tag's open issue as the overtime pricing picks it: the latest arrival
// when a tag has more than one open issue.
const QString OpenIssueSql = QStringLiteral(
    "SELECT SendTime, ArriveCode, LeaveTime FROM Hand_Send_Recv WHERE BackTime IS NULL AND HandCode = ? "
    "ORDER BY CASE WHEN SendTime IS NULL THEN 1 ELSE 0 END, SendTime DESC, ID DESC LIMIT 1");

bool ask(const QString& question, const QString& caption)
{
    // Yes is the default button, so Enter confirms; any answer other than Yes counts as No.
    return box::MsgBox(question, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, caption) == box::vbYes;
}

void inform(const QString& text, const QString& caption)
{
    box::MsgBox(text, box::vbInformation, caption);
}

void failed(const QString& reason, const QString& caption)
{
    box::MsgBox(box::withReason(QStringLiteral("操作未成功，"), reason), box::vbCritical, caption);
}

QString reasonOf(const std::exception& e)
{
    return CashierReason(e);
}

// Reads the date from the first 10 characters and the time from characters 11 to 15, so a time
// part of "14:07:59" gives 14:07. Text shorter than 16 characters counts as midnight of its date.
// False means one of the two could not be read, and the callers then must not use them.
bool parseMoment(const QString& text, QDate& date, QTime& time)
{
    const QString t = text.trimmed();
    date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    time = t.size() >= 16 ? QTime::fromString(t.mid(11, 5), QStringLiteral("HH:mm")) : QTime(0, 0);
    return date.isValid() && time.isValid();
}

// The information on the tag's open issue: its arrival and the arrival's
// other tags; "" when the tag has no open issue.
std::optional<QString> issueText(db::Database& db, const QString& handCode)
{
    // nullopt tells "no open issue" apart from an issue whose time or arrival number is blank,
    // which still gives a text.
    const db::RecordSet issue = db.query(OpenIssueSql, {handCode});
    if (issue.isEmpty()) return std::nullopt;
    const QString arriveCode = issue.first().text(QStringLiteral("ArriveCode"));
    return ArrivalText(issue.first().text(QStringLiteral("SendTime")), arriveCode)
        + BatchText(OtherTagsOfArrival(db, arriveCode, handCode));
}

// The first refusal of checks 5 and 6 for the tag in this arrival, "" when
// the leave may go on. A null arrival number counts as empty, as the
// overtime pricing reads it.
QString leaveRefusal(db::Database& db, const QString& handCode, const QString& arriveCode)
{
    // Only an open leave of this same arrival blocks, so one left open by an earlier guest on the
    // tag does not stop the present guest.
    if (!db.query(QStringLiteral("SELECT ID FROM Hand_Leave_Return WHERE Source_HandCode = ? "
                                 "AND Return_ModiTime IS NULL AND COALESCE(ArriveCode, '') = ? LIMIT 1"),
                  {handCode, arriveCode})
             .isEmpty())
        return LeaveOpenText;
    // Unlike the leave check, this one ignores the arrival: one order of the tag with RecvTime
    // null is enough to refuse.
    if (!db.query(QStringLiteral("SELECT OrderID FROM Orders WHERE HandCode = ? AND RecvTime IS NULL LIMIT 1"),
                  {handCode})
             .isEmpty())
        return LeaveLockedText;
    return {};
}

QString keyColumn(LeaveKey key)
{
    // A column name cannot be bound as a query parameter, so it goes into the SQL text; taking it
    // from the enum limits it to these two names.
    return key == LeaveKey::LeaveHandCode ? QStringLiteral("Leave_HandCode") : QStringLiteral("Source_HandCode");
}

} // namespace

// ---- Texts -----------------------------------------------------------------

QString ArrivalText(const QString& sendTime, const QString& arriveCode)
{
    QDate d;
    QTime t;
    const QString when = parseMoment(sendTime, d, t)
        ? QStringLiteral("%1-%2 %3").arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.day(), 2, 10, QLatin1Char('0'))
              .arg(t.toString(QStringLiteral("HH:mm")))
        : QString();
    // An unreadable SendTime leaves the time blank, but the line still appears with its arrival
    // number.
    return InfoBreak + when + QStringLiteral(" 到达,登记号：") + arriveCode;
}

QString BatchText(const QStringList& others)
{
    QString text = InfoBreak + InfoBreak;
    if (others.isEmpty()) return text + QStringLiteral(" 该批客人只有一位客人");
    // The count includes the guest asked about: two other tags give 3.
    return text + QStringLiteral(" 该批客人共有 ") + QString::number(others.size() + 1)
        + QStringLiteral(" 人，其它客人的手牌分别为：") + InfoBreak + QStringLiteral("   ")
        + others.join(QStringLiteral("、"));
}

qint64 ClockMinutes(const QString& from, const QString& to)
{
    QDate d1, d2;
    QTime t1, t2;
    // An unreadable moment gives 0, which a caller cannot tell from two times within the same
    // minute.
    if (!parseMoment(from, d1, t1) || !parseMoment(to, d2, t2)) return 0;
    // The day difference carries the count over midnight: 23:50 to 00:10 the next day is 1440 + 10
    // - 1430 = 20. The result is negative when `to` lies before `from`.
    return d1.daysTo(d2) * 1440 + (t2.hour() * 60 + t2.minute()) - (t1.hour() * 60 + t1.minute());
}

QString HoursText(qint64 minutes)
{
    // Rounding works on the absolute value, with the sign put back afterwards. So 95 minutes give
    // (950 + 30) / 60 = 16, "1.6", and 2 minutes give 50 / 60 = 0, "0.0".
    const qint64 n = minutes < 0 ? -minutes : minutes;
    // Tenths of an hour are minutes / 6, rounded half up on the whole numbers.
    const qint64 tenths = (n * 10 + 30) / 60;
    // The sign is set by hand because the whole hours may be 0: -30 minutes are 5 tenths, "-0.5".
    // It is dropped when the tenths round to 0, so -2 minutes read "0.0" and not "-0.0".
    return QStringLiteral("%1%2.%3").arg(minutes < 0 && tenths > 0 ? QStringLiteral("-") : QString())
        .arg(tenths / 10)
        .arg(tenths % 10);
}

QString TimeAwayText(const QString& leaveTime, const QString& now)
{
    QDate d;
    QTime t;
    const QString when = parseMoment(leaveTime, d, t)
        ? d.toString(QStringLiteral("yy-MM-dd")) + QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm"))
        : QString();
    return InfoBreak + InfoBreak + QStringLiteral(" 离开时间：") + when + QStringLiteral("  已离开 ")
        + HoursText(ClockMinutes(leaveTime, now)) + QStringLiteral(" 小时");
}

// ---- Look-ups ----------------------------------------------------------------

// ---- Leave -------------------------------------------------------------------

LeaveTagInfo ShowHandInfo(db::Database& db, const QString& typed, const QString& caption)
{
    LeaveTagInfo info;
    if (typed.isEmpty()) return info;
    if (HasQuote(typed)) {
        inform(LeaveQuotedText, caption);
        return info;
    }
    try {
        info.handCode = StoredHandCode(db, typed);
        if (info.handCode.isEmpty()) {
            inform(LeaveTagUnknownText, caption);
            return info;
        }
        const std::optional<QString> issue = issueText(db, info.handCode);
        // A known tag without an open issue still ends with ok set; it is CheckLeave that refuses
        // it later.
        info.text = issue ? *issue : InfoBreak + LeaveNoIssueInfo;
        info.ok = true;
    } catch (const std::exception& e) {
        failed(reasonOf(e), caption);
        // The tag may already have been found when the query for its issue fails, so the whole
        // result is reset and no half-filled one reaches the window.
        info = {};
    }
    return info;
}

LeaveOutcome CheckLeave(db::Database& db, const QString& handCode, const QString& caption)
{
    if (handCode.isEmpty()) {
        inform(LeaveEmptyText, caption);
        return LeaveOutcome::Refused;
    }
    if (HasQuote(handCode)) {
        inform(LeaveQuotedText, caption);
        return LeaveOutcome::Refused;
    }
    // The question comes before the database checks, so a cashier who confirms can still be
    // refused.
    if (!ask(QStringLiteral("是否要确认该客人 ( ") + handCode + QStringLiteral(" ) 暂时离开?"), caption))
        return LeaveOutcome::Cancelled;
    try {
        // These checks run outside a transaction and only give an early answer. Another
        // workstation may change the tag before the write, which is why WriteLeave runs them again
        // under its lock.
        const db::RecordSet issue = db.query(OpenIssueSql, {handCode.trimmed()});
        QString refusal = issue.isEmpty()
            ? LeaveNotIssuedText
            : leaveRefusal(db, handCode.trimmed(), issue.first().text(QStringLiteral("ArriveCode")));
        if (!refusal.isEmpty()) {
            inform(refusal, caption);
            return LeaveOutcome::Refused;
        }
    } catch (const std::exception& e) {
        failed(reasonOf(e), caption);
        return LeaveOutcome::Failed;
    }
    return LeaveOutcome::Allowed;
}

qint64 WriteLeave(db::Database& db, const QString& typed, const QString& userCode)
{
    // The row carries the tag as HandKeys stores it.
    const QString stored = StoredHandCode(db, typed);
    // A tag missing from HandKeys goes on as typed; the update below then decides whether it has
    // an open issue.
    const QString handCode = stored.isEmpty() ? typed.trimmed() : stored;
    db::Transaction tx(db);
    // The away mark first: it takes the tag's issue rows until the commit,
    // so a second workstation leaving the same tag waits here and then finds
    // this leave below. No open issue: the tag is not out (any more).
    if (db.exec(QStringLiteral("UPDATE Hand_Send_Recv SET LeaveUser = ?, LeaveTime = GETDATE() "
                               "WHERE HandCode = ? AND BackTime IS NULL"),
                {userCode, handCode})
        == 0)
        throw LeaveRefused(LeaveNotIssuedText);
    // The update above matched at least one open issue in this transaction, so first() has a row.
    // Reading it after the update also yields the LeaveTime just set, which the insert copies.
    const db::Row issue = db.query(OpenIssueSql, {handCode}).first();
    const QString arriveCode = issue.text(QStringLiteral("ArriveCode"));
    const QString refusal = leaveRefusal(db, handCode, arriveCode);
    // Throwing before the commit also takes back the away mark set above, so a refused leave
    // changes nothing.
    if (!refusal.isEmpty()) throw LeaveRefused(refusal);
    // The leave begins at the very moment of the away mark.
    db.exec(QStringLiteral("INSERT INTO Hand_Leave_Return (ArriveCode, Source_HandCode, Leave_HandCode, "
                           "Leave_UserCode, Leave_ModiTime) VALUES (?, ?, '', ?, ?)"),
            {arriveCode.isNull() ? QStringLiteral("") : arriveCode, handCode, userCode,
             issue.text(QStringLiteral("LeaveTime")).left(19)});
    // Fetched right after the insert, before another statement could change which ID counts as the
    // last one.
    const qint64 id = db.lastInsertId();
    tx.commit();
    return id;
}

LeaveOutcome SaveLeave(db::Database& db, const QString& handCode, const QString& userCode, const QString& caption,
                       qint64* id)
{
    try {
        const qint64 row = WriteLeave(db, handCode.trimmed(), userCode);
        // The caller's ID is set only after the commit; on a refusal or failure it keeps its old
        // value.
        if (id) *id = row;
        return LeaveOutcome::Done;
    } catch (const LeaveRefused& r) {
        // LeaveRefused derives from std::runtime_error, so its handler must stand before the one
        // for std::exception, or each refusal would be shown as a failed operation.
        inform(r.message(), caption);
        return LeaveOutcome::Refused;
    } catch (const std::exception& e) {
        failed(reasonOf(e), caption);
        return LeaveOutcome::Failed;
    }
}

// ---- Return ------------------------------------------------------------------

std::optional<OpenLeave> FindOpenLeave(db::Database& db, LeaveKey key, const QString& value)
{
    // The time limit is measured on the server's clock, so a wrong workstation clock does not
    // matter. Should several leaves be open, the latest wins, with the higher ID breaking a tie.
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT ID, ArriveCode, Source_HandCode, Leave_HandCode, Leave_ModiTime FROM Hand_Leave_Return "
                       "WHERE %1 = ? AND Return_ModiTime IS NULL AND Leave_ModiTime >= DATEADD('hour', -%2, GETDATE()) "
                       "ORDER BY Leave_ModiTime DESC, ID DESC LIMIT 1")
            .arg(keyColumn(key))
            .arg(ReturnWindowHours),
        {value});
    if (rs.isEmpty()) return std::nullopt;
    const db::Row& r = rs.first();
    OpenLeave l;
    l.id = r.toInt(QStringLiteral("ID"));
    l.arriveCode = r.text(QStringLiteral("ArriveCode"));
    l.handCode = r.text(QStringLiteral("Source_HandCode"));
    l.leaveHandCode = r.text(QStringLiteral("Leave_HandCode"));
    // 19 characters are "yyyy-mm-dd hh:mm:ss"; fractions of a second are cut off.
    l.leaveTime = r.text(QStringLiteral("Leave_ModiTime")).left(19);
    return l;
}

ReturnInfo ShowLeaveInfo(db::Database& db, LeaveKey key, const QString& value, const QString& now,
                         const QString& caption)
{
    ReturnInfo info;
    if (HasQuote(value)) {
        inform(LeaveQuotedText, caption);
        return info;
    }
    try {
        const std::optional<OpenLeave> leave = FindOpenLeave(db, key, value.trimmed());
        if (!leave) {
            info.text = InfoBreak + ReturnNoLeaveInfo;
            return info;
        }
        // Set before the tag is checked: for a leave whose tag has gone from HandKeys, the caller
        // gets found and the tag number with an empty text.
        info.found = true;
        info.handCode = leave->handCode;
        if (StoredHandCode(db, leave->handCode).isEmpty()) {
            inform(LeaveTagUnknownText, caption);
            return info;
        }
        // The arrival line from the leave's own arrival, given back or not.
        const db::RecordSet arrival = db.query(
            QStringLiteral("SELECT SendTime FROM Hand_Send_Recv WHERE ArriveCode = ? AND HandCode = ? "
                           "ORDER BY ID DESC LIMIT 1"),
            {leave->arriveCode, leave->handCode});
        // If the issue row is missing, only the arrival line is left out; the party and the time
        // away are still shown.
        if (!arrival.isEmpty())
            info.text = ArrivalText(arrival.first().text(QStringLiteral("SendTime")), leave->arriveCode);
        info.text += BatchText(OtherTagsOfArrival(db, leave->arriveCode, leave->handCode));
        info.text += TimeAwayText(leave->leaveTime, now);
    } catch (const std::exception& e) {
        failed(reasonOf(e), caption);
        // Drops a partly built text; found and handCode keep what was reached before the error.
        info.text.clear();
    }
    return info;
}

void WriteReturn(db::Database& db, const OpenLeave& leave, const QString& userCode, const QString& time)
{
    db::Transaction tx(db);
    // Only while still open: a return made meanwhile elsewhere stands.
    if (db.exec(QStringLiteral("UPDATE Hand_Leave_Return SET Return_UserCode = ?, Return_ModiTime = ? "
                               "WHERE ID = ? AND Return_ModiTime IS NULL"),
                {userCode, time, leave.id})
        != 1)
        throw LeaveRefused(ReturnNoLeaveText);
    // The row count is not checked here: when the tag has no open issue any more there is no mark
    // to clear, and the return still stands.
    db.exec(QStringLiteral("UPDATE Hand_Send_Recv SET LeaveUser = NULL, LeaveTime = NULL "
                           "WHERE HandCode = ? AND BackTime IS NULL"),
            {leave.handCode});
    tx.commit();
}

ReturnResult ReturnTag(db::Database& db, const QString& typed, const QString& userCode, const QString& caption)
{
    ReturnResult result;
    if (typed.isEmpty()) {
        inform(ReturnEmptyText, caption);
        result.outcome = ReturnOutcome::Refused;
        return result;
    }
    if (HasQuote(typed)) {
        inform(ReturnQuotedText, caption);
        result.outcome = ReturnOutcome::Refused;
        return result;
    }
    if (!ask(ReturnQuestionHead + typed + QStringLiteral(" ) 返回,并返还手牌号 ") + QStringLiteral(" ?"), caption))
        return result;
    // From here on Refused is the preset outcome. The exit without a leave and the LeaveRefused
    // handler rely on it; only a finished write or another exception replaces it.
    result.outcome = ReturnOutcome::Refused;
    try {
        // The return is stamped with the server's time, the same clock that stamped the leave, so
        // the time between them does not depend on the workstation.
        const QString time = db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
        const std::optional<OpenLeave> leave = FindOpenLeave(db, LeaveKey::SourceHandCode, typed.trimmed());
        if (!leave) {
            inform(ReturnNoLeaveText, caption);
            return result;
        }
        WriteReturn(db, *leave, userCode, time);
        // Filled only once WriteReturn has committed, so a caller may use the leave only with the
        // outcome Done.
        result.leave = *leave;
        result.outcome = ReturnOutcome::Done;
    } catch (const LeaveRefused& r) {
        inform(r.message(), caption);
    } catch (const std::exception& e) {
        failed(reasonOf(e), caption);
        result.outcome = ReturnOutcome::Failed;
    }
    return result;
}

} // namespace handtags
