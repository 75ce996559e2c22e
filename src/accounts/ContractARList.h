#pragma once

// The open receivables of the contract companies, without their window.
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

namespace accounts {

struct ContractARList {
    // The company's name (ContractName) and every column of Contract_ARList,
    // by company ID, then in the order the receivables were written.
    db::RecordSet rows;
    // The sum of ARMoney over exactly those rows (a Null amount counts 0).
    Money total;
};

// The receivables not collected yet (RecvTime Null). A company text, trimmed
// of blanks at both ends, keeps those of the companies whose name contains
// it (blanks inside stay; Latin letters in either case); an empty text keeps
// all. The text is bound and taken literally: a quote, % or _ is searched
// for like any other character. A database error reaches the caller.
//
// Its cost follows the open receivables, not the collected history, given
// the partial index on Contract_ARList (ContractID) of the open rows.
ContractARList QueryContractARList(db::Database& db, const QString& companyText);

} // namespace accounts
