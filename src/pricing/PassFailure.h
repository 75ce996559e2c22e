#pragma once

#include "core/Failures.h"
#include "platform/db/DbError.h"

#include <QString>
#include <exception>
#include <optional>

namespace pricing {

// Runs a pass's work (which opens its own transaction, so a failure has
// undone it); the reason it failed, the database's or the run time's, or
// nothing when it went through.
template <typename Work>
std::optional<QString> FailureOf(Work&& work)
{
    try {
        work();
        return std::nullopt;
    } catch (const db::DbError& e) {
        return CashierReason(e);
    } catch (const std::exception& e) {
        return CashierReason(e);
    }
}

} // namespace pricing
