#pragma once

// The guests on the premises: the open issues of hand tags (BackTime null),
// listed by arrival code, and the marking of a list of tags as having left
// the premises or as back. Typed values are bound, never pasted.
#include "handtags/HandTag.h"
#include "platform/db/RecordSet.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace db { class Database; }

namespace handtags {

// The state filter, by the position of its entry.
enum class PremisesState { All = 0, OnPremises = 1, Left = 2 };
inline const QStringList PremisesStateEntries{QStringLiteral("(全部)"), QStringLiteral("在场"),
                                              QStringLiteral("离场")};

struct PremisesFilter {
    PremisesState state = PremisesState::All;
    QString handCode;   // as typed, matched whole; empty: every tag
};

// The order key of an arrival code: its value when it is a whole number
// (blanks around it and a sign allowed) within 64 bits, otherwise 0, so that
// codes that are no numbers come first and numeric ones follow by value.
// Decimals and other texts the engines would call numeric count as 0.
qint64 ArriveSortCode(const QString& arriveCode);

// Every column of the matching open issues and SortCode, ordered here rather
// than by the engine so that both engines list alike: SortCode ascending,
// then ArriveCode descending, then HandCode ascending (letter case ignored,
// as the columns compare), then ID.
db::RecordSet QueryPremises(db::Database& db, const PremisesFilter& filter);

enum class MarkKind { Left, Back };

// Why a marking was refused; nothing was written.
struct MarkRefusal {
    enum Reason { NotIssued, AlreadyLeft };
    QString handCode;
    Reason reason = NotIssued;
    // The tag followed by " 并未发放，操作无效!" or " 已离场，不允许重复操作!".
    QString message() const;
};

// Marks every tag's open issues in one transaction: as left (LeaveTime the
// server's clock, LeaveUser `userCode`) or as back (both null). Every tag is
// checked in list order before the first write: one without an open issue,
// or, when marking as left, one already marked as left, refuses the whole
// list. A tag returned or marked by another workstation after the check
// refuses it too (the updates are conditional and their row counts checked),
// with the same reasons. A database error reaches the caller with nothing
// written.
std::optional<MarkRefusal> MarkTags(db::Database& db, const QStringList& handCodes, MarkKind kind,
                                    const QString& userCode);

// The index that finds the open issues without reading the returned ones.
QStringList PremisesIndexes();

} // namespace handtags
