/*
 * Checks the pure geometry helpers: half-away rounding, and converting a monitor's work area to
 * logical units by its own scale. It also checks the default window geometry centred in a work
 * area, holding a saved window inside a work area, and finding the monitor whose logical work area
 * holds a point. The default and hold cases share the size limits their numbers show: width at
 * least 420, and height raised to 680 or lowered to 1200.
 */
#include "desktop/window_geometry.hpp"

#include <gtest/gtest.h>

namespace quillmere::desktop {
namespace {

// Builds a monitor in physical pixels whose frame equals its work area.
shell::Monitor monitor(std::int64_t x, std::int64_t y, std::uint32_t w, std::uint32_t h,
                       double scale = 1.0) {
    shell::Monitor m;
    m.work_area = {{x, y}, {w, h}};
    m.frame = m.work_area;
    m.scale_factor = scale;
    return m;
}

TEST(RoundHalfAway, HalvesGoAwayFromZero) {
    EXPECT_EQ(round_half_away(2.5), 3);
    EXPECT_EQ(round_half_away(-2.5), -3);
    EXPECT_EQ(round_half_away(774.9), 775);
    // -0.4 rounds to 0, and 774.9 rounds up to the 775 that the default height uses.
    EXPECT_EQ(round_half_away(-0.4), 0);
}

TEST(LogicalWorkArea, DividesByTheMonitorsOwnScale) {
    // At scale 2, every field of 3024, 50, 3024 × 1830 is halved.
    EXPECT_EQ(logical_work_area(monitor(3024, 50, 3024, 1830, 2.0)),
              (LogicalRect{1512, 25, 1512, 915}));
    // 300 / 1.5 = 200 and 150 / 1.5 = 100.
    EXPECT_EQ(logical_work_area(monitor(0, 0, 300, 150, 1.5)), (LogicalRect{0, 0, 200, 100}));
    // A scale the shell cannot have meant is read as 1, not as a division by zero.
    EXPECT_EQ(logical_work_area(monitor(10, 20, 30, 40, 0.0)), (LogicalRect{10, 20, 30, 40}));
}

struct DefaultCase {
    const char* name;
    std::optional<LogicalRect> area;
    WindowGeometry expected;
};

class DefaultGeometry : public testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultGeometry, IsCentredInTheWorkArea) {
    EXPECT_EQ(default_window_geometry(GetParam().area), GetParam().expected);
}

// Without a work area the default is a fixed 420 × 720 at 120, 120. Otherwise the size is half the
// width (at least 420) by 0.82 of the height, kept between 680 and 1200, then centred. For
// TallScreen: (2560 − 1280) / 2 = 640 and (1600 − 1200) / 2 = 200. For NarrowScreen: (900 − 738) /
// 2 = 81.
INSTANTIATE_TEST_SUITE_P(
    WorkAreas, DefaultGeometry,
    testing::Values(
        // 0.82 × 945 = 774.9 → 775; 0.5 × 1512 = 756; (1512 − 756) / 2 = 378; 25 + 85 = 110.
        DefaultCase{"LaptopScreen", LogicalRect{0, 25, 1512, 945}, {378, 110, 756, 775}},
        DefaultCase{"NoMonitor", std::nullopt, {120, 120, 420, 720}},
        // 0.82 × 1600 = 1312 is lowered to 1200.
        DefaultCase{"TallScreen", LogicalRect{0, 0, 2560, 1600}, {640, 200, 1280, 1200}},
        // Narrow: half of 600 is raised to 420; the centre offset 90 stays whole.
        DefaultCase{"NarrowScreen", LogicalRect{0, 0, 600, 900}, {90, 81, 420, 738}},
        // Lower than 680: the window is centred and its top lies above the work area.
        DefaultCase{"LowScreen", LogicalRect{0, 30, 1000, 600}, {250, -10, 500, 680}},
        // (W − width) / 2 = −2.5 rounds away from zero to −3.
        DefaultCase{"OddOverhang", LogicalRect{100, 0, 415, 1000}, {97, 90, 420, 820}},
        // Half of 1001 is 500.5 → 501; (1001 − 501) / 2 = 250.
        DefaultCase{
            "SecondMonitorLeftOfPrimary", LogicalRect{-1001, 0, 1001, 1000}, {-751, 90, 501, 820}}),
    [](const testing::TestParamInfo<DefaultCase>& case_info) {
        // The case name becomes the test name, so each work area reports by name.
        return std::string(case_info.param.name);
    });

struct HoldCase {
    const char* name;
    SavedWindowState saved;
    LogicalRect area;
    SavedWindowState expected;
};

class HoldInsideWorkArea : public testing::TestWithParam<HoldCase> {};

TEST_P(HoldInsideWorkArea, ClampsSizeThenPosition) {
    EXPECT_EQ(hold_inside_work_area(GetParam().saved, GetParam().area), GetParam().expected);
}

// The size is clamped first and the position second. In PastRightAndBottomPulledBack, x becomes
// 1512 − 600 = 912 and y becomes 25 + 945 − 700 = 270. In WiderThanArea, the width is capped at
// the area's 1000 and x is pinned to its left edge of 10. Fractional coordinates and the maximised
// flag pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Saved, HoldInsideWorkArea,
    testing::Values(HoldCase{"InsideUnchanged",
                             {100.5, 200.25, 600, 700, true},
                             {0, 25, 1512, 945},
                             {100.5, 200.25, 600, 700, true}},
                    HoldCase{"NarrowWidthRaisedTo420",
                             {100, 100, 300, 700, false},
                             {0, 0, 1512, 945},
                             {100, 100, 420, 700, false}},
                    HoldCase{"TallHeightLoweredTo1200",
                             {0, 0, 600, 2000, false},
                             {0, 0, 2560, 1415},
                             {0, 0, 600, 1200, false}},
                    HoldCase{"LowAreaRaises500To680",
                             {0, 0, 600, 500, false},
                             {0, 0, 1200, 700},
                             {0, 0, 600, 680, false}},
                    HoldCase{"LowAreaLowers900To700",
                             {0, 0, 600, 900, false},
                             {0, 0, 1200, 700},
                             {0, 0, 600, 700, false}},
                    // Lower than 680: the window is 680 high and stands at the work area's top.
                    HoldCase{"AreaBelow680StandsAtTop",
                             {50, 300, 600, 900, false},
                             {0, 40, 1200, 600},
                             {50, 40, 600, 680, false}},
                    HoldCase{"WiderThanAreaKeepsWidthAtLeft",
                             {500, 0, 3000, 700, false},
                             {10, 0, 1000, 945},
                             {10, 0, 1000, 700, false}},
                    HoldCase{"PastRightAndBottomPulledBack",
                             {1400, 900, 600, 700, false},
                             {0, 25, 1512, 945},
                             {912, 270, 600, 700, false}},
                    HoldCase{"PastLeftAndTopPushedIn",
                             {-300, -50, 600, 700, false},
                             {0, 25, 1512, 945},
                             {0, 25, 600, 700, false}},
                    HoldCase{"SecondMonitorWithNegativeOrigin",
                             {-2000, 100, 800, 800, false},
                             {-1920, 0, 1920, 1080},
                             {-1920, 100, 800, 800, false}}),
    [](const testing::TestParamInfo<HoldCase>& case_info) {
        // The case name becomes the test name.
        return std::string(case_info.param.name);
    });

