#pragma once

#include "mainwin/WorkingBill.h"
#include "platform/db/RecordSet.h"

#include <optional>

namespace mainwin {

// The pending-lines grid's button "选择" on a row: what to select, or
// nullopt when the button is switched off (setting "是否允许在待选结帐单表格
// 中选择开单记录结帐" "否") or the row is empty. Mode 0 (the default) takes
// every pending line of the row's tag and follows BOSS tags; any other mode
// takes the lines of the row's batch, tag, item, technician and room only.
struct PendingChoice {
    QString handCode;
    PendingQuery query;   // empty: all pending lines of the tag
    bool followBoss = true;
};
std::optional<PendingChoice> PendingButtonChoice(const db::Row& pendingLine);

enum class CancelOutcome {
    Nothing,          // switched off, or no row
    Gone,             // the line had left the bill meanwhile
    Refused,          // "该记录不可以单独取消": other lines' free items come from it
    PackageCancelled, // a package line in the tag: all the tag's lines went
    Cancelled,        // the line (and the line it was derived from) went
};

// The working-bill grid's button "取消选择" on a row of the working bill as
// last loaded: the cancel rules (packages, free-item grants, derived lines),
// the repricing (not after cancelling the minimum-consumption line) and the
// service charge. `caption` titles the refusal. A database error reaches the
// caller.
CancelOutcome CancelWorkingLine(const db::Row& workingLine, const QString& caption);

} // namespace mainwin
