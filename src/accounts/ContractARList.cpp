#include "accounts/ContractARList.h"

#include "accounts/ContractLike.h"
#include "platform/db/Database.h"

namespace accounts {

ContractARList QueryContractARList(db::Database& db, const QString& companyText)
{
    QString sql = QStringLiteral(
        "SELECT Contracts.ContractName, Contract_ARList.* FROM Contracts INNER JOIN Contract_ARList "
        "ON Contracts.ID = Contract_ARList.ContractID WHERE Contract_ARList.RecvTime IS NULL");
    QVariantList params;
    const QString company = companyText.trimmed();
    if (!company.isEmpty()) {
        sql += QStringLiteral(" AND ") + ContractContains(QStringLiteral("Contracts.ContractName"));
        params << ContractContainsPattern(company);
    }
    sql += QStringLiteral(" ORDER BY Contracts.ID, Contract_ARList.ID");

    ContractARList list;
    list.rows = db.query(sql, params);
    // Summed from the rows read rather than by a second statement, so the
    // total is that of the rows shown even while another workstation writes.
    for (const db::Row& r : list.rows) list.total += r.money(QStringLiteral("ARMoney"));
    return list;
}

} // namespace accounts
