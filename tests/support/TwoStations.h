#pragma once

// Two workstations acting at the same moment: each opens a connection of its
// own to the database `info` names, waits until the other has one too, then
// runs its work. The outcome of each is the value its work returned, or the
// text of what it threw (a station that cannot connect lets the other go on).
#include "platform/db/ConnectionInfo.h"
#include "platform/db/Database.h"

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

template <typename T>
struct StationOutcome {
    std::optional<T> value;   // empty when the work threw
    QString error;            // what it threw
};

template <typename T>
std::array<StationOutcome<T>, 2> RunTwoStations(const db::ConnectionInfo& info,
                                                const std::array<std::function<T(db::Database&)>, 2>& work)
{
    std::array<StationOutcome<T>, 2> out;
    std::atomic<int> ready{0};
    auto station = [&](int n) {
        try {
            auto conn = db::Database::open(info);
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            out[n].value = work[n](*conn);
        } catch (const std::exception& e) {
            if (ready.load() < 2) ++ready;
            out[n].error = QString::fromUtf8(e.what());
        }
    };
    std::thread a(station, 0);
    std::thread b(station, 1);
    a.join();
    b.join();
    return out;
}
