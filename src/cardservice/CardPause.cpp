/*
 * Pauses a VIP card or ends its pause, from the checks and questions at the counter down to the
 * database rows. PauseCard and ResumeCard lead the dialogue, read the card once the questions are
 * answered, and hand the values to WritePause or WriteResume. Those repeat the decisive check
 * inside the transaction, as the WHERE of their UPDATE, because the card can change after it was
 * read. Refusals travel up as PauseRefused and become a message and an outcome in the calling
 * operation; other errors end as Failed, or as Unknown when the commit's result is not known.
 */
#include "cardservice/CardPause.h"

#include "app/UserRole.h"
#include "cards/CardCommits.h"
#include "cardservice/CardOperations.h"
#include "core/Failures.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"

#include <QDate>

namespace cardservice {

namespace {

const QString RolesRemark = QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限");
const QString LostText = QStringLiteral("该卡已挂失，不可以操作");
const QString NotIssuedText = QStringLiteral("该卡并未登记，不可以操作！");
const QString NoCardText = QStringLiteral("该卡号不存在！");
const QString ResumedText = QStringLiteral("该卡的暂停使用已被撤消，不可以重复操作！");

QString serverTime(db::Database& db)
{
    // Nineteen characters are the length of "yyyy-mm-dd hh:mm:ss"; a fraction of a second after
    // them is cut off.
    return db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
}

QString alreadyPausedText(const QString& pausedAt)
{
    return QStringLiteral("该卡已在 ") + pausedAt + QStringLiteral(" 被暂停使用，不可以重复操作！");
}

// Reads just the first ten characters, so the time of day does not matter. Empty or unreadable
// text gives an invalid date, which the callers test with isValid before they calculate.
QDate dateOf(const QString& moment)
{
    return QDate::fromString(moment.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

// The authoriser ("" when the role list is empty), or nothing when the
// operation stops: `refused` when the refusal was shown, else the
// supervisor dialog was closed.
std::optional<QString> authorise(db::Database& db, const QString& setting, const PauseHooks& h, bool& refused)
{
    refused = false;
    const QString roles = GetSystemSetup(db, SetupMain, setting, QString(), RolesRemark);
    // An empty authoriser is a permission and differs from std::nullopt, which stops the
    // operation. Callers must test the optional itself, not its text.
    if (roles.isEmpty()) return QString();
    if (CheckUserRole(h.userCode, roles, true)) return h.userCode;
    // Reached when the cashier's own code lacks the role. Without an affirm callback the result is
    // the same as a closed dialog: nullopt with `refused` still false.
    const QString affirmed = h.affirm ? h.affirm() : QString();
    if (affirmed.isEmpty()) return std::nullopt;
    if (CheckUserRole(affirmed, roles, true)) return affirmed;
    box::MsgBox(QStringLiteral("你无确认的权限"), box::vbInformation, h.caption);
    refused = true;
    return std::nullopt;
}

bool ask(const QString& question, const QString& caption)
{
    return box::MsgBox(question, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, caption) == box::vbYes;
}

void show(const PauseRefused& r, const QString& caption)
{
    // Exclamation refusals carry the fixed title "提示", the others the window's own caption.
    if (r.box() == PauseRefused::Exclamation)
        box::MsgBox(r.message(), box::vbExclamation, QStringLiteral("提示"));
    else
        box::MsgBox(r.message(), box::vbInformation, caption);
}

// The card as both windows check it.
struct CardState {
    // replDay is only a mark for issued or not, never a date to show or calculate with; the other
    // fields hold the stored text, trimmed except for cardNo.
    QString cardNo, lostDate, replDay, pauseTime, endDay;
};

std::optional<CardState> readCard(db::Database& db, const QString& cardNo)
{
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT CardNo, LostDate, ReplDay, PauseTime, EndDay FROM Cards WHERE CardNo = ?"), {cardNo});
    if (rows.isEmpty()) return std::nullopt;
    const db::Row& r = rows.first();
    CardState c;
    c.cardNo = r.text(QStringLiteral("CardNo"));
    c.lostDate = r.text(QStringLiteral("LostDate")).trimmed();
    // Only Null counts as not issued: a ReplDay of empty text still yields the mark "x" and passes
    // the checks.
    c.replDay = r.isNull(QStringLiteral("ReplDay")) ? QString() : QStringLiteral("x");
    c.pauseTime = r.text(QStringLiteral("PauseTime")).trimmed();
    c.endDay = r.text(QStringLiteral("EndDay")).trimmed();
    return c;
}

// Empty text stays empty text, never Null.
QVariant text(const QString& s)
{
    // A default QString is null, such as the authoriser from an empty role list or the extension
    // when nothing is extended; it is turned into empty text here.
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// The ledger row of a pause or its end: no amounts, the balances as they are.
void writeLedgerRow(db::Database& db, const QString& cardNo, const QString& billCode, const QString& remark,
                    const QString& userCode, const QString& time)
{
    // Runs inside the caller's transaction, after its UPDATE of the card. The same balance goes
    // into the Cu_ and Last_ columns: a card with 120 and 30 points gets 120 and 30 in both pairs,
    // so the row shows no movement.
    const db::RecordSet now =
        db.query(QStringLiteral("SELECT RemainNum, JiFen FROM Cards WHERE CardNo = ?"), {cardNo});
    const Money remain = now.isEmpty() ? Money() : now.first().money(QStringLiteral("RemainNum"));
    const Money points = now.isEmpty() ? Money() : now.first().money(QStringLiteral("JiFen"));
    db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_JiFen, "
                           "Use_CardPriceMoney, Use_BrokeMoney, Gain_JiFen, Gain_Money, Cu_CardMoney, Cu_JiFen, "
                           "Last_CardMoney, Last_JiFen, Remark, RecvUser, RecvTime) "
                           "VALUES (?, 0, ?, 0, 0, 0, 0, 0, 0, ?, ?, ?, ?, ?, ?, ?)"),
            {cardNo, billCode, remain.toDb(), points.toDb(), remain.toDb(), points.toDb(), text(remark), userCode, time});
}

qint64 writeRecord(db::Database& db, PauseListType type, const QString& cardNo, const QString& remark,
                   const QString& authoriser, const QString& userCode, const QString& time)
{
    db.exec(QStringLiteral("INSERT INTO Card_PauseList (Type, CardNo, Remark, AuthorizeUser, UserCode, ModiTime) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {int(type), cardNo, text(remark), text(authoriser), userCode, time});
    // Has to follow its own insert directly, since another insert in between could change the last
    // ID. The callers write the ledger row first for the same reason.
    return db.lastInsertId();
}

} // namespace

qint64 WritePause(db::Database& db, const QString& cardNo, const QString& reason, const QString& authoriser,
                  const QString& userCode, const QString& time)
{
    // A commit whose answer was lost is looked up by the record's ID.
    return RunMoneyTransaction<qint64>(db, PauseOperation, [&](CommitWatch<qint64>& watch) {
        // A throw anywhere before tx.commit() undoes the card's update together with the ledger
        // row and the record.
        db::Transaction tx(db);
        // Only while not paused: of two workstations the second finds the
        // first one's pause here.
        if (db.exec(QStringLiteral("UPDATE Cards SET PauseTime = ?, PauseUser = ? WHERE CardNo = ? AND PauseTime IS NULL"),
                    {time, userCode, cardNo}) != 1) {
            // An update of no row has two causes, told apart by reading PauseTime again: a value
            // is reported as an existing pause, none as an unknown card.
            const QString pausedAt =
                db.scalar(QStringLiteral("SELECT PauseTime FROM Cards WHERE CardNo = ?"), {cardNo}).toString();
            if (pausedAt.isEmpty()) throw PauseRefused(NoCardText);
            throw PauseRefused(alreadyPausedText(pausedAt.left(19)));
        }
        // The reason is not put in the ledger row; it is kept in the Card_PauseList record alone.
        writeLedgerRow(db, cardNo, PauseBillCode, QString(), userCode, time);
        const qint64 id = writeRecord(db, PauseRecord, cardNo, reason, authoriser, userCode, time);
        // The mark needs the new record's ID, so it comes after the inserts, and it must be set
        // before the commit, or a lost answer would leave nothing to look up.
        watch.beforeCommit(id, CommitMark::row(QStringLiteral("Card_PauseList"), QStringLiteral("ID"), id));
        tx.commit();
        return id;
    });
}

qint64 WriteResume(db::Database& db, const QString& cardNo, const QString& pausedAt,
                   const std::optional<QString>& newEndDay, const QString& extension, const QString& authoriser,
                   const QString& userCode, const QString& time)
{
    // A commit whose answer was lost is looked up by the record's ID.
    return RunMoneyTransaction<qint64>(db, ResumeOperation, [&](CommitWatch<qint64>& watch) {
        db::Transaction tx(db);
        // Only the pause that was read: of two workstations ending it, the
        // second finds it ended and extends nothing.
        QString sql = QStringLiteral("UPDATE Cards SET PauseTime = NULL, PauseUser = NULL");
        // The values must be added in the order of the question marks: the new end first, when
        // there is one, then the card number and the pause's moment.
        QVariantList params;
        if (newEndDay) {
            sql += QStringLiteral(", EndDay = ?");
            // The end is stored as midnight of its day, for example "2024-07-10 00:00:00"; the
            // checks compare dates only, so the card still counts as valid throughout that day.
            params << *newEndDay + QStringLiteral(" 00:00:00");
        }
        sql += QStringLiteral(" WHERE CardNo = ? AND PauseTime = ?");
        // The moment is compared whole, without the cut to 19 characters that the messages use; a
        // shortened value could fail to match the stored one.
        params << cardNo << pausedAt;
        if (db.exec(sql, params) != 1) throw PauseRefused(ResumedText, PauseRefused::Information, true);
        writeLedgerRow(db, cardNo, ResumeBillCode, extension, userCode, time);
        const qint64 id = writeRecord(db, ResumeRecord, cardNo, extension, authoriser, userCode, time);
        watch.beforeCommit(id, CommitMark::row(QStringLiteral("Card_PauseList"), QStringLiteral("ID"), id));
        tx.commit();
        return id;
    });
}

// Counts midnights passed: from 2024-03-01 23:50 to 2024-03-02 00:10 is 1 day, within one date 0.
// A `now` before the pause gives a negative number, and an unreadable moment gives 0.
qint64 PausedDays(const QString& pausedAt, const QString& now)
{
    const QDate from = dateOf(pausedAt);
    const QDate to = dateOf(now);
    if (!from.isValid() || !to.isValid()) return 0;
    return from.daysTo(to);
}

// Moves by calendar days across month ends: 2024-02-27 and 3 days give 2024-03-01.
QString ExtendedEndDay(const QString& endDay, qint64 days)
{
    const QDate end = dateOf(endDay);
    if (!end.isValid()) return {};
    return end.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
}

PauseResult PauseCard(db::Database& db, const QString& cardNo, const QString& reason, const PauseHooks& hooks)
{
    PauseResult result;
    // Set at the start so that the early returns and the PauseRefused handler below report a
    // refusal without setting it again.
    result.outcome = PauseResult::Refused;
    const QString& caption = hooks.caption;
    if (cardNo.trimmed().isEmpty()) {
        box::MsgBox(QStringLiteral("卡号不能为空"), box::vbInformation, caption);
        return result;
    }
    if (reason.trimmed().isEmpty()) {
        box::MsgBox(QStringLiteral("备注不能为空"), box::vbInformation, caption);
        return result;
    }
    if (reason.contains(u'"') || reason.contains(u'\'')) {
        box::MsgBox(QStringLiteral("备注不能不括有引号"), box::vbInformation, caption);
        return result;
    }
    // The record keeps 200 characters: a longer reason is refused rather
    // than cut.
    if (reason.size() > PauseReasonLength) {
        box::MsgBox(QStringLiteral("备注不能超过%1个字").arg(PauseReasonLength), box::vbInformation, caption);
        return result;
    }

    // A pause of this card told as not known is settled first.
    const CommitParticulars request = PauseRequest(cardNo);
    // Asked before the authorisation, so a card held back here opens no supervisor dialog.
    if (!KeptCommits::mayRun(db, request, caption)) {
        result.outcome = PauseResult::Refused;
        return result;
    }

    QString failure;
    try {
        bool refused = false;
        const std::optional<QString> authoriser = authorise(db, PauseRolesSetting, hooks, refused);
        if (!authoriser) {
            result.outcome = refused ? PauseResult::Refused : PauseResult::Cancelled;
            return result;
        }
        result.authoriser = *authoriser;
        if (!ask(QStringLiteral("是否确认对卡号为 ") + cardNo + QStringLiteral("的贵宾卡暂停使用？"), caption)) {
            result.outcome = PauseResult::Cancelled;
            return result;
        }
        // Taken once, after the dialogs, and used for the expiry check as well as for the card,
        // the ledger row and the record, which therefore agree to the second.
        const QString now = hooks.serverTime ? hooks.serverTime() : serverTime(db);

        // The number exactly as typed: a leading blank finds no card.
        const std::optional<CardState> card = readCard(db, cardNo);
        if (!card) throw PauseRefused(NoCardText);
        if (!card->lostDate.isEmpty()) throw PauseRefused(LostText, PauseRefused::Exclamation);
        // Valid on its last day itself; a card without an end never expires.
        const QDate end = dateOf(card->endDay);
        // With an end of 2024-06-30 the card can be paused until 23:59 that day and is refused
        // from 2024-07-01.
        if (end.isValid() && dateOf(now) > end)
            throw PauseRefused(QStringLiteral("该卡有效使用期已过，不可以操作！"), PauseRefused::Exclamation);
        if (card->replDay.isEmpty()) throw PauseRefused(NotIssuedText, PauseRefused::Exclamation);
        // Gives the message before anything is written; WritePause makes the same test again for a
        // pause set after this read.
        if (!card->pauseTime.isEmpty()) throw PauseRefused(alreadyPausedText(card->pauseTime.left(19)));

        result.recordId = WritePause(db, cardNo, reason, result.authoriser, hooks.userCode, now);
    } catch (const PauseRefused& r) {
        // This handler must stand before the one for std::exception, from which PauseRefused
        // descends, or a refusal would be shown as a failed operation.
        show(r, caption);
        return result;
    } catch (const CommitOutcomeUnknown& e) {
        KeptCommits::keepAndTell(db, request, e, caption);
        result.outcome = PauseResult::Unknown;
        return result;
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    // Still 0 only when the last handler caught an error, since the other two return; `failure`
    // then holds the reason to show.
    if (result.recordId == 0) {
        result.outcome = PauseResult::Failed;
        box::MsgBox(box::withReason(QStringLiteral("暂停使用不成功，"), failure), box::vbCritical, caption);
        return result;
    }
    result.outcome = PauseResult::Done;
    KeptCommits::done(request);
    box::MsgBox(PauseDoneText, box::vbInformation, caption);
    return result;
}

// Follows the order of PauseCard but does not test the end date, so a card whose validity ran out
// during the pause can still be resumed and extended.
PauseResult ResumeCard(db::Database& db, const QString& cardNo, const PauseHooks& hooks)
{
    PauseResult result;
    if (cardNo.isEmpty()) return result;
    const QString& caption = hooks.caption;

    // An end of this card's pause told as not known is settled first.
    const CommitParticulars request = ResumeRequest(cardNo);
    if (!KeptCommits::mayRun(db, request, caption)) {
        result.outcome = PauseResult::Refused;
        return result;
    }

    QString failure;
    try {
        bool refused = false;
        const std::optional<QString> authoriser = authorise(db, ResumeRolesSetting, hooks, refused);
        // Cancelled stands for every return up to the retyped number, so those lines need not set
        // it.
        result.outcome = refused ? PauseResult::Refused : PauseResult::Cancelled;
        if (!authoriser) return result;
        result.authoriser = *authoriser;
        if (!ask(QStringLiteral("是否要取消 ") + cardNo + QStringLiteral(" 的暂停使用？"), caption)) return result;
        // Exactly the selected number: case and blanks count.
        const QString typed = box::InputBox(QStringLiteral("请输入要取消的卡号，以确保卡号正确。"), caption);
        // No text at all gets the same message as a wrong number and also ends as Cancelled.
        if (typed.isEmpty() || typed != cardNo) {
            box::MsgBox(QStringLiteral("暂入卡号有误，与 ") + cardNo + QStringLiteral(" 不相同"), box::vbInformation,
                        caption);
            return result;
        }
        // From here on a stop comes from the card's state, no longer from the cashier or
        // supervisor.
        result.outcome = PauseResult::Refused;

        // Read after the dialogs, so the PauseTime handed to WriteResume is as recent as possible
        // and the time spent answering does not make it stale.
        const std::optional<CardState> card = readCard(db, cardNo);
        if (!card) throw PauseRefused(NoCardText);
        if (!card->lostDate.isEmpty()) throw PauseRefused(LostText, PauseRefused::Exclamation);
        if (card->replDay.isEmpty()) throw PauseRefused(NotIssuedText, PauseRefused::Exclamation);
        if (card->pauseTime.isEmpty()) throw PauseRefused(ResumedText, PauseRefused::Information, true);

        const QString now = hooks.serverTime ? hooks.serverTime() : serverTime(db);
        std::optional<QString> newEnd;
        // Exactly "是": a trailing blank or any other text extends nothing.
        if (GetSystemSetup(db, SetupMain, PauseExtendSetting, QStringLiteral("是")) == QStringLiteral("是")) {
            // A pause from 2024-03-01 to 2024-03-11 counts 10 days, so an end of 2024-12-31
            // becomes 2025-01-10 and the ledger row and the record carry "有效期延长至2025-01-10".
            const qint64 days = PausedDays(card->pauseTime, now);
            const QString end = ExtendedEndDay(card->endDay, days);
            // A pause ended on the day it began leaves EndDay untouched, and a card without an end
            // stays without one. newEnd and the extension text are set together, so the text never
            // names a date that is not written.
            if (days > 0 && !end.isEmpty()) {
                newEnd = end;
                result.extension = QStringLiteral("有效期延长至") + end;
            }
        }
        // The card's own number, as stored.
        result.recordId = WriteResume(db, card->cardNo, card->pauseTime, newEnd, result.extension, result.authoriser,
                                      hooks.userCode, now);
    } catch (const PauseRefused& r) {
        show(r, caption);
        // Raised both by the check above and by WriteResume when the pause was ended in between;
        // other refusals keep the outcome Refused.
        if (r.reload()) result.outcome = PauseResult::Reload;
        return result;
    } catch (const CommitOutcomeUnknown& e) {
        KeptCommits::keepAndTell(db, request, e, caption);
        result.outcome = PauseResult::Unknown;
        return result;
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    if (result.recordId == 0) {
        result.outcome = PauseResult::Failed;
        box::MsgBox(box::withReason(QStringLiteral("撤消暂停不成功，"), failure), box::vbCritical, caption);
        return result;
    }
    // No message is shown here on success; the caller gives it after reading its list again.
    result.outcome = PauseResult::Done;
    KeptCommits::done(request);
    return result;
}

} // namespace cardservice
