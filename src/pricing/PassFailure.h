#pragma once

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
        return e.reason();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace pricing
