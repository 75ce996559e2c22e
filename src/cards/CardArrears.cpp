/*
 * Collects a card's open debts in one transaction and prints the receipt for it. ReadOpenDebts
 * supplies the debt IDs and their sum, which the caller passes back in ArrearsCollection.
 * CollectArrears then closes exactly those debts, writes one ledger row in Card_ACList and one
 * Other_RecvList row per payment method, and refuses if the debts no longer match what was read.
 * The result carries the ledger ID and a remark, from which PrintArrearsReceipt builds the
 * printout after the commit.
 */
#include "cards/CardArrears.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Placeholders.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/Printing.h"

#include <QStringList>

#include <algorithm>

namespace cards {

namespace {

// A null name falls back to the code, so the remark still says how the money was paid.
QString paymentName(db::Database& db, const QString& code)
{
    const QVariant name = db.scalar(QStringLiteral("SELECT PayMentName FROM PayMents WHERE PayMentCode = ?"), {code});
    return name.isNull() ? code : name.toString();
}

QVariantList idValues(const QVector<qint64>& ids)
{
    QVariantList v;
    for (qint64 id : ids) v << id;
    return v;
}

// Records one payment method under the ledger row ledgerId. `cy` is the amount received and `left`
// its exchanged amount; a split passes the two separately, a single payment passes the debt for
// both.
void writeReceived(db::Database& db, const ArrearsCollection& c, qint64 ledgerId, const QString& code, Money cy,
                   Money left)
{
    db.exec(QStringLiteral("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, "
                           "Left_Money, RecvUser, RecvTime) VALUES (?, ?, ?, 1, ?, ?, ?, ?)"),
            {ledgerId, QStringLiteral("贵宾卡收取欠款"), code, cy.toDb(), left.toDb(), c.userCode, c.time});
}

} // namespace

// A debt is open while its RecvTime is null. IDs and sum come from the same rows, so the
// collection can later test one against the other. A card without open debts gives no IDs and a
// zero sum, which collectArrearsOnce refuses.
OpenDebts ReadOpenDebts(db::Database& db, const QString& cardNo)
{
    OpenDebts d;
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT ID, QianKuanMoney FROM Card_AC_QianKuan WHERE CardNo = ? AND RecvTime IS NULL ORDER BY ID"),
        {cardNo});
    for (const db::Row& r : rs) {
        d.ids << r.toInt(QStringLiteral("ID"));
        d.sum += r.money(QStringLiteral("QianKuanMoney"));
    }
    return d;
}

// Adds up the split rows of one user at one computer by payment code, ignoring case and outer
// blanks. Rows "A1" 50, "B2" 30 and "a1" 20 give two parts: "A1" with 70 and "B2" with 30. The
// first spelling and the order of first appearance are kept.
QVector<SplitPart> ReadSplit(db::Database& db, const QString& userCode, const QString& computerName)
{
    QVector<SplitPart> parts;
    const db::RecordSet rs = db.query(QStringLiteral("SELECT PayMentCode, Recv_Money, Exchange_Money FROM Recv_Temp_MultiPC "
                                                     "WHERE UserCode = ? AND Computer_Name = ? ORDER BY ID"),
                                      {userCode, computerName});
    for (const db::Row& r : rs) {
        const QString code = r.text(QStringLiteral("PayMentCode")).trimmed();
        auto it = std::find_if(parts.begin(), parts.end(),
                               [&](const SplitPart& p) { return p.payMentCode.compare(code, Qt::CaseInsensitive) == 0; });
        if (it == parts.end()) it = parts.insert(parts.end(), SplitPart{code, {}, {}});
        it->recv += r.money(QStringLiteral("Recv_Money"));
        it->exchange += r.money(QStringLiteral("Exchange_Money"));
    }
    // Tested after the adding up, so 20 and -20 under one code cancel out and leave no part. Its
    // exchanged amount is dropped with it and does not count towards the total.
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const SplitPart& p) { return p.recv.isZero(); }),
                parts.end());
    return parts;
}

