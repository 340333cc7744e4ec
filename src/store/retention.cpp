#include "store/retention.hpp"

#include <set>

namespace db {

std::vector<std::int64_t> versions_to_drop(std::span<const VersionStamp> newest_first,
                                           std::chrono::system_clock::time_point now,
                                           std::int64_t budget) {
    using namespace std::chrono;
    std::vector<std::int64_t> dropped;
    std::set<std::int64_t> days_kept;
    std::set<std::int64_t> weeks_kept;
    std::int64_t total = 0;
    bool over_budget = false;
    bool first = true;
    for (const VersionStamp& version : newest_first) {
        const auto age = now - version.saved_at;
        // Calendar days and weeks, not spans counted back from now: a version
        // that stands for its day keeps doing so as time goes on.
        const std::int64_t day_number = floor<days>(version.saved_at).time_since_epoch().count();
        // 1970-01-01 was a Thursday; three days on, weeks turn on Mondays.
        const std::int64_t from_monday = day_number + 3;
        const std::int64_t week_number =
            from_monday >= 0 ? from_monday / 7 : -((-from_monday + 6) / 7);
        bool keep = true;
        if (age >= days{30}) {
            keep = weeks_kept.insert(week_number).second;
        } else if (age >= hours{24}) {
            keep = days_kept.insert(day_number).second;
        }
        if (keep && !first) {
            over_budget = over_budget || total + version.size > budget;
            keep = !over_budget;
        }
        if (keep) {
            total += version.size;
            first = false;
        } else {
            dropped.push_back(version.version);
        }
    }
    return dropped;
}

}  // namespace db
