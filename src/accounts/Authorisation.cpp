/*
 * Keeps the authorisations that bind a hotel guest's account to hand tags with a credit amount. An
 * authorisation is one HM_OtherSoftGZ row and its tags are HM_OtherSoftGZ_QVR rows pointing back
 * through SourceID; in both tables State 0 is valid and 99 cancelled. A BindDraft carries an edit
 * to SaveAuthorisation, which checks it, asks the cashier, checks again and writes head and tags
 * in one transaction. The authorisation row is updated only while it is still valid, so a
 * workstation acting on an old view is refused.
 */
#include "accounts/Authorisation.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

namespace accounts {

namespace {

const QString Caption = AuthorisationCaption;

void inform(const QString& text) { box::MsgBox(text, box::vbInformation, Caption); }
bool askYes(const QString& text) { return box::MsgBox(text, box::vbYesNo | box::vbQuestion, Caption) == box::vbYes; }

// A typed text found anywhere in a column: LIKE's own marks are taken as
// they stand.
QString containsPattern(const QString& typed)
{
    // The escape mark is doubled first; done last, it would also double the marks put before % and
    // _. A typed 5%_ becomes %5!%!_%, which works only in a LIKE with ESCAPE '!', as QueryBindList
    // writes it.
    QString t = typed;
    t.replace(QLatin1Char('!'), QStringLiteral("!!"));
    t.replace(QLatin1Char('%'), QStringLiteral("!%"));
    t.replace(QLatin1Char('_'), QStringLiteral("!_"));
    return QLatin1Char('%') + t + QLatin1Char('%');
}

QString stateRefusal(const QVariant& state)
{
    return QStringLiteral("该授权已") + AuthorisationStateText(state) + QStringLiteral("，不可以操作");
}

bool stillValid(db::Database& db, qint64 id)
{
    return !db.query(QStringLiteral("SELECT ID FROM HM_OtherSoftGZ WHERE ID = ? AND State = 0"), {id}).isEmpty();
}

QString authorisationText(qint64 id)
{
    return QStringLiteral("授权单 ") + QString::number(id);
}

// Tags sorted as text, the order the save writes and lists them in.
QList<BindTag> byHandCode(QList<BindTag> tags)
{
    // Equal codes keep their draft order. Where a removed tag stands before the same tag added
    // again, writeTags therefore cancels the old row before it inserts the new one.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const BindTag& a, const BindTag& b) { return a.handCode < b.handCode; });
    return tags;
}

// The first bound tag of the draft that holds a valid row of another
// authorisation; "" when none.
QString tagBoundElsewhere(db::Database& db, const BindDraft& d)
{
    // The draft's own rows are left out by d.id. A new draft has no ID yet, so tag rows it had
    // already written would count as another's: inside a save this must run before writeTags.
    for (const BindTag& t : d.tags) {
        if (t.cancelled) continue;
        const QVariant other = db.scalar(QStringLiteral("SELECT COUNT(*) FROM HM_OtherSoftGZ_QVR "
                                                        "WHERE SourceID <> ? AND State = 0 AND HandCode = ?"),
                                         {d.id, t.handCode});
        if (other.toLongLong() > 0) return t.handCode;
    }
    return {};
}

bool accountAuthorised(db::Database& db, qint64 accountId)
{
    return !db.query(QStringLiteral("SELECT ID FROM HM_OtherSoftGZ WHERE HM_ACID = ? AND State = 0"), {accountId})
                .isEmpty();
}

// The edited authorisation gone, no longer valid or saved by another
// workstation since it was opened; "" when it is as opened.
QString editedChanged(db::Database& db, const BindDraft& d)
{
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT State, ModiTime FROM HM_OtherSoftGZ WHERE ID = ?"), {d.id});
    if (rs.isEmpty()) return AuthorisationMissingText;
    const db::Row& r = rs.first();
    // A null state counts as not valid, in step with the UPDATE of writeHead, whose State = 0 a
    // null never meets.
    if (r.toInt(QStringLiteral("State")) != AuthorisationValid || r.isNull(QStringLiteral("State")))
        return AuthorisationLockedText;
    // The stamps are compared as text, so the draft must carry ModiTime exactly as it was loaded.
    if (r.text(QStringLiteral("ModiTime")) != d.loadedModiTime) return AuthorisationLockedText;
    return {};
}

// Repeats the tag test of SaveConflict inside the transaction, since another workstation may have
// bound a tag in between. The exception leaves before the commit, so the head already written does
// not stay.
void checkInside(db::Database& db, const BindDraft& d)
{
    const QString tag = tagBoundElsewhere(db, d);
    if (!tag.isEmpty()) throw AuthorisationRefused(TagBoundElsewhereText(tag));
}

// The authorisation row: a new one inserted (its ID from the insert), an
// existing one rewritten only while valid and as opened.
qint64 writeHead(db::Database& db, const BindDraft& d, const QString& userCode, const QString& time)
{
    // The order fits both statements below: the insert puts the account before these values, the
    // update puts its ID after them. The order money and guest list are worked out anew from the
    // bound tags at each save, so the head follows its tags.
    const QVariantList values{CreditAmount(d.creditText).toDb(), BoundOrderMoney(d.tags).toDb(), GuestList(d.tags),
                              userCode, time, d.remark.trimmed()};
    if (d.id <= 0) {
        if (accountAuthorised(db, d.accountId)) throw AuthorisationRefused(AccountAuthorisedText);
        db.exec(QStringLiteral("INSERT INTO HM_OtherSoftGZ (HM_ACID, HM_BillID, SoftwareType, State, CreditMoney, "
                               "OrderMoney, GuestList, UserCode, ModiTime, RecvBillID, Remark) "
                               "VALUES (?, 0, 1, 0, ?, ?, ?, ?, ?, 0, ?)"),
                QVariantList{d.accountId} + values);
        return db.lastInsertId();
    }
    // ModiTime = ? is never true for a null, so a row opened without a stamp needs IS NULL. With
    // the stamp in the WHERE, check and write are one step: of two edits opened at the same stamp,
    // the second updates no row.
    QString guard = QStringLiteral(" AND ModiTime IS NULL");
    QVariantList p = values;
    p << d.id;
    if (!d.loadedModiTime.isEmpty()) {
        guard = QStringLiteral(" AND ModiTime = ?");
        p << d.loadedModiTime;
    }
    const int taken = db.exec(QStringLiteral("UPDATE HM_OtherSoftGZ SET CreditMoney = ?, OrderMoney = ?, GuestList = ?, "
                                             "UserCode = ?, ModiTime = ?, RecvBillID = 0, Remark = ? "
                                             "WHERE ID = ? AND State = 0")
                                  + guard,
                              p);
    // No row was taken: editedChanged tells a missing authorisation from a changed one. Should it
    // find nothing wrong, the save is still refused, because nothing was written.
    if (taken != 1) {
        const QString why = editedChanged(db, d);
        throw AuthorisationRefused(why.isEmpty() ? AuthorisationLockedText : why);
    }
    return d.id;
}

void writeTags(db::Database& db, const BindDraft& d, qint64 id, const QString& userCode, const QString& time)
{
    for (const BindTag& t : byHandCode(d.tags)) {
        // Only a stored tag removed during this edit is cancelled here; one that was already
        // removed when loaded keeps its first cashier and time. The cashier and time written are
        // those of the save, not the ones RemoveTag put in the draft. Stored tags that stay bound
        // need no write.
        if (t.id > 0 && t.cancelled && t.wasCancelled != std::optional<bool>(true)) {
            const int removed = db.exec(QStringLiteral("UPDATE HM_OtherSoftGZ_QVR SET CancelUser = ?, CancelTime = ?, "
                                                       "State = 99 WHERE ID = ? AND SourceID = ? AND State = 0"),
                                        {userCode, time, t.id, id});
            // The tag's row is no longer valid or not under this authorisation, so the whole save
            // is given up, head included.
            if (removed != 1) throw AuthorisationRefused(AuthorisationLockedText);
        } else if (t.id == 0) {
            db.exec(QStringLiteral("INSERT INTO HM_OtherSoftGZ_QVR (HM_AcID, SourceID, State, HandCode, UserCode, "
                                   "ModiTime, RecvBillID) VALUES (?, ?, 0, ?, ?, ?, 0)"),
                    {d.accountId, id, t.handCode, userCode, time});
        }
    }
}

} // namespace

QString TagBoundElsewhereText(const QString& handCode)
{
    return QStringLiteral("消费牌 ") + handCode + QStringLiteral(" 已经被绑定于其它的酒店客单，不允许重复登记！");
}

QString AuthorisationStateText(const QVariant& state)
{
    if (state.isNull()) return {};
    switch (state.toInt()) {
    case AuthorisationSettled: return QStringLiteral("结帐");
    case AuthorisationCancelled: return QStringLiteral("作废");
    default: return {};
    }
}

// ---- The list --------------------------------------------------------------

db::RecordSet QueryBindList(db::Database& db, const BindListFilter& f)
{
    // The account's columns get names of their own because HM_OtherSoftGZ.* brings a CreditMoney
    // too. The inner join leaves out an authorisation whose account row does not exist. Each
    // condition below adds its text and its values together, which keeps the placeholders and p in
    // the same order.
    QString sql = QStringLiteral(
        "SELECT HM_Accounts.HouseCode AS HM_HouseCode, HM_Accounts.GuestName AS HM_GuestName, "
        "HM_Accounts.Balance AS HM_Balance, HM_Accounts.CreditMoney AS HM_CreditMoney, HM_OtherSoftGZ.* "
        "FROM HM_Accounts INNER JOIN HM_OtherSoftGZ ON HM_Accounts.AcID = HM_OtherSoftGZ.HM_ACID "
        "WHERE HM_OtherSoftGZ.SoftwareType = 1");
    QVariantList p;
    if (f.byTime) {
        sql += QStringLiteral(" AND HM_OtherSoftGZ.ModiTime >= ? AND HM_OtherSoftGZ.ModiTime <= ?");
        p << f.from << f.to;
    }
    // A negative state means no condition on it, so valid, settled and cancelled rows are listed
    // together.
    if (f.state >= 0) {
        sql += QStringLiteral(" AND HM_OtherSoftGZ.State = ?");
        p << f.state;
    }
    if (!f.userCode.isEmpty()) {
        sql += QStringLiteral(" AND HM_OtherSoftGZ.UserCode = ?");
        p << f.userCode;
    }
    if (!f.handText.isEmpty()) {
        // The search runs over the joined list of tags, not tag by tag: a typed 12 finds 12, 120
        // and 312 alike.
        sql += QStringLiteral(" AND HM_OtherSoftGZ.GuestList LIKE ? ESCAPE '!'");
        p << containsPattern(f.handText);
    }
    sql += QStringLiteral(" ORDER BY HM_OtherSoftGZ.ModiTime, HM_OtherSoftGZ.ID");
    return db.query(sql, p);
}

void WriteCancel(db::Database& db, qint64 id, const QString& userCode)
{
    // Only this cancel leaves the authorisation cancelled at this moment by
    // this cashier (it was valid before): the commit's mark.
    const QString now = db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19);
    // A null cashier code would be stored as NULL, and CancelUser = ? is never true for that, so
    // the mark below could not find this cancel.
    const QString user = userCode.isNull() ? QStringLiteral("") : userCode;
    RunMoneyTransaction<int>(db, AuthorisationCancelOperation, [&](CommitWatch<int>& watch) {
        db::Transaction tx(db);
        const int taken = db.exec(QStringLiteral("UPDATE HM_OtherSoftGZ SET State = 99, CancelUser = ?, CancelTime = ? "
                                                 "WHERE ID = ? AND State = 0"),
                                  {user, now, id});
        // The authorisation row is taken first: when another workstation was quicker, this leaves
        // before a tag row is touched.
        if (taken != 1) throw AuthorisationRefused(AuthorisationGoneText);
        // Only State changes. CancelTime stays as it was, so LoadAuthorisation still tells the
        // tags bound at the cancel from those removed earlier in an edit.
        db.exec(QStringLiteral("UPDATE HM_OtherSoftGZ_QVR SET State = 99 WHERE SourceID = ?"), {id});
        // The mark is handed over before the commit, because after a commit that ends without an
        // answer only this condition can show whether the cancel went in.
        watch.beforeCommit(0, CommitMark{QStringLiteral("HM_OtherSoftGZ"),
                                         QStringLiteral("ID = ? AND State = 99 AND CancelUser = ? AND CancelTime = ?"),
                                         {id, user, now}});
        tx.commit();
        return 0;
    });
}

