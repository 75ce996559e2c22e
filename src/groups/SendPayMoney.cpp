/*
 * Takes a tag's pending Center_Orders lines into the current cashier's OrderTemp rows.
 * SendPayMoney reads the lines, GroupRuns folds neighbours with equal keys, and HoldGroupRun
 * writes one OrderTemp row per run and stamps its OrderID on the run's lines. The folding relies
 * on the sort order of PendingGroupLines. OrderID = 0 is what marks a line as pending: it is
 * tested when reading and again when marking, so a line taken in between shows up as a short row
 * count.
 */
#include "groups/SendPayMoney.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/ErrorLog.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QStringList>
#include <optional>

namespace groups {

namespace {

// Run keys, booking number and computer name go on as empty text, not as a null string.
QString nonNull(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }
// The opposite of nonNull: a run without a start or end time binds a null there, not an empty
// string.
QVariant textOrNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Accepts only ASCII 0 to 9; an empty tag counts as not numeric, so it gets no numeric form.
bool allDigits(const QString& s)
{
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Keeps "?" lists within every engine's limit of bound values.
constexpr int kIdsPerStatement = 500;

// Builds text for the log entry only, such as "ID=4 or ID=9"; the update itself binds its ids.
QString idCondition(const QList<qint64>& ids)
{
    QStringList terms;
    for (qint64 id : ids) terms << QStringLiteral("ID=") + QString::number(id);
    return terms.join(QStringLiteral(" or "));
}

// The forms a tag's lines are stored under: padded, and numeric for a tag of
// digits only (when it differs).
QStringList tagForms(const QString& handCode)
{
    // "5" and "005" both give "005" and "5", "0005" gives "0005" and "5", while "123" and "12A"
    // give just themselves.
    QStringList forms{PaddedHandCode(handCode)};
    const QString n = NumericHandCode(handCode);
    if (!n.isEmpty() && n != forms.first()) forms << n;
    return forms;
}

} // namespace

QString PaddedHandCode(const QString& handCode)
{
    return handCode.size() < 3 ? QString(3 - handCode.size(), u'0') + handCode : handCode;
}

QString NumericHandCode(const QString& handCode)
{
    if (!allDigits(handCode)) return {};
    // The last character is kept, so "000" becomes "0" and not an empty string.
    QString n = handCode;
    while (n.size() > 1 && n.startsWith(u'0')) n.remove(0, 1);
    return n;
}

void GroupNotice(const QString& text)
{
    box::ShowMessageBox(text, QStringLiteral("vbOKOnly"), QStringLiteral("提示信息"), QStringLiteral("vbExclamation"));
}

db::RecordSet PendingGroupLines(db::Database& db, const QString& handCode)
{
    const QStringList forms = tagForms(handCode);
    QVariantList params;
    for (const QString& f : forms) params << f;
    // Nulls sorted alike on both engines; ID keeps equal keys in a fixed order.
    return db.query(QStringLiteral("SELECT ID, SourceID, HandCode, HouseCode, EmpCode, PriceId, WorkSele, ItemNum, "
                                   "ItemMoney, WorkStartTime, WorkEndTime FROM Center_Orders "
                                   "WHERE OrderID = 0 AND HandCode IN (%1) "
                                   "ORDER BY CASE WHEN SourceID IS NULL THEN 0 ELSE 1 END, SourceID, "
                                   "COALESCE(HandCode, ''), COALESCE(PriceId, ''), COALESCE(HouseCode, ''), "
                                   "COALESCE(EmpCode, ''), ID")
                        .arg(db::placeholders(forms.size())),
                    params);
}

QList<GroupRun> GroupRuns(const db::RecordSet& pending)
{
    QList<GroupRun> runs;
    for (const db::Row& r : pending) {
        const QString hand = nonNull(r.text(QStringLiteral("HandCode")));
        const QString house = nonNull(r.text(QStringLiteral("HouseCode")));
        const QString emp = nonNull(r.text(QStringLiteral("EmpCode")));
        const QString price = nonNull(r.text(QStringLiteral("PriceId")));
        // Only the last run is compared, so equal keys merge only when adjacent. Batch 1 with
        // items A and B followed by batch 2 with A gives three runs; if batch 1 held just A, the
        // two A lines would form one.
        if (runs.isEmpty() || runs.last().handCode != hand || runs.last().houseCode != house
            || runs.last().empCode != emp || runs.last().priceId != price) {
            GroupRun run;
            run.handCode = hand, run.houseCode = house, run.empCode = emp, run.priceId = price;
            run.batch = r.value(QStringLiteral("SourceID"));
            run.workSele = r.value(QStringLiteral("WorkSele"));
            runs << run;
        }
        GroupRun& run = runs.last();
        run.quantity += r.money(QStringLiteral("ItemNum"));
        // One line without an amount unlocks the whole run: with 30 and a null, money is 30 but
        // locked() is false, and HoldGroupRun writes 0.
        if (r.isNull(QStringLiteral("ItemMoney")))
            run.amountMissing = true;
        else
            run.money += r.money(QStringLiteral("ItemMoney"));
        const QString start = r.text(QStringLiteral("WorkStartTime"));
        // Times are compared as text, which follows the clock only while the values share one
        // fixed-width format with the largest unit first.
        if (!start.isEmpty() && (run.startTime.isEmpty() || start < run.startTime)) run.startTime = start;
        const QString end = r.text(QStringLiteral("WorkEndTime"));
        if (!end.isEmpty() && (run.endTime.isEmpty() || end > run.endTime)) run.endTime = end;
        run.ids << r.toInt(QStringLiteral("ID"));
    }
    return runs;
}

qint64 HoldGroupRun(db::Database& db, const GroupRun& run, const QString& paddedTag, PriceColumn column,
                    const QString& bookingNo, const QString& orderTime)
{
    // Fills all four money columns. Lines of 30 and 40 write 70 with Money_Locked 1; an unlocked
    // run writes 0 with Money_Locked 0.
    const Money amount = run.locked() ? run.money : Money();
    const QString batch = run.batch.isNull() ? QStringLiteral("") : run.batch.toString();

    // Opened before the insert, so that giving up further down removes the new row as well. The
    // row has to come first because its OrderID is what the lines are marked with.
    db::Transaction unit(db);
    db.exec(QStringLiteral("INSERT INTO OrderTemp (BookingNo, HandCode, HouseCode, EmpCode, PriceID, ItemNum, "
                           "PriceMoney, Money_Locked, PriceRecvMoney, ShouldMoney, RecvMoney, WorkSele, "
                           "WorkStartTime, WorkEndTime, OrderTime, UserCode, BG, ComputerName) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {nonNull(bookingNo), run.handCode, run.houseCode, run.empCode, run.priceId, run.quantity.toDb(),
             amount.toDb(), run.locked() ? 1 : 0, amount.toDb(), amount.toDb(), amount.toDb(), run.workSele,
             textOrNull(run.startTime), textOrNull(run.endTime), orderTime, CurUserCode, batch, nonNull(PCName)});
    // Read straight after the insert, before another statement on this connection can change the
    // last id.
    const qint64 orderId = db.lastInsertId();

    // Only lines still pending: another cashier's hold is never overwritten,
    // and a run that cannot take all of its lines takes none.
    int marked = 0;
    // A run of 1200 lines is marked in steps of 500, 500 and 200, and the counts are added up for
    // the check below.
    for (int from = 0; from < run.ids.size(); from += kIdsPerStatement) {
        const QList<qint64> chunk = run.ids.mid(from, kIdsPerStatement);
        QVariantList params{orderId};
        for (qint64 id : chunk) params << id;
        marked += db.exec(QStringLiteral("UPDATE Center_Orders SET OrderID = ?, Status = 1, BillID = -1 "
                                         "WHERE OrderID = 0 AND ID IN (%1)")
                              .arg(db::placeholders(chunk.size())),
                          params);
    }
    // If one line of a three-line run is gone, marked is 2 and the run is given up. SendPayMoney
    // recognises this by the 0.
    if (marked != run.ids.size()) return 0; // the unit rolls back

    // Written only after the count check, so a run given up for lost lines makes no such entry.
    WriteErrorLog(db, QStringLiteral("PaySelect_Group-SendPayMoney:update Center_Orders set OrderId =")
                          + QString::number(orderId) + QStringLiteral(",Status = 1,BillID=-1 where ")
                          + idCondition(run.ids));
    // A line without a room brings no room or bed fee.
    if (!run.houseCode.isEmpty())
        CalcuGroupHouseMoney(db, orderId, paddedTag, run.houseCode, run.priceId, column, bookingNo, CurUserCode);
    unit.commit();
    return orderId;
}

SendPayResult SendPayMoney(db::Database& db, const QString& handCode, PriceColumn column, const QString& bookingNo,
                           QStringList* notices)
{
    const auto tell = [notices](const QString& text) {
        if (notices)
            *notices << text;
        else
            GroupNotice(text);
    };
    SendPayResult result;
    const QString padded = PaddedHandCode(handCode);
    // Read before the transaction below is opened, so lines may still be taken by another cashier;
    // HoldGroupRun's count catches that.
    const db::RecordSet pending = PendingGroupLines(db, handCode);
    if (pending.isEmpty()) {
        const QStringList forms = tagForms(handCode);
        QVariantList params{CurUserCode};
        for (const QString& f : forms) params << f;
        // The cashier's own hold is left out, so a tag already in their own bill returns an empty
        // result without a notice. With several holders, the one with the lowest OrderID is named.
        const db::RecordSet held = db.query(
            QStringLiteral("SELECT UserCode FROM OrderTemp WHERE UserCode <> ? AND HandCode IN (%1) "
                           "ORDER BY OrderID LIMIT 1")
                .arg(db::placeholders(forms.size())),
            params);
        if (!held.isEmpty()) {
            result.heldBy = held.first().text(QStringLiteral("UserCode"));
            tell(QStringLiteral("请注意：手牌 ") + handCode + QStringLiteral(" 的单已被收银 (") + result.heldBy
                        + QStringLiteral(") 锁定，但并未结帐！"));
        }
        return result;
    }

    // Fetched once, so the rows of all runs carry the same OrderTime.
    const QString orderTime = GetServerTime();
    const auto holdRuns = [&] {
        // Each pass starts from nothing; otherwise a repeated pass would report ids that were
        // rolled back and count lines twice.
        result.orderIds.clear();
        result.linesTaken = result.linesLost = 0;
        for (const GroupRun& run : GroupRuns(pending)) {
            const qint64 orderId = HoldGroupRun(db, run, padded, column, bookingNo, orderTime);
            if (orderId > 0) {
                result.orderIds << orderId;
                result.linesTaken += run.ids.size();
            } else {
                // Counts the whole run, not just the missing lines: with runs of 2 and 3 lines and
                // one line of the second gone, linesTaken is 2 and linesLost is 3. The loop goes
                // on to the next run.
                result.linesLost += run.ids.size();
            }
        }
    };
    if (db.inTransaction()) {
        // Inside the caller's transaction, which makes the tag whole.
        holdRuns();
    } else {
        // After an unanswered commit, its newest working line is looked up;
        // the settlement deletes working lines, so its absence tells nothing.
        const bool taken = RunMoneyTransaction<bool>(db, SendPayOperation, [&](CommitWatch<bool>& watch) {
            db::Transaction unit(db);
            holdRuns();
            // Nothing held: nothing to commit.
            if (result.orderIds.isEmpty()) return false;
            // Must precede the commit: once the answer is lost, this mark is what the lookup goes
            // by.
            watch.beforeCommit(true, CommitMark::rewritableRow(QStringLiteral("OrderTemp"), QStringLiteral("OrderID"),
                                                     result.orderIds.last()));
            unit.commit();
            return true;
        });
        // The ids were collected before the commit, so they are dropped when it did not take
        // effect.
        if (!taken) result.orderIds.clear();
    }
    // Comes after this function's own transaction has ended, so a notice box does not keep it open
    // while the cashier reads.
    if (result.linesLost > 0)
        tell(QStringLiteral("请注意：手牌 ") + handCode
                    + QStringLiteral(" 的部分单在选择时已被其它收银锁定，这部分单未选入，请重新查询该手牌！"));
    return result;
}

} // namespace groups
