#include "desktop/preview_placement.hpp"

#include <gtest/gtest.h>

namespace quillmere::desktop {
namespace {

struct PlacementCase {
    const char* name;
    PreviewPlacementInput input;
    shell::PhysicalPosition expected;
};

class PlacePreview : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacePreview, InWholePhysicalPixels) {
    EXPECT_EQ(place_preview(GetParam().input), GetParam().expected);
}

// Work area 0, 50, 3024 × 1830 at scale 2: gap g = 16, drop 136.
constexpr shell::PhysicalRect kRetina{{0, 50}, {3024, 1830}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacePreview,
    testing::Values(
        // R = 200 + 1080 + 16 = 1296 and 1296 + 712 ≤ 3024; y = 100 + 136 within 66..864.
        PlacementCase{
            "RightOfMainAtScale2", {kRetina, 2.0, {200, 100}, 1080, {712, 1000}}, {1296, 236}},
        // Exactly touching the right edge still fits on the right.
        PlacementCase{
            "RightPlaceTouchingEdge", {kRetina, 2.0, {1216, 100}, 1080, {712, 1000}}, {2312, 236}},
        // One pixel more and it goes left, g from the main window: 2000 − (16 + 712).
        PlacementCase{
            "LeftWhenRightDoesNotFit", {kRetina, 2.0, {2000, 100}, 1000, {712, 1000}}, {1272, 236}},
        // The left place must keep the margin: 744 − 728 = 16 = L + g is allowed ...
        PlacementCase{
            "LeftPlaceOnTheMargin", {kRetina, 2.0, {744, 100}, 2000, {712, 1000}}, {16, 236}},
        // ... 743 − 728 = 15 is not: held between 16 and 3024 − 16 − 712 = 2296.
        PlacementCase{"NoRoomEitherSideHeldAtRight",
                      {kRetina, 2.0, {743, 100}, 2000, {712, 1000}},
                      {2296, 236}},
        // Near the bottom: the preview's bottom stays g above the work area's bottom.
        PlacementCase{
            "NearBottomHeldUp", {kRetina, 2.0, {200, 1500}, 1080, {712, 1000}}, {1296, 864}},
        // Above the work area's top: held down to T + g.
        PlacementCase{
            "AboveTopHeldDown", {kRetina, 2.0, {200, -300}, 1080, {712, 1000}}, {1296, 66}},
        // Work area narrower than the preview with margins: the upper bound wins, so the
        // right edge stands g inside the right edge and the left edge is past the left.
        PlacementCase{"WorkAreaTooNarrow",
                      {{{100, 0}, {400, 2000}}, 1.0, {120, 0}, 300, {400, 600}},
                      {92, 68}},
        PlacementCase{
            "WorkAreaTooLow", {{{0, 0}, {3000, 500}}, 1.0, {0, 0}, 500, {356, 600}}, {508, -108}},
        // Scale 1.25: g = round(10) = 10, drop = round(85) = 85.
        PlacementCase{"FractionalScale",
                      {{{0, 0}, {2400, 1500}}, 1.25, {100, 100}, 675, {445, 700}},
                      {785, 185}},
        // Scale 1.5625: 8 × s = 12.5 and 68 × s = 106.25 round to 13 and 106.
        PlacementCase{"HalfPixelGapRoundsAway",
                      {{{0, 0}, {3000, 2000}}, 1.5625, {0, 0}, 1000, {556, 800}},
                      {1013, 106}},
        // A second monitor left of the primary one, with negative coordinates.
        PlacementCase{"NegativeMonitor",
                      {{{-1920, 0}, {1920, 1080}}, 1.0, {-1500, 50}, 540, {356, 600}},
                      {-952, 118}}),
    [](const testing::TestParamInfo<PlacementCase>& case_info) {
        return std::string(case_info.param.name);
    });

}  // namespace
}  // namespace quillmere::desktop
