/*
 * Converts between system_clock instants and the store's UTC text stamps. format_timestamp splits
 * the instant into a civil date and a time of day with <chrono> calendar types, and prints a
 * fraction only as long as it needs to be. parse_timestamp accepts that fixed layout, with a
 * fraction of any length and the offset "+00:00" or "Z", and rebuilds the instant from it.
 */
#include "store/timestamp.hpp"

#include <cstdio>

namespace db {

std::string format_timestamp(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ns_total = time_point_cast<nanoseconds>(instant);
    // floor, not a plain cast, rounds toward negative infinity. An instant before 1970 therefore
    // still gets its own calendar day and a time of day between 0 and 24 hours.
    const auto day = floor<days>(ns_total);
    const year_month_day date{day};
    // hh_mm_ss needs a non-negative span shorter than a day, which the subtraction above always
    // gives. It yields hours, minutes, seconds and the nanoseconds that remain.
    const hh_mm_ss<nanoseconds> time{ns_total - day};
    const long long nanos = time.subseconds().count();

    char buffer[64];
    // Example: 2025-01-02 03:04:05.678901 UTC prints "2025-01-02T03:04:05" here, leaving 678901000
    // in nanos for the fraction.
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d",
                          static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                          static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                          static_cast<int>(time.minutes().count()),
                          static_cast<int>(time.seconds().count()));
    std::string text(buffer, static_cast<std::size_t>(n));
    if (nanos != 0) {
        // Example: 678901000 is not a multiple of 1,000,000 but is a multiple of 1,000, so
        // ".678901" is appended. 500000000 gives ".500", and 1 gives ".000000001".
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

namespace db {

std::optional<std::chrono::system_clock::time_point> parse_timestamp(std::string_view stamp) {
    using namespace std::chrono;
    // YYYY-MM-DDTHH:MM:SS, then an optional fraction, then the offset.
    const auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        // The length is checked before any character is read, so a short stamp yields nullopt
        // instead of reading past its end.
        if (at + count > stamp.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
            value = value * 10 + (stamp[i] - '0');
        }
        return value;
    };
    // 20 characters is the 19 of the date and time plus at least the one of "Z". The separators
    // are checked before any digit field is read.
    if (stamp.size() < 20 || stamp[4] != '-' || stamp[7] != '-' || stamp[10] != 'T' ||
        stamp[13] != ':' || stamp[16] != ':') {
        return std::nullopt;
    }
    const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2),
               mi = digits(14, 2), s = digits(17, 2);
    // A seconds value of 60 passes and is simply added on. For example, 23:59:60 becomes 00:00:00
    // of the next day.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    // The digit checks alone would let through dates such as February 30 or month 13;
    // year_month_day::ok rejects them.
    if (!date.ok()) return std::nullopt;
    std::size_t at = 19;
    long long nanos = 0;
    if (at < stamp.size() && stamp[at] == '.') {
        ++at;
        // Digits after the ninth are read past but not kept or rounded. A shorter fraction is
        // scaled up: ".5" becomes 500000000 ns and ".1234567891" becomes 123456789 ns.
        int count = 0;
        while (at < stamp.size() && stamp[at] >= '0' && stamp[at] <= '9') {
            if (count < 9) nanos = nanos * 10 + (stamp[at] - '0');
            ++count;
            ++at;
        }
        // A dot with no digits after it is rejected.
        if (count == 0) return std::nullopt;
        for (int i = count; i < 9; ++i) nanos *= 10;
    }
    const std::string_view offset = stamp.substr(at);
    // Everything left after the time must be exactly one of the two offsets, so any other zone or
    // trailing text gives nullopt.
    if (offset != "+00:00" && offset != "Z") return std::nullopt;
    // The sum is nanosecond-exact. time_point_cast then converts it to system_clock's own tick and
    // truncates wherever that tick is coarser.
    return time_point_cast<system_clock::duration>(sys_days{date} + hours{*h} + minutes{*mi} +
                                                   seconds{*s} + nanoseconds{nanos});
}

}  // namespace db
