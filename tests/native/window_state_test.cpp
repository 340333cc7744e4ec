/*
 * Checks write_window_state's exact text and read_window_state's acceptance rules. Writing gives a
 * two-space-indented object with keys in x, y, width, height, maximized order, shortest round-trip
 * numbers and no trailing newline. Reading accepts that object in any key order, or a five-element
 * array. It refuses wrong types, missing or repeated keys, numbers beyond double range, and
 * anything besides white space around the single value.
 */
#include "desktop/window_state.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::desktop {
namespace {

TEST(WindowStateWrite, WritesPrettyObjectInFieldOrderWithoutTrailingNewline) {
    const SavedWindowState state{
        .x = 378, .y = -12.5, .width = 540, .height = 775.25, .maximized = true};
    EXPECT_EQ(write_window_state(state),
              "{\n"
              "  \"x\": 378.0,\n"
              "  \"y\": -12.5,\n"
              "  \"width\": 540.0,\n"
              "  \"height\": 775.25,\n"
              "  \"maximized\": true\n"
              "}");
}

TEST(WindowStateWrite, NumbersAreShortestRoundTrip) {
    // Physical pixels divided by an odd scale factor give long fractions.
    const SavedWindowState state{
        .x = 0.1 + 0.2, .y = 1001.0 / 3, .width = 0, .height = 1e-7, .maximized = false};
    const std::string text = write_window_state(state);
    EXPECT_NE(text.find("\"x\": 0.30000000000000004,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"y\": 333.6666666666667,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"width\": 0.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"maximized\": false\n}"), std::string::npos) << text;
    // The written text reads back to equal values, which is the point of shortest round-trip
    // printing.
    EXPECT_EQ(read_window_state(text), state);
}

struct ReadCase {
    const char* name;
    const char* text;
    bool readable;
    // expected stays zeroed for refused cases, where it is never compared.
    SavedWindowState expected{};
};

class WindowStateRead : public testing::TestWithParam<ReadCase> {};

TEST_P(WindowStateRead, ReadsOrRefuses) {
    const ReadCase& c = GetParam();
    auto state = read_window_state(c.text);
    // On failure the read's error text is printed, so a case that is refused unexpectedly shows
    // why.
    ASSERT_EQ(state.has_value(), c.readable) << (state ? "read" : state.error());
    if (c.readable) {
        EXPECT_EQ(*state, c.expected);
    }
}

// Every readable form except NegativeAndHugeFinite must read as this sample.
const SavedWindowState kSample{.x = 10, .y = 20.5, .width = 600, .height = 700, .maximized = true};

// Repeated keys are refused even when the key is an otherwise ignored extra. -0.0 is expected to
// compare equal to 0. 1e400 is refused because it exceeds double range. A byte order mark or a
// trailing comment also makes the text unreadable.
INSTANTIATE_TEST_SUITE_P(
    Forms, WindowStateRead,
    testing::Values(
        ReadCase{"WrittenForm",
                 "{\n  \"x\": 10.0,\n  \"y\": 20.5,\n  \"width\": 600.0,\n  \"height\": 700.0,\n"
                 "  \"maximized\": true\n}",
                 true, kSample},
        ReadCase{"AnyOrderIntegersAndExponents",
                 R"({"maximized":true,"height":7e2,"width":600,"y":2.05E1,"x":10})", true, kSample},
        ReadCase{"ExtraKeysIgnored",
                 R"({"x":10,"y":20.5,"width":600,"height":700,"maximized":true,"z":[1,{"a":1}]})",
                 true, kSample},
        ReadCase{"ArrayForm", "[10, 20.5, 600, 700, true]", true, kSample},
        ReadCase{"WhiteSpaceAround", " \r\n\t[10, 20.5, 600, 700, true]\n\n", true, kSample},
        ReadCase{
            "NegativeAndHugeFinite",
            R"({"x":-1e308,"y":-0.0,"width":1.7976931348623157e308,"height":1,"maximized":false})",
            true,
            {-1e308, 0, std::numeric_limits<double>::max(), 1, false}},
        ReadCase{"MaximizedAsNumber", R"({"x":10,"y":20.5,"width":600,"height":700,"maximized":1})",
                 false},
        ReadCase{"MissingHeight", R"({"x":10,"y":20.5,"width":600,"maximized":true})", false},
        ReadCase{"KeyGivenTwice",
                 R"({"x":10,"x":11,"y":20.5,"width":600,"height":700,"maximized":true})", false},
        ReadCase{"ExtraKeyGivenTwice",
                 R"({"x":10,"y":20.5,"width":600,"height":700,"maximized":true,"z":1,"z":2})",
                 false},
        ReadCase{"NumberAsString",
                 R"({"x":"10","y":20.5,"width":600,"height":700,"maximized":true})", false},
        ReadCase{"NullNumber", R"({"x":null,"y":20.5,"width":600,"height":700,"maximized":true})",
                 false},
        ReadCase{"BeyondDoubleRange",
                 R"({"x":1e400,"y":20.5,"width":600,"height":700,"maximized":true})", false},
        ReadCase{"ArrayOfFour", "[10, 20.5, 600, 700]", false},
        ReadCase{"ArrayOfSix", "[10, 20.5, 600, 700, true, 1]", false},
        ReadCase{"ArrayWithNumberForBoolean", "[10, 20.5, 600, 700, 0]", false},
        ReadCase{"TrailingText", "[10, 20.5, 600, 700, true] x", false},
        ReadCase{"TwoValues", "[10, 20.5, 600, 700, true][1]", false},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[10, 20.5, 600, 700, true]", false},
        ReadCase{"Truncated", "{\"x\": 10, \"y\": 2", false}, ReadCase{"Empty", "", false},
        ReadCase{"Scalar", "42", false},
        ReadCase{"Comment", "[10, 20.5, 600, 700, true] // saved", false}),
    [](const testing::TestParamInfo<ReadCase>& case_info) {
        // The case name becomes the test name.
        return std::string(case_info.param.name);
    });

}  // namespace
}  // namespace quillmere::desktop
