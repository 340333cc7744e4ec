#include "store/timestamp.hpp"

#include <cstdio>

namespace db {

std::string format_timestamp(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ns_total = time_point_cast<nanoseconds>(instant);
    const auto day = floor<days>(ns_total);
    const year_month_day date{day};
    const hh_mm_ss<nanoseconds> time{ns_total - day};
    const long long nanos = time.subseconds().count();

    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d",
                          static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                          static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                          static_cast<int>(time.minutes().count()),
                          static_cast<int>(time.seconds().count()));
    std::string text(buffer, static_cast<std::size_t>(n));
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            n = std::snprintf(buffer, sizeof buffer, ".%03lld", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            n = std::snprintf(buffer, sizeof buffer, ".%06lld", nanos / 1'000);
        } else {
            n = std::snprintf(buffer, sizeof buffer, ".%09lld", nanos);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    text += "+00:00";
    return text;
}

}  // namespace db
