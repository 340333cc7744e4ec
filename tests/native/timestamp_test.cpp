/*
 * Checks that format_timestamp writes UTC with a "+00:00" offset and zero-padded date and time
 * fields. The fraction of a second is left out when it is zero, and otherwise written with three,
 * six or nine digits.
 */
#include "store/timestamp.hpp"

#include <gtest/gtest.h>

namespace db {
namespace {

using namespace std::chrono;

TEST(Timestamp, FractionHasNoneOrThreeSixOrNineDigits) {
    // A whole-second base means each case's offset alone decides the fraction. For example,
    // 100000us is exactly 100 milliseconds, so it prints as ".100" with three digits rather than
    // six.
    const auto base = sys_days{2025y / 1 / 2} + 3h + 4min + 5s;
    struct Case {
        nanoseconds offset;
        const char* expected;
    } cases[] = {
        {0ns, "2025-01-02T03:04:05+00:00"},
        {678ms, "2025-01-02T03:04:05.678+00:00"},
        {1ms, "2025-01-02T03:04:05.001+00:00"},
        {678901us, "2025-01-02T03:04:05.678901+00:00"},
        {1us, "2025-01-02T03:04:05.000001+00:00"},
        {100000us, "2025-01-02T03:04:05.100+00:00"},
        {678901234ns, "2025-01-02T03:04:05.678901234+00:00"},
        {1ns, "2025-01-02T03:04:05.000000001+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_timestamp(time_point_cast<system_clock::duration>(base + c.offset)),
                  c.expected);
    }
}

TEST(Timestamp, DatesArePaddedAndUtc) {
    EXPECT_EQ(format_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(format_timestamp(sys_days{2024y / 12 / 31} + 23h + 59min + 59s),
              "2024-12-31T23:59:59+00:00");
    // Before the epoch the fraction still counts forward from the printed second: 500ms after
    // 23:59:59 on the last day of 1969.
    EXPECT_EQ(format_timestamp(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms),
              "1969-12-31T23:59:59.500+00:00");
}

}  // namespace
}  // namespace db