// The second monitor's logical area overlaps the first from 960 to 1920, and a point there goes to
// the first one listed.
TEST(MonitorContaining, FirstMonitorWhoseLogicalWorkAreaHoldsThePointEdgesIncluded) {
    const std::vector<shell::Monitor> monitors = {
        monitor(0, 0, 1920, 1080),
        monitor(1920, 0, 3840, 2160, 2.0),  // logical 960, 0, 1920 × 1080: overlaps the first
    };
    EXPECT_EQ(monitor_containing(monitors, 100, 100), monitors[0]);
    // A point on the far corner still counts as inside, since the edges are included.
    EXPECT_EQ(monitor_containing(monitors, 1920, 1080), monitors[0]);  // corner of the first
    EXPECT_EQ(monitor_containing(monitors, 2000, 500), monitors[1]);
    EXPECT_EQ(monitor_containing(monitors, 2880, 1080), monitors[1]);
    // 2880.5 lies just past the second monitor's logical right edge, 960 + 1920 = 2880, and no
    // monitor holds it.
    EXPECT_EQ(monitor_containing(monitors, 2880.5, 500), std::nullopt);
    EXPECT_EQ(monitor_containing(monitors, -0.5, 500), std::nullopt);
    // An empty monitor list always answers nullopt.
    EXPECT_EQ(monitor_containing({}, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace quillmere::desktop
