#include "CardReader.h"

#include "platform/db/Database.h"

namespace cardreader {

qint64 presentCard(db::Database& db, const QString& computerName, const QString& cardId, const QString& requestType)
{
    QString sql = QStringLiteral("SELECT ID FROM Request_Affirm WHERE Computer_Name = ?");
    QVariantList params{computerName};
    if (!requestType.isEmpty()) {
        sql += QStringLiteral(" AND RequestType = ?");
        params << requestType;
    }
    sql += QStringLiteral(" ORDER BY ID DESC LIMIT 1");
    const QVariant id = db.scalar(sql, params);
    if (id.isNull()) return 0;
    db.exec(QStringLiteral("UPDATE Request_Affirm SET ReturnValue = ?, ReturnTime = GETDATE() WHERE ID = ?"),
            {cardId, id});
    return id.toLongLong();
}

} // namespace cardreader
