// The bill code, taken as late as the numbering allows: in the default
// numbering the code follows the last bill and is taken under the
// numbering's lock, which lasts to the commit; the bill's rows are written
// first and given the code at the end.
#include "core/BillCodes.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"
#include "settlement/SettleSteps.h"

namespace settlement {

void AwaitBillCode(Settlement& s, const QString& table, const QString& column, const QString& key, qint64 id,
                   const QString& prefix)
{
    for (CodeColumn& c : s.codeColumns) {
        if (c.table == table && c.column == column && c.key == key && c.prefix == prefix) {
            c.ids << id;
            return;
        }
    }
    s.codeColumns << CodeColumn{table, column, key, prefix, {id}};
}

void TakeBillCode(Settlement& s)
{
    if (!s.billCode.isEmpty()) return; // never reused: taken before the transaction and written already
    s.billCode = GetNewBillCode(s.db, s.billId);
    constexpr int chunk = 500;
    for (const CodeColumn& c : s.codeColumns) {
        for (int at = 0; at < c.ids.size(); at += chunk) {
            const QList<qint64> part = c.ids.mid(at, chunk);
            s.db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 IN (%4)")
                          .arg(c.table, c.column, c.key, db::placeholders(part.size())),
                      QVariantList{c.prefix + s.billCode} + ids(part));
        }
    }
}

} // namespace settlement