bool CancelAuthorisation(db::Database& db, qint64 id, const QVariant& state, const QString& userCode)
{
    if (id <= 0) return false;
    if (state.toInt() != AuthorisationValid) {
        inform(stateRefusal(state));
        return false;
    }
    // An authorisation is cancelled once: one found in refuses its like.
    static const bool once = [] {
        KeptCommits::handle(QStringLiteral("hotel.authorisation.cancel"), {{}, {}, true});
        return true;
    }();
    Q_UNUSED(once);
    // A cancel of it told as not known is settled before anything is asked.
    const CommitParticulars request = AuthorisationCancelRequest(id);
    if (!KeptCommits::mayRun(db, request, Caption)) return false;
    if (!askYes(QStringLiteral("是否要作废该授权?"))) return false;
    try {
        // The state passed in is the caller's copy and the question may have stood open for long,
        // so the row is read again. WriteCancel tests State = 0 once more in its UPDATE, which
        // covers the moment after this read.
        if (!stillValid(db, id)) {
            inform(AuthorisationGoneText);
            return false;
        }
        WriteCancel(db, id, userCode);
    } catch (const CommitOutcomeUnknown& e) {
        KeptCommits::keepAndTell(db, request, e, Caption);
        return false;
    } catch (const AuthorisationRefused& e) {
        inform(e.message());
        return false;
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("系统出错，未能完成作废操作。原因：\n") + CashierReason(e), box::vbCritical, Caption);
        return false;
    }
    // An edit of it found in before is no longer alike a later one.
    KeptCommits::done(request);
    inform(QStringLiteral("已成功作废该记录！"));
    return true;
}

