#include "core/SystemSetup.h"

#include "platform/db/Database.h"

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
    const db::RecordSet rs = conn.query(kSelect, {mainItem, subItem});
    if (rs.isEmpty()) {
        conn.exec(QStringLiteral("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value, Item_Remark) VALUES (?, ?, ?, ?)"),
                  {mainItem, subItem, valueText(defaultValue), remark.isEmpty() ? QVariant() : QVariant(remark)});
        return defaultValue;
    }
    const QVariant v = rs.first().value(0);
    return v.isNull() ? defaultValue : v.toString();
}

void SaveSystemSetup(db::Database& conn, const QString& mainItem, const QString& subItem, const QString& value)
{
    const int changed = conn.exec(
        QStringLiteral("UPDATE System_Setup SET Item_Value = ? WHERE Main_Item = ? AND Sub_Item = ?"),
        {valueText(value), mainItem, subItem});
    if (changed == 0)
        conn.exec(QStringLiteral("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value) VALUES (?, ?, ?)"),
                  {mainItem, subItem, valueText(value)});
}

void LoadSystemSet()
{
    WorkDayStart = GetSystemSetup(QStringLiteral("WorkTime"), QStringLiteral("WorkStart"), QStringLiteral("08:00:00"));
    WorkDayEnd = GetSystemSetup(QStringLiteral("WorkTime"), QStringLiteral("WorkEnd"), QStringLiteral("07:59:59"));
    TickSeleMode = GetSystemSetup(QStringLiteral("Ticket"), QStringLiteral("TickSele"), QStringLiteral("0"));
    GetSystemSetup(QStringLiteral("cz"), QStringLiteral("cz1"), QStringLiteral("0"));
    GetSystemSetup(QStringLiteral("cz"), QStringLiteral("czOrder"), QStringLiteral("0"));
}
