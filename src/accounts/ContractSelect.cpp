/*
 * Builds one SELECT over Contracts whose WHERE clause grows with the boxes filled in, each
 * condition adding its placeholders and bound values in the same step. The query neither runs the
 * quote check nor applies the display order: both are separate calls for the caller, and the
 * statement itself sorts by ID.
 */
#include "accounts/ContractSelect.h"

#include "accounts/ContractLike.h"
#include "platform/db/Database.h"

#include <QStringList>

namespace accounts {

namespace {

bool hasQuote(const QString& text)
{
    return text.contains(u'\'') || text.contains(u'"');
}

} // namespace

QString ContractFilterRefusal(const ContractFilter& filter)
{
    if (hasQuote(filter.number)) return QStringLiteral("合约号不能包括有引号");
    if (hasQuote(filter.name)) return QStringLiteral("单位名称不能包括有引号");
    return {};
}

db::RecordSet FindContracts(db::Database& db, const ContractFilter& filter)
{
    QStringList where;
    QVariantList params;
    if (!filter.number.isEmpty()) {
        where << ContractContains(QStringLiteral("ContractNo"));
        params << ContractContainsPattern(filter.number);
    }
    // The name is bound twice, once per placeholder. The parentheses keep the OR together when a
    // number condition is joined in front with AND.
    if (!filter.name.isEmpty()) {
        where << QStringLiteral("(%1 OR %2)").arg(ContractContains(QStringLiteral("ContractName")),
                                                  ContractContains(QStringLiteral("HelpTxt")));
        params << ContractContainsPattern(filter.name) << ContractContainsPattern(filter.name);
    }
    return db.query(QStringLiteral("SELECT * FROM Contracts")
                        + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")))
                        + QStringLiteral(" ORDER BY ID"),
                    params);
}

QString ContractSortOrder(const ContractFilter& filter)
{
    return filter.name.isEmpty() ? QStringLiteral("ContractNo Asc") : QStringLiteral("ContractName Asc");
}

} // namespace accounts