CommitParticulars AuthorisationCancelRequest(qint64 id)
{
    return {QStringLiteral("hotel.authorisation.cancel"), AuthorisationCancelOperation, QString::number(id),
            authorisationText(id), std::nullopt, {}};
}

// Returns the ID of the guest's account, not of the authorisation, and 0 when the choice is
// refused, declined or out of date. It writes nothing: the row stays valid until something else
// settles it.
qint64 ChooseForCheckout(db::Database& db, qint64 id, const QVariant& state)
{
    if (id <= 0) return 0;
    if (state.toInt() != AuthorisationValid) {
        inform(stateRefusal(state));
        return 0;
    }
    if (!askYes(QStringLiteral("是否要确认对该授权结帐？"))) return 0;
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT HM_ACID FROM HM_OtherSoftGZ WHERE ID = ? AND State = 0"), {id});
    if (rs.isEmpty()) {
        inform(AuthorisationGoneText);
        return 0;
    }
    return rs.first().toInt(QStringLiteral("HM_ACID"));
}

bool AuthorisationReopenBlocked(db::Database& db, qint64 billId)
{
    // Looks for a valid row beside one this bill received, first by account, then by tag. If
    // authorisation 5 of account 12 has RecvBillID 88 and authorisation 9 of account 12 is valid,
    // bill 88 is blocked: with 5 valid again the account would have two. Unsettled rows are stored
    // with RecvBillID 0, so the bill ID must be a real one.
    const QVariant accounts = db.scalar(
        QStringLiteral("SELECT COUNT(*) FROM HM_OtherSoftGZ a WHERE a.RecvBillID = ? AND EXISTS "
                       "(SELECT 1 FROM HM_OtherSoftGZ n WHERE n.HM_ACID = a.HM_ACID AND n.State = 0 AND n.ID <> a.ID)"),
        {billId});
    if (accounts.toLongLong() > 0) return true;
    const QVariant tags = db.scalar(
        QStringLiteral("SELECT COUNT(*) FROM HM_OtherSoftGZ_QVR q WHERE q.RecvBillID = ? AND EXISTS "
                       "(SELECT 1 FROM HM_OtherSoftGZ_QVR n WHERE n.HandCode = q.HandCode AND n.State = 0 AND n.ID <> q.ID)"),
        {billId});
    return tags.toLongLong() > 0;
}

