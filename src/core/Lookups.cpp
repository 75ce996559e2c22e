#include "core/Lookups.h"

#include "core/ErrorLog.h"
#include "platform/db/Database.h"

namespace {

// First column of the first row: null when there is no row or the value is null.
QVariant firstValue(const QString& sql, const QVariantList& params)
{
    return db::AdoConn().scalar(sql, params);
}

QString textOrEmpty(const QString& sql, const QVariantList& params)
{
    const QVariant v = firstValue(sql, params);
    return v.isNull() ? QString() : v.toString();
}

} // namespace

QString GetChineseName(const QString& userCode)
{
    return textOrEmpty(QStringLiteral("SELECT ChineseName FROM Users WHERE UserCode = ? AND COALESCE(ChineseName, '') <> ''"),
                       {userCode});
}

QString GetPriceName(const QString& priceId)
{
    return textOrEmpty(QStringLiteral("SELECT PriceName FROM Prices WHERE PriceID = ?"), {priceId});
}

QString GetPayMentName(const QString& payMentCode)
{
    const db::RecordSet rs =
        db::AdoConn().query(QStringLiteral("SELECT PayMentName FROM PayMents WHERE PayMentCode = ?"), {payMentCode});
    if (rs.isEmpty()) return payMentCode;
    const QVariant name = rs.first().value(0);
    // A method whose name was never filled in shows its code; an empty name is its name.
    return name.isNull() ? payMentCode : name.toString();
}

QString GetDepartName(const QString& priceId)
{
    return textOrEmpty(QStringLiteral("SELECT Depart_Name FROM Prices WHERE PriceID = ?"), {priceId});
}

QString GetContractName(int contractId)
{
    return textOrEmpty(QStringLiteral("SELECT ContractName FROM Contracts WHERE ID = ?"), {contractId});
}

int GetOwnWorkStationID()
{
    try {
        db::Database& conn = db::AdoConn();
        // Ask the catalogue first: a failing statement would spoil a
        // transaction the caller has open.
        if (!conn.tableExists(QStringLiteral("CardShare_Client_Workstation_OwnSet"))) return 0;
        const QVariant v = conn.scalar(QStringLiteral("SELECT WorkStationID FROM CardShare_Client_Workstation_OwnSet"));
        bool ok = false;
        const int id = v.toString().trimmed().toInt(&ok);
        return ok ? id : 0;
    } catch (const std::exception& e) {
        // Read as no workstation of the shared-card service.
        WriteErrorLog(QStringLiteral("读取本工作站的共享卡工作站编号时出错：") + QString::fromUtf8(e.what()));
        return 0;
    }
}

QString GetWorkStationName(int workStationId)
{
    const QString name = textOrEmpty(
        QStringLiteral("SELECT WorkStationName FROM CardShare_Client_WorkstationList WHERE WorkStationID = ?"), {workStationId});
    return name.isEmpty() ? QString::number(workStationId) : name;
}

QString GetHandType(const QString& handCode)
{
    return textOrEmpty(QStringLiteral("SELECT HandType FROM HandKeys WHERE HandCode = ?"), {handCode});
}

QString GetHandTypeName(const QString& handCode)
{
    return textOrEmpty(QStringLiteral("SELECT HandTypes.TypeName FROM HandKeys INNER JOIN HandTypes "
                                      "ON HandKeys.HandType = HandTypes.HandType WHERE HandKeys.HandCode = ?"),
                       {handCode});
}
