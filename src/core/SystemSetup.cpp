#include "core/SystemSetup.h"

#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

QString WorkDayStart;
QString WorkDayEnd;
QString TickSeleMode;

namespace {
const QString kSelect = QStringLiteral(
    "SELECT Item_Value FROM System_Setup WHERE Main_Item = ? AND Sub_Item = ? LIMIT 1");

// A value as text: an empty one is stored empty, never as Null (a Null value
// would make the next reader's default count instead).
QVariant valueText(const QString& value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}
}

QString GetSystemSetup(const QString& mainItem, const QString& subItem, const QString& defaultValue,
                       const QString& remark)
{
    return GetSystemSetup(db::AdoConn(), mainItem, subItem, defaultValue, remark);
}

void SaveSystemSetup(const QString& mainItem, const QString& subItem, const QString& value)
{
    SaveSystemSetup(db::AdoConn(), mainItem, subItem, value);
}

QString GetSystemSetup(db::Database& conn, const QString& mainItem, const QString& subItem,
                       const QString& defaultValue, const QString& remark)
{
    db::RecordSet rs = conn.query(kSelect, {mainItem, subItem});
    if (rs.isEmpty()) {
        const QString insert = conn.dialect().insertOrIgnoreSql(
            QStringLiteral("System_Setup"),
            {QStringLiteral("Main_Item"), QStringLiteral("Sub_Item"), QStringLiteral("Item_Value"), QStringLiteral("Item_Remark")});
        if (conn.exec(insert, {mainItem, subItem, valueText(defaultValue), remark.isEmpty() ? QVariant() : QVariant(remark)}) > 0)
            return defaultValue;
        // Another workstation created the setting a moment ago: its row counts.
        rs = conn.query(kSelect, {mainItem, subItem});
        if (rs.isEmpty()) return defaultValue;
    }
    const QVariant v = rs.first().value(0);
    return v.isNull() ? defaultValue : v.toString();
}

void SaveSystemSetup(db::Database& conn, const QString& mainItem, const QString& subItem, const QString& value)
{
    const QString update = QStringLiteral("UPDATE System_Setup SET Item_Value = ? WHERE Main_Item = ? AND Sub_Item = ?");
    const QVariantList params{valueText(value), mainItem, subItem};
    if (conn.exec(update, params) > 0) return;
    // A new setting. When another workstation creates it at the same moment,
    // the key keeps one row (this insert then does nothing) and the value
    // goes into that row.
    const QString insert = conn.dialect().insertOrIgnoreSql(
        QStringLiteral("System_Setup"), {QStringLiteral("Main_Item"), QStringLiteral("Sub_Item"), QStringLiteral("Item_Value")});
    if (conn.exec(insert, {mainItem, subItem, valueText(value)}) == 0) conn.exec(update, params);
}

void LoadSystemSet()
{
    WorkDayStart = GetSystemSetup(QStringLiteral("WorkTime"), QStringLiteral("WorkStart"), QStringLiteral("08:00:00"));
    WorkDayEnd = GetSystemSetup(QStringLiteral("WorkTime"), QStringLiteral("WorkEnd"), QStringLiteral("07:59:59"));
    TickSeleMode = GetSystemSetup(QStringLiteral("Ticket"), QStringLiteral("TickSele"), QStringLiteral("0"));
    GetSystemSetup(QStringLiteral("cz"), QStringLiteral("cz1"), QStringLiteral("0"));
    GetSystemSetup(QStringLiteral("cz"), QStringLiteral("czOrder"), QStringLiteral("0"));
}