// ---- The editor ------------------------------------------------------------

Authorisation LoadAuthorisation(db::Database& db, qint64 id)
{
    Authorisation a;
    a.id = id;
    // An ID of 0 or less stands for a new authorisation. Both that and a row that does not exist
    // leave found false, so a caller editing an existing one has to look at it.
    if (id > 0) {
        const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM HM_OtherSoftGZ WHERE ID = ?"), {id});
        if (!rs.isEmpty()) {
            const db::Row& r = rs.first();
            a.found = true;
            a.accountId = r.toInt(QStringLiteral("HM_ACID"));
            // A missing state becomes -1, which keeps it apart from the valid state 0.
            a.state = r.isNull(QStringLiteral("State")) ? -1 : int(r.toInt(QStringLiteral("State")));
            a.creditMoney = r.isNull(QStringLiteral("CreditMoney")) ? QStringLiteral("0")
                                                                    : r.money(QStringLiteral("CreditMoney")).toString();
            a.remark = r.text(QStringLiteral("Remark"));
            a.modiTime = r.text(QStringLiteral("ModiTime"));
        }
    }
    // Bound tags first, in tag order, then the removed ones as removed.
    const db::RecordSet tags = db.query(
        QStringLiteral("SELECT * FROM HM_OtherSoftGZ_QVR WHERE SourceID = ? "
                       "ORDER BY CASE WHEN CancelTime IS NULL THEN 0 ELSE 1 END, CancelTime, HandCode, ID"),
        {id});
    for (const db::Row& r : tags) {
        BindTag t;
        t.id = r.toInt(QStringLiteral("ID"));
        t.handCode = r.text(QStringLiteral("HandCode"));
        t.orderMoney = r.isNull(QStringLiteral("OrderMoney")) ? QVariant()
                                                              : QVariant(r.money(QStringLiteral("OrderMoney")).toString());
        t.userCode = r.text(QStringLiteral("UserCode"));
        t.modiTime = r.text(QStringLiteral("ModiTime"));
        t.cancelUser = r.text(QStringLiteral("CancelUser"));
        t.cancelTime = r.text(QStringLiteral("CancelTime"));
        // CancelTime decides, not State. wasCancelled keeps the loaded answer while cancelled may
        // change in the editor; writeTags compares the two to find the tags removed in this edit.
        t.cancelled = !r.isNull(QStringLiteral("CancelTime"));
        t.wasCancelled = t.cancelled;
        a.tags << t;
    }
    return a;
}

