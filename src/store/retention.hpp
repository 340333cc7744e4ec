// Which earlier versions of a note are kept: every version of the last day,
// then one a day for a month, then one a week, all within a size budget.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace db {

/// Bytes of history kept per note unless told otherwise.
inline constexpr std::int64_t kHistoryBudgetBytes = 20 * 1024 * 1024;

/// What retention needs to know of one version.
struct VersionStamp {
    std::int64_t version = 0;
    std::chrono::system_clock::time_point saved_at;
    std::int64_t size = 0;
};

/// The versions to drop from one note's history, given newest first.
///  - Saved less than 24 hours before `now` (or after it): kept.
///  - Less than 30 days old: the newest of each UTC day is kept.
///  - Older: the newest of each week (weeks start on Monday, UTC) is kept.
/// Then, newest first, versions are counted against `budget` bytes; the first
/// one that would go over it and every older one are dropped. The newest
/// version always stays, however large: it is the last text a save replaced.
std::vector<std::int64_t> versions_to_drop(std::span<const VersionStamp> newest_first,
                                           std::chrono::system_clock::time_point now,
                                           std::int64_t budget = kHistoryBudgetBytes);

}  // namespace db
