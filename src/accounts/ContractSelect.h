#pragma once

// The contract company search of the picker, without its window: the
// refusal of a typed quote, the companies matching the two boxes and the
// order they are shown in.
#include "platform/db/RecordSet.h"

#include <QString>

namespace db { class Database; }

namespace accounts {

// The two boxes as typed: blanks are part of the search.
struct ContractFilter {
    QString number; // 合约号: found anywhere inside ContractNo
    QString name;   // 单位名称: found anywhere inside ContractName or HelpTxt
};

// The message refusing a quote, the number box first; "" when none. The
// statement binds the text, but the cashier is told that quotes are no part
// of a company's number or name.
QString ContractFilterRefusal(const ContractFilter& filter);

// Every column of the companies matching each non-empty box (both boxes
// empty: every company, expired and future contracts too), in the order of
// their IDs. The boxes' texts are bound and taken literally (% and _ match
// only themselves); Latin letters match in either case on both engines. A
// database error reaches the caller.
db::RecordSet FindContracts(db::Database& db, const ContractFilter& filter);

// The order the rows are shown in: by company name while a name is typed,
// otherwise by contract number ("ContractName Asc" / "ContractNo Asc").
QString ContractSortOrder(const ContractFilter& filter);

} // namespace accounts