QString AddTagRefusal(const QList<BindTag>& tags, const QString& tag)
{
    if (tag.contains(QLatin1Char('"')) || tag.contains(QLatin1Char('\''))) return QStringLiteral("不能包括有引号");
    // Only bound tags count, so a removed tag can be added again and gets a new row. Case makes no
    // difference: a01 is refused while A01 is bound.
    for (const BindTag& t : tags)
        if (!t.cancelled && t.handCode.compare(tag, Qt::CaseInsensitive) == 0)
            return QStringLiteral("不能重复加入相同号码的消费牌");
    return {};
}

void RemoveTag(QList<BindTag>& tags, int row, const QString& userCode, const QString& time)
{
    if (row < 0 || row >= tags.size() || tags.at(row).handCode.isEmpty()) return;
    // A tag with ID 0 was never stored and can simply go. A stored one has to stay in the list,
    // marked, or writeTags would not know to cancel its row.
    if (tags.at(row).id == 0) {
        tags.removeAt(row);
        return;
    }
    BindTag& t = tags[row];
    t.cancelUser = userCode;
    t.cancelTime = time;
    t.cancelled = true;
}

Money CreditAmount(const QString& text) { return Money::typed(text); }

QString GuestList(const QList<BindTag>& tags)
{
    // Bound tags B2 and A1 with a removed C3 give A1/B2, whatever order they were added in.
    QStringList bound;
    for (const BindTag& t : byHandCode(tags))
        if (!t.cancelled) bound << t.handCode;
    return bound.join(QLatin1Char('/'));
}