// One complete try at the collection. Each refusal is thrown before tx.commit(), and the caller
// gets a result only once the commit has returned.
static CollectedArrears collectArrearsOnce(db::Database& db, const ArrearsCollection& c,
                                           CommitWatch<CollectedArrears>& watch)
{
    // Refused before the transaction begins, so the ID lists in the SQL below are never empty.
    if (c.debts.isEmpty() || c.debts.sum <= Money()) throw ArrearsRefused(QStringLiteral("欠款为零，无须收款!"));
    if (!c.split && c.payMentCode.trimmed().isEmpty()) throw ArrearsRefused(QStringLiteral("未选择付款方式"));

    db::Transaction tx(db);

    QVector<SplitPart> parts;
    if (c.split) {
        // Read inside the transaction, so the amounts checked here are the ones written below. The
        // exchanged amounts must meet the debt exactly: for a debt of 100, parts of 70 and 30
        // pass, while 70 and 20 are refused.
        parts = ReadSplit(db, c.userCode, c.computerName);
        Money home;
        for (const SplitPart& p : parts) home += p.exchange;
        if (parts.isEmpty() || home != c.debts.sum)
            throw ArrearsRefused(QStringLiteral("兑换本位币金额合计（%1）与欠款（%2）不符")
                                     .arg(home.toString(), c.debts.sum.toString()));
    }

    // Close the summed debts first, locked in the station's lock order: a
    // debt collected by another workstation meanwhile touches fewer rows.
    const QVariantList ids = idValues(c.debts.ids);
    db::lockRows(db, QStringLiteral("Card_AC_QianKuan"), QStringLiteral("ID"), ids);
    // The order must follow the question marks in the UPDATE: time, user, then the IDs.
    QVariantList params{c.time, c.userCode};
    params << ids;
    const int closed = db.exec(QStringLiteral("UPDATE Card_AC_QianKuan SET RecvTime = ?, RecvUser = ? "
                                              "WHERE RecvTime IS NULL AND ID IN (%1)")
                                   .arg(db::placeholders(ids.size())),
                               params);
    // Added up again without the RecvTime condition, because the UPDATE has just filled that
    // column.
    Money closedSum;
    for (const db::Row& r : db.query(
             QStringLiteral("SELECT QianKuanMoney FROM Card_AC_QianKuan WHERE ID IN (%1)").arg(db::placeholders(ids.size())), ids))
        closedSum += r.money(QStringLiteral("QianKuanMoney"));
    // The count finds debts collected meanwhile: with three IDs and one already closed, only two
    // rows change. The sum finds changed amounts: three rows may still close, but with 120 instead
    // of the 100 the cashier was shown.
    if (closed != ids.size() || closedSum != c.debts.sum)
        throw ArrearsRefused(QStringLiteral("该卡欠款已变动，请重新读卡后再收款"));

    // One ledger row holds the whole debt. A split has no single payment method, so its code is
    // null here and the methods are found in Other_RecvList.
    db.exec(QStringLiteral("INSERT INTO Card_ACList (CardNo, CardType, OptType, Item_Money, PayMentCode, UserCode, "
                           "ModiTime) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {c.cardNo, c.cardTypeName, QStringLiteral("收取欠款"), c.debts.sum.toDb(),
             c.split ? QVariant() : QVariant(c.payMentCode), c.userCode, c.time});
    CollectedArrears out;
    // Must be read before writeReceived inserts its own rows, which would change the last ID.
    out.ledgerId = db.lastInsertId();
    out.remark = QStringLiteral("收款说明：");

    if (c.split) {
        for (const SplitPart& p : parts) {
            writeReceived(db, c, out.ledgerId, p.payMentCode, p.recv, p.exchange);
            out.remark += paymentName(db, p.payMentCode) + u'(' + p.recv.toString() + QStringLiteral(") ；");
        }
    } else {
        // Without a split the one method covers the full debt, so received and exchanged amounts
        // are equal.
        writeReceived(db, c, out.ledgerId, c.payMentCode, c.debts.sum, c.debts.sum);
        out.remark += paymentName(db, c.payMentCode) + u'(' + c.debts.sum.toString() + QStringLiteral(") ；");
    }

    // Has to come before the commit, since afterwards the answer may be lost. The ledger row is
    // written in the same transaction as the closed debts and the payments, so finding it by ID
    // shows that all of them were stored.
    watch.beforeCommit(out, CommitMark::row(QStringLiteral("Card_ACList"), QStringLiteral("ID"), out.ledgerId));
    tx.commit();
    return out;
}

CollectedArrears CollectArrears(db::Database& db, const ArrearsCollection& c)
{
    // A commit whose answer was lost is looked up by the record's ID.
    return RunMoneyTransaction<CollectedArrears>(db, ArrearsOperation, [&](CommitWatch<CollectedArrears>& watch) {
        return collectArrearsOnce(db, c, watch);
    });
}

// Reads the ledger row back, so the receipt shows the stored values; only the ID and the remark
// come from `done`. The LEFT JOIN keeps the record even if its user has no row in Users, and the
// code is then printed in place of the name.
report::ReportData ArrearsReceipt(db::Database& db, const CollectedArrears& done)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT L.CardNo, L.CardType, L.OptType, L.Item_Money, L.UserCode, "
                                                     "L.ModiTime, U.ChineseName FROM Card_ACList L "
                                                     "LEFT JOIN Users U ON U.UserCode = L.UserCode WHERE L.ID = ?"),
                                      {done.ledgerId});
    if (rs.isEmpty()) throw report::ReportError(QStringLiteral("找不到收款记录"));
    const db::Row& r = rs.first();
    report::ReportData d;
    d.values = {{QStringLiteral("title"), QStringLiteral("贵宾卡收取欠款")},
                {QStringLiteral("id"), QString::number(done.ledgerId)},
                {QStringLiteral("cardno"), r.text(QStringLiteral("CardNo"))},
                {QStringLiteral("cardtype"), r.text(QStringLiteral("CardType"))},
                {QStringLiteral("opttype"), r.text(QStringLiteral("OptType"))},
                {QStringLiteral("money"), r.money(QStringLiteral("Item_Money")).toFixed(2)},
                {QStringLiteral("user"), r.text(QStringLiteral("ChineseName")).isEmpty() ? r.text(QStringLiteral("UserCode"))
                                                                                        : r.text(QStringLiteral("ChineseName"))},
                {QStringLiteral("time"), r.text(QStringLiteral("ModiTime"))},
                {QStringLiteral("BG"), done.remark}};
    return d;
}

// Runs on a collection that is already committed and writes nothing to the database itself. A
// failure is shown to the cashier and returned as false, while the collection stands.
bool PrintArrearsReceipt(db::Database& db, const CollectedArrears& done, const QString& caption)
{
    try {
        report::PrintTarget target;
        target.title = caption;
        report::printTemplate(ArrearsReceiptFile, ArrearsReceipt(db, done), target);
        return true;
    } catch (const report::ReportError& e) {
        box::MsgBox(report::ReportPrintFailedText + u'\n' + e.reason(), box::vbCritical, caption);
    } catch (const db::DbError& e) {
        box::MsgBox(report::ReportPrintFailedText + u'\n' + CashierReason(e), box::vbCritical, caption);
    }
    return false;
}

} // namespace cards
