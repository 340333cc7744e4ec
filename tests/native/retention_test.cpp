// Which versions of a note's history are dropped, by age and by size.
#include "store/retention.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace db {
namespace {

using namespace std::chrono;

// A Wednesday noon; 2025-03-10 was the Monday of its week.
const system_clock::time_point kNow = sys_days{2025y / 3 / 12} + 12h;

// One scenario: versions listed newest first, a byte budget, and the version numbers expected back
// from versions_to_drop, in the order it returns them.
struct Case {
    const char* name;
    std::vector<VersionStamp> newest_first;
    std::int64_t budget;
    std::vector<std::int64_t> dropped;
};

// Versions built here weigh 10 bytes unless a size is given.
VersionStamp at(std::int64_t version, system_clock::time_point saved_at, std::int64_t size = 10) {
    return {version, saved_at, size};
}

TEST(Retention, DropsByAgeThenBySize) {
    // Builds a time point at a given hour of a calendar date, for versions older than the last
    // day.
    const auto day = [](int y, unsigned m, unsigned d, int hour) {
        return sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}} +
               hours{hour};
    };
    // Worked budgets: four versions of 8 bytes make 32 bytes against a budget of 20. Keeping 4 and
    // 3 uses 16 bytes, and adding 2 would make 24, so 2 and 1 go. In the thinned case, version 2
    // is dropped as the older save of 1 March. The kept versions 4, 3 and 1 then total exactly 30,
    // so its 100 bytes never count.
    const Case cases[] = {
        {"every version of the last 24 hours stays",
         {at(4, kNow - 1min), at(3, kNow - 2h), at(2, kNow - 23h), at(1, kNow - 23h - 59min)},
         kHistoryBudgetBytes,
         {}},
        {"a version saved after now (a clock set back) stays",
         {at(2, kNow + 1h), at(1, kNow + 30min)},
         kHistoryBudgetBytes,
         {}},
        {"older than a day: the newest of each calendar day stays",
         {at(5, kNow - 2h), at(4, day(2025, 3, 9, 20)), at(3, day(2025, 3, 9, 8)),
          at(2, day(2025, 3, 8, 23)), at(1, day(2025, 3, 8, 1))},
         kHistoryBudgetBytes,
         {3, 1}},
        {"older than 30 days: the newest of each Monday-to-Sunday week stays",
         {at(6, day(2025, 1, 26, 9)), at(5, day(2025, 1, 20, 9)), at(4, day(2025, 1, 19, 22)),
          at(3, day(2025, 1, 13, 0)), at(2, day(2024, 12, 31, 10)), at(1, day(2024, 12, 30, 10))},
         kHistoryBudgetBytes,
         // 26 Jan (Sun) and 20 Jan (Mon) share a week; 19 and 13 Jan share one;
         // 31 and 30 Dec share one.
         {5, 3, 1}},
        {"over the budget the oldest go first",
         {at(4, kNow - 1h, 8), at(3, kNow - 2h, 8), at(2, kNow - 3h, 8), at(1, kNow - 4h, 8)},
         20,
         {2, 1}},
        {"exactly the budget is within it", {at(2, kNow - 1h, 10), at(1, kNow - 2h, 10)}, 20, {}},
        {"the newest stays even when it alone is over the budget",
         {at(2, kNow - 1h, 30), at(1, kNow - 2h, 5)},
         20,
         {1}},
        {"thinned-out versions do not count against the budget",
         {at(4, kNow - 1h, 10), at(3, day(2025, 3, 1, 20), 10), at(2, day(2025, 3, 1, 8), 100),
          at(1, day(2025, 2, 27, 8), 10)},
         30,
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs against the same fixed kNow, so the age windows don't depend on when the
        // test runs.
        EXPECT_EQ(versions_to_drop(c.newest_first, kNow, c.budget), c.dropped);
    }
}

}  // namespace
}  // namespace db
