/*
 * Reads, adds, edits and voids Hand_Message rows, and wraps the writes in the questions and boxes
 * the cashier sees. One notion of an open message, CancelTime and BillID both null, runs through
 * the list filter, the duplicate check and the WHERE clause of both updates. The write functions
 * throw MessageRefused when the row or tag no longer allows the change; SaveMessage and
 * CancelMessage catch it, along with database errors, and turn it into a box and an outcome.
 * Checks made before the question only spare the cashier a useless answer, since the write tests
 * again.
 */
#include "handtags/Message.h"

#include "core/Failures.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"

namespace handtags {

namespace {

const QString Columns =
    QStringLiteral("ID, HandCode, Message, UserCode, ModiTime, CancelUser, CancelTime, BillID, RecvTime");
// It is appended after other terms joined by AND, so it must stay a plain conjunction; an OR in it
// would need brackets.
const QString OpenCondition = QStringLiteral("CancelTime IS NULL AND BillID IS NULL");
// The same as one value, so that an index on it finds the open messages and
// PostgreSQL, which would take the two null tests as independent, knows how
// few they are (1 open, 0 closed).
const QString OpenFlag = QStringLiteral("CASE WHEN BillID IS NULL AND CancelTime IS NULL THEN 1 ELSE 0 END");
const QString NoTagText = QStringLiteral("该手牌不存在或已被暂停使用！");

QString serverTime(db::Database& db)
{
    // 19 characters are exactly "yyyy-MM-dd HH:mm:ss"; a fraction of a second behind them is cut
    // off.
    return db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
}

QString now(db::Database& db, const MessageHooks& h)
{
    return h.serverTime ? h.serverTime() : serverTime(db);
}

// Empty text stays empty text, never Null.
QVariant text(const QString& s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

bool ask(const QString& question, const QString& caption)
{
    return box::MsgBox(question, box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, caption) == box::vbYes;
}

void say(const QString& message, const QString& caption)
{
    box::MsgBox(message, box::vbInformation, caption);
}

// Why message `id` was not changed: as it stands now.
[[noreturn]] void refuseNotOpen(db::Database& db, qint64 id)
{
    // The conditional update has already declined to write; this read only picks the wording.
    // BillID is looked at before CancelTime, the same precedence as in LoadedMessageRefusal.
    const db::RecordSet now = db.query(QStringLiteral("SELECT BillID, CancelTime FROM Hand_Message WHERE ID = ?"), {id});
    if (now.isEmpty()) throw MessageRefused(MessageGoneText);
    if (!now.first().isNull(QStringLiteral("BillID"))) throw MessageRefused(MessageConfirmedText);
    throw MessageRefused(MessageVoidedText);
}

// The filters besides the time, as conditions joined by "AND".
QStringList conditions(const MessageFilter& f, QVariantList& params)
{
    // Values go to `params` in the order of their placeholders, so a caller that puts its own
    // conditions in front must also put its own values in front. The status conditions bind
    // nothing.
    QStringList c;
    switch (f.status) {
    case MessageFilter::All: break;
    case MessageFilter::Open: c << OpenCondition; break;
    case MessageFilter::Confirmed: c << QStringLiteral("BillID > 0"); break;
    case MessageFilter::Voided: c << QStringLiteral("CancelTime IS NOT NULL"); break;
    }
    if (!f.userCode.isEmpty()) {
        c << QStringLiteral("UserCode = ?");
        params << f.userCode;
    }
    if (!f.handCode.isEmpty()) {
        c << QStringLiteral("HandCode = ?");
        params << f.handCode;
    }
    return c;
}

QString where(QStringList c)
{
    // Needs at least one condition, or the statement would end in a bare WHERE. The callers meet
    // this by starting each list with a time or open-flag term.
    return QStringLiteral(" WHERE ") + c.join(QStringLiteral(" AND "));
}

} // namespace

db::RecordSet LoadMessages(db::Database& db, const MessageFilter& f)
{
    QVariantList rest;
    const QStringList c = conditions(f, rest);
    const QString order = QStringLiteral(" ORDER BY ModiTime DESC, ID DESC");
    const QString select = QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM Hand_Message");
    // With a time range the open messages get no special treatment: one older than `from` is left
    // out.
    if (f.byTime) {
        QVariantList params{f.from, f.to};
        params << rest;
        return db.query(select + where(QStringList{QStringLiteral("ModiTime >= ?"), QStringLiteral("ModiTime <= ?")} + c)
                            + order,
                        params);
    }
    // The recent ones and the open ones as two reads, each on an index of
    // its own (ModiTime, and the open flag), so the closed history behind
    // them costs nothing. The order is taken outside the union: inside it
    // SQLite would rather walk the whole time index in order.
    const QString since = db.scalar(QStringLiteral("SELECT DATEADD('hour', -24, GETDATE())")).toString().left(19);
    // The shared conditions stand in both halves of the union, so their values are bound twice.
    // With user "A" and tag "12" the five placeholders receive since, A, 12, A, 12.
    QVariantList params{since};
    params << rest << rest;
    // UNION rather than UNION ALL, because a message that is both recent and open comes out of
    // both halves and must be listed once.
    return db.query(QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM (") + select
                        + where(QStringList{QStringLiteral("ModiTime >= ?")} + c) + QStringLiteral(" UNION ") + select
                        + where(QStringList{OpenFlag + QStringLiteral(" = 1")} + c) + QStringLiteral(") AS m") + order,
                    params);
}

db::RecordSet LoadMessage(db::Database& db, qint64 id)
{
    return db.query(QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM Hand_Message WHERE ID = ?"), {id});
}

// Judges the row as it was loaded, without asking the database, so the answer may be out of date.
// UpdateMessageText and VoidMessage repeat the test in their WHERE clause.
QString LoadedMessageRefusal(const db::Row& row)
{
    if (!row.text(QStringLiteral("BillID")).isEmpty()) return MessageConfirmedText;
    if (!row.text(QStringLiteral("CancelTime")).isEmpty()) return MessageVoidedText;
    return {};
}

qint64 InsertMessage(db::Database& db, const QString& handCode, const QString& message, const QString& userCode,
                     const QString& time)
{
    // Each refusal below leaves by exception before the commit, so the transaction is rolled back.
    // The update that follows writes PauseBL back unchanged; its row count also tells whether the
    // tag exists and is not paused.
    db::Transaction tx(db);
    // Taking the tag's row serialises the workstations adding a message to
    // this tag: the second waits here, then reads the first one's message.
    if (db.exec(QStringLiteral("UPDATE HandKeys SET PauseBL = PauseBL WHERE HandCode = ? AND COALESCE(PauseBL, 0) = 0"),
                {handCode})
        == 0)
        throw MessageRefused(NoTagText, MessageRefused::TagBox);
    // Must come after the update of HandKeys. Read before it, two workstations could both find no
    // open message and both insert one.
    const db::RecordSet open =
        db.query(QStringLiteral("SELECT ModiTime FROM Hand_Message WHERE HandCode = ? AND ") + OpenCondition
                     + QStringLiteral(" ORDER BY ModiTime LIMIT 1"),
                 {handCode});
    if (!open.isEmpty())
        throw MessageRefused(QStringLiteral("该客人已经在") + open.first().text(QStringLiteral("ModiTime"))
                             + QStringLiteral(" 登记了留言，不可以重复登记！"));
    db.exec(QStringLiteral("INSERT INTO Hand_Message (HandCode, Message, UserCode, ModiTime) VALUES (?, ?, ?, ?)"),
            {handCode, text(message), text(userCode), time});
    // Taken straight after the insert, on the same connection; another insert in between would
    // change the answer.
    const qint64 id = db.lastInsertId();
    tx.commit();
    return id;
}

void UpdateMessageText(db::Database& db, qint64 id, const QString& message)
{
    // The test for an open message is part of the update itself, so no other workstation can close
    // the message between test and write. A count of 0 means it is gone or closed, and
    // refuseNotOpen throws the reason.
    if (db.exec(QStringLiteral("UPDATE Hand_Message SET Message = ? WHERE ID = ? AND ") + OpenCondition,
                {text(message), id})
        != 1)
        refuseNotOpen(db, id);
}

void VoidMessage(db::Database& db, qint64 id, const QString& userCode, const QString& time)
{
    // Works like UpdateMessageText: of two workstations voiding the same message, the second
    // matches no row, so the first one's CancelUser and CancelTime stay.
    if (db.exec(QStringLiteral("UPDATE Hand_Message SET CancelUser = ?, CancelTime = ? WHERE ID = ? AND ") + OpenCondition,
                {text(userCode), time, id})
        != 1)
        refuseNotOpen(db, id);
}

MessageSaveResult SaveMessage(db::Database& db, const MessageEdit& edit, const MessageHooks& hooks)
{
    const QString& caption = MessageEditCaption;
    MessageSaveResult r;
    r.id = edit.id;
    // Shows the box, then returns a copy of `r` as filled so far, so a refusal after the look-up
    // still carries the stored tag.
    const auto refuse = [&](const QString& message, MessageRefused::Focus focus) {
        say(message, caption);
        r.outcome = MessageSaveResult::Refused;
        r.focus = focus;
        return r;
    };

    // Codes are compared without their surrounding blanks; the stored form
    // of the tag replaces the typed one.
    const QString typed = edit.handCode.trimmed();
    // An edit keeps the tag of its row, so the tag box is neither checked nor looked up when an ID
    // is given.
    if (edit.id == 0) {
        if (typed.isEmpty()) return refuse(QStringLiteral("手牌号不能为空!"), MessageRefused::TagBox);
        if (typed.contains(u'"') || typed.contains(u'\''))
            return refuse(QStringLiteral("客人手牌不能包括有引号"), MessageRefused::NoFocus);
    }

    QString failure;
    try {
        if (edit.id == 0) {
            // A null result means no usable tag matched. This look-up locks nothing; InsertMessage
            // tests the tag again, and a tag paused in between is refused there with the focus on
            // the tag box.
            const QVariant stored = db.scalar(
                QStringLiteral("SELECT HandCode FROM HandKeys WHERE HandCode = ? AND COALESCE(PauseBL, 0) = 0"), {typed});
            if (stored.isNull()) return refuse(NoTagText, MessageRefused::NoFocus);
            r.handCode = stored.toString();
        }
        // Only the test trims; the text is stored with the blanks the cashier typed.
        if (edit.text.trimmed().isEmpty()) return refuse(QStringLiteral("留言内容不能为空!"), MessageRefused::TextBox);
        // Asked before InsertMessage opens its transaction, so no row stays locked while the box
        // waits for an answer.
        if (!ask(QStringLiteral("是否确认保存该客人的留言？"), caption)) {
            r.outcome = MessageSaveResult::Cancelled;
            return r;
        }
        // The time is read after the question, so ModiTime is the moment of confirming, not of
        // opening the editor. An edit writes neither the time nor the user.
        if (edit.id == 0)
            r.id = InsertMessage(db, r.handCode, edit.text, hooks.userCode, now(db, hooks));
        else
            UpdateMessageText(db, edit.id, edit.text);
        r.outcome = MessageSaveResult::Saved;
        return r;
    } catch (const MessageRefused& e) {
        // MessageRefused is a std::runtime_error, so this handler must stand before the one for
        // std::exception, or a refusal would be shown as a failed save.
        return refuse(e.message(), e.focus());
    } catch (const db::DbError& e) {
        failure = CashierReason(e);
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    box::MsgBox(box::withReason(QStringLiteral("留言保存不成功，"), failure), box::vbCritical, caption);
    r.outcome = MessageSaveResult::Failed;
    return r;
}

MessageVoidOutcome CancelMessage(db::Database& db, const db::Row& loaded, const MessageHooks& hooks)
{
    const QString& caption = MessageListCaption;
    const qint64 id = loaded.toInt(QStringLiteral("ID"));
    // An empty ID means there is no row to act on, which ends quietly without a box.
    if (loaded.text(QStringLiteral("ID")).isEmpty()) return MessageVoidOutcome::Ignored;
    // Spares the cashier the question when the loaded row already shows the message closed.
    if (const QString why = LoadedMessageRefusal(loaded); !why.isEmpty()) {
        say(why, caption);
        return MessageVoidOutcome::Refused;
    }
    if (!ask(QStringLiteral("是否要作废该留言?"), caption)) return MessageVoidOutcome::Cancelled;

    QString failure;
    try {
        VoidMessage(db, id, hooks.userCode, now(db, hooks));
        return MessageVoidOutcome::Voided;
    } catch (const MessageRefused& e) {
        // Reached when the message was closed or deleted after the list loaded it, possibly while
        // the question was on screen.
        say(e.message(), caption);
        return MessageVoidOutcome::Refused;
    } catch (const db::DbError& e) {
        failure = CashierReason(e);
    } catch (const std::exception& e) {
        failure = CashierReason(e);
    }
    box::MsgBox(box::withReason(QStringLiteral("留言作废不成功，"), failure), box::vbCritical, caption);
    return MessageVoidOutcome::Failed;
}

} // namespace handtags
