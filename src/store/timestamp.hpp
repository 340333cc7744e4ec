// Time stamps as the note store writes them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace db {

/// The UTC instant written as RFC 3339 with the offset "+00:00", e.g.
/// "2025-01-02T03:04:05.678901+00:00". The fraction is left off when the
/// nanoseconds are 0, otherwise it has 3, 6 or 9 digits: the shortest of those
/// that loses nothing. Every stamp thus sorts as text in the order of time.
std::string format_timestamp(std::chrono::system_clock::time_point instant);

}  // namespace db

namespace db {

/// Reads a stamp of the form format_timestamp writes (any fraction, offset
/// "+00:00" or "Z") back to its instant; nullopt for any other text. The
/// fraction is kept to the nanosecond.
std::optional<std::chrono::system_clock::time_point> parse_timestamp(std::string_view stamp);

}  // namespace db
