// The deposits of the bill's hand tags, closed by the settlement: their
// money was paid into the bill through the split's locked lines, so it
// leaves the deposit list and the other income here.
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "platform/db/RecordSet.h"
#include "settlement/SettleSteps.h"

namespace settlement {

namespace {

QList<qint64> openDepositsOfTags(Settlement& s)
{
    const QVariantList tags = HandTagsOf(s);
    QList<qint64> found;
    if (tags.isEmpty()) return found;
    const db::RecordSet rs = s.db.query(QStringLiteral("SELECT ID FROM Hand_Deposit WHERE RecvMoney <> ReturnMoney "
                                                       "AND HandCode IN (%1) ORDER BY ID")
                                            .arg(db::placeholders(tags.size())),
                                        tags);
    for (const db::Row& r : rs) found << r.toInt(QStringLiteral("ID"));
    return found;
}

} // namespace

void WriteDeposits(Settlement& s)
{
    const SettleRequest& r = s.req;
    if (!(r.deposit > Money())) return;
    const QList<qint64> deposits = r.depositIds.isEmpty() ? openDepositsOfTags(s) : r.depositIds;
    if (deposits.isEmpty()) throw SettleConflict(DepositChangedReason);
    const QVariantList params = ids(deposits);
    const QString in = db::placeholders(deposits.size());

    // Every deposit the bill counted is still open, and together they hold
    // what the window counted.
    const db::RecordSet open = s.db.query(
        QStringLiteral("SELECT ID, RecvMoney, ReturnMoney FROM Hand_Deposit WHERE RecvMoney <> ReturnMoney AND ID IN (%1) "
                       "ORDER BY ID")
            .arg(in),
        params);
    Money total;
    for (const db::Row& d : open) total += d.money(QStringLiteral("RecvMoney")) - d.money(QStringLiteral("ReturnMoney"));
    if (open.size() != deposits.size() || total != r.deposit) throw SettleConflict(DepositChangedReason);

    // Each is closed, whether or not it has payment lines, and only while it
    // holds what was read: a refund at another workstation since then fails
    // the settlement, and a deposit that paid the bill can never be refunded
    // afterwards. The rows stay locked to the commit.
    for (const db::Row& d : open) {
        const int closed = s.db.exec(
            QStringLiteral("UPDATE Hand_Deposit SET ReturnMoney = RecvMoney WHERE ID = ? AND RecvMoney = ? "
                           "AND ReturnMoney = ? AND RecvMoney <> ReturnMoney"),
            {d.toInt(QStringLiteral("ID")), d.money(QStringLiteral("RecvMoney")).toDb(),
             d.money(QStringLiteral("ReturnMoney")).toDb()});
        if (closed != 1) throw SettleConflict(DepositChangedReason);
    }

    const db::RecordSet groups = s.db.query(
        QStringLiteral("SELECT SourceID, HandCode, PayMentCode, SUM(Cy_Money) AS Cy_Money, SUM(Left_Money) AS Left_Money "
                       "FROM Hand_Deposit_RecvList WHERE SourceID IN (%1) GROUP BY SourceID, HandCode, PayMentCode "
                       "ORDER BY SourceID, HandCode, PayMentCode")
            .arg(in),
        params);
    QList<qint64> moved;
    for (const db::Row& g : groups) {
        const qint64 id = g.toInt(QStringLiteral("SourceID"));
        const Money cy = Money() - g.money(QStringLiteral("Cy_Money"));
        const Money left = Money() - g.money(QStringLiteral("Left_Money"));
        const QString code = g.text(QStringLiteral("PayMentCode"));
        s.db.exec(QStringLiteral("INSERT INTO Hand_Deposit_RecvList (SourceID, BillID, HandCode, PayMentCode, CurrencyID, "
                                 "Cy_Money, Left_Money, UserCode, ModiTime, BG) VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?)"),
                  {id, s.billId, g.text(QStringLiteral("HandCode")), code, cy.toDb(), left.toDb(), r.cashier, s.payTime,
                   QStringLiteral("收银结帐")});
        s.db.exec(QStringLiteral("INSERT INTO Other_RecvList (SourceID, BillID, RecvType, PayMentCode, CurrencyID, "
                                 "Cy_Money, Left_Money, RecvUser, RecvTime) VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?)"),
                  {id, s.billId, QStringLiteral("押金"), code, cy.toDb(), left.toDb(), r.cashier, s.payTime});
        moved << id;
    }

    // A deposit without payment lines still leaves a line of this bill, with
    // no method, so that the bill's reversal finds and reopens it.
    for (const db::Row& d : open) {
        const qint64 id = d.toInt(QStringLiteral("ID"));
        if (moved.contains(id)) continue;
        const Money taken = Money() - (d.money(QStringLiteral("RecvMoney")) - d.money(QStringLiteral("ReturnMoney")));
        s.db.exec(QStringLiteral("INSERT INTO Hand_Deposit_RecvList (SourceID, BillID, HandCode, PayMentCode, CurrencyID, "
                                 "Cy_Money, Left_Money, UserCode, ModiTime, BG) "
                                 "SELECT ID, ?, HandCode, '', 1, ?, ?, ?, ?, ? FROM Hand_Deposit WHERE ID = ?"),
                  {s.billId, taken.toDb(), taken.toDb(), r.cashier, s.payTime, QStringLiteral("收银结帐"), id});
    }
}

} // namespace settlement