Money BoundOrderMoney(const QList<BindTag>& tags)
{
    Money total;
    // Removed tags, tags without an amount and amounts of zero or less add nothing: bound tags of
    // 30 and -5 with a removed one of 20 give 30.
    for (const BindTag& t : tags) {
        if (t.cancelled || t.orderMoney.isNull()) continue;
        const Money m = Money::parse(t.orderMoney.toString());
        if (m > Money()) total += m;
    }
    return total;
}

QString SaveEntryRefusal(const BindDraft& d)
{
    // The first test that fails is the one told. A list holding only removed tags passes the
    // second test, hence the last one. A credit of 0 is accepted; only a blank one is refused.
    if (d.accountId == 0) return QStringLiteral("请选择酒店客人");
    if (d.tags.isEmpty()) return QStringLiteral("当前没有选择任何消费牌，不允许保存！");
    if (d.creditText.trimmed().isEmpty()) return QStringLiteral("授权额不允许为空！");
    if (std::none_of(d.tags.begin(), d.tags.end(), [](const BindTag& t) { return !t.cancelled; }))
        return QStringLiteral("当前没有有效的消费牌，不允许保存！");
    return {};
}

QString SaveConflict(db::Database& db, const BindDraft& d)
{
    // Runs once before the write, to refuse early, and again after a failed write, to name its
    // cause. Neither call holds anything, so the write makes its own tests.
    const QString tag = tagBoundElsewhere(db, d);
    if (!tag.isEmpty()) return TagBoundElsewhereText(tag);
    if (d.id <= 0) return accountAuthorised(db, d.accountId) ? AccountAuthorisedText : QString();
    return editedChanged(db, d);
}

QString SaveStamp(const QString& time, const QString& loaded)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime at = QDateTime::fromString(time.left(19), format);
    const QDateTime last = QDateTime::fromString(loaded.left(19), format);
    // Times are compared in whole seconds. Loaded at 12:00:05 and saved at 12:00:05, or at
    // 12:00:03 by a clock set back, the stamp becomes 12:00:06; saved at 12:00:09 it stays. If
    // either text is no valid time, such as an empty loaded stamp, the given time is used
    // unchanged.
    if (!at.isValid() || !last.isValid() || at > last) return time;
    return last.addSecs(1).toString(format);
}

qint64 WriteAuthorisation(db::Database& db, const BindDraft& d, const QString& userCode, const QString& time)
{
    // An edit is stamped later than the save it edits: its stamp and cashier
    // then show this save went in, never an earlier one of the same second.
    const QString stamp = d.id > 0 ? SaveStamp(time, d.loadedModiTime) : time;
    try {
        // A new authorisation is looked up by its row; an edited one by its
        // stamp and cashier.
        return RunMoneyTransaction<qint64>(db, AuthorisationSaveOperation, [&](CommitWatch<qint64>& watch) {
            db::Transaction tx(db);
            // The authorisation row first: it holds off another save of the
            // same authorisation or account until this one ends.
            const qint64 id = writeHead(db, d, userCode, stamp);
            // Has to stay between the two writes: after the head, which holds off a rival save,
            // and before the tags, which a new draft would take for another's.
            checkInside(db, d);
            writeTags(db, d, id, userCode, stamp);
            const QString user = userCode.isNull() ? QStringLiteral("") : userCode;
            // COALESCE lets a cashier stored as NULL match the empty text in user; a plain
            // comparison would miss the row.
            const QString edited = QStringLiteral("ID = ? AND ModiTime = ? AND COALESCE(UserCode, '') = ?");
            watch.beforeCommit(id, d.id <= 0 ? CommitMark::row(QStringLiteral("HM_OtherSoftGZ"), QStringLiteral("ID"), id)
                                             : CommitMark{QStringLiteral("HM_OtherSoftGZ"), edited, {id, stamp, user}});
            tx.commit();
            return id;
        });
    } catch (const db::DbError&) {
        // Another workstation saved the same account or tag at the same
        // moment and the unique indexes refused this one: say which.
        QString why;
        try {
            why = SaveConflict(db, d);
        } catch (const db::DbError&) {
            // The checks cannot run either: the save's own error, rethrown
            // below, is what the cashier is shown.
        }
        // A conflict found now replaces the database error with a refusal the cashier can act on.
        // Otherwise the bare throw passes on the first error, since one raised by the checks has
        // been dealt with by then.
        if (!why.isEmpty()) throw AuthorisationRefused(why);
        throw;
    }
}

CommitParticulars AuthorisationSaveRequest(const BindDraft& d)
{
    const QString detail = QStringLiteral("授权额 ") + CreditAmount(d.creditText).toFixed(2)
                         + QStringLiteral("，消费牌 ") + GuestList(d.tags);
    // An edit is known by its authorisation. A new one has no ID yet, so the account stands in for
    // it, which is enough because an account may hold only one valid authorisation.
    if (d.id > 0)
        return {QStringLiteral("hotel.authorisation.edit"), AuthorisationSaveOperation, QString::number(d.id),
                authorisationText(d.id), std::nullopt, detail};
    return {QStringLiteral("hotel.authorisation.new"), AuthorisationSaveOperation, QString::number(d.accountId),
            QStringLiteral("酒店客单 ") + QString::number(d.accountId), std::nullopt, detail};
}

BindSaveResult SaveAuthorisation(db::Database& db, const BindDraft& d, const QString& userCode,
                                 const std::function<QString()>& serverTime)
{
    // Refusals return with the outcome untouched; only declined, unknown, failed and saved set it.
    // The ID is filled in only when the write returned.
    BindSaveResult result;
    QString refusal = SaveEntryRefusal(d);
    if (!refusal.isEmpty()) {
        inform(refusal);
        return result;
    }
    // A save of the same authorisation (or of a new one for the same
    // account) told as not known is settled before anything is asked.
    const CommitParticulars request = AuthorisationSaveRequest(d);
    if (!KeptCommits::mayRun(db, request, Caption)) return result;
    if (!askYes(QStringLiteral("是否要保存当前的更改？"))) {
        result.outcome = BindSaveResult::Declined;
        return result;
    }
    try {
        // Checked after the question, as the data may have changed while it stood open.
        refusal = SaveConflict(db, d);
        if (!refusal.isEmpty()) {
            inform(refusal);
            return result;
        }
        // The server's time is asked for only now, so that the stamp does not date from before the
        // cashier's answer.
        result.id = WriteAuthorisation(db, d, userCode, serverTime());
    } catch (const CommitOutcomeUnknown& e) {
        result.outcome = BindSaveResult::Unknown;
        KeptCommits::keepAndTell(db, request, e, Caption);
        return result;
    } catch (const AuthorisationRefused& e) {
        inform(e.message());
        return result;
    } catch (const db::DbError& e) {
        result.outcome = BindSaveResult::Failed;
        box::MsgBox(QStringLiteral("保存时发生错误，原因：\n") + CashierReason(e), box::vbCritical, Caption);
        return result;
    }
    result.outcome = BindSaveResult::Saved;
    KeptCommits::done(request);
    inform(QStringLiteral("保存操作完成！"));
    return result;
}

} // namespace accounts
