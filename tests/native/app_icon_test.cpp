/*
 * Checks the program's drawn icon: the cached 128-pixel straight-RGBA buffer has the right size,
 * is built once, and shows a transparent rounded corner, a grey tile, a white card and a dark
 * letter at fixed spots. draw_app_icon at the installed sizes must show the same picture scaled,
 * checked at those spots mapped onto each grid. Pixels are read row-major, four bytes each.
 */
#include "desktop/app_icon.hpp"

#include <gtest/gtest.h>

namespace quillmere::desktop {
namespace {

struct Pixel {
    std::uint8_t r, g, b, a;
};

// Reads one pixel of the cached 128-pixel icon; the byte index is (y * 128 + x) * 4, so (1, 2)
// starts at byte 1028.
Pixel pixel_at(int x, int y) {
    const auto& icon = app_icon_rgba();
    const std::size_t i = (static_cast<std::size_t>(y) * app_icon_size + x) * 4;
    return {icon[i], icon[i + 1], icon[i + 2], icon[i + 3]};
}

TEST(AppIcon, Is128By128StraightRgba) {
    EXPECT_EQ(app_icon_size, 128u);
    // 128 × 128 pixels × 4 bytes gives 65536.
    EXPECT_EQ(app_icon_rgba().size(), 65536u);
    // The same address on two calls shows the buffer is kept, not redrawn per call.
    EXPECT_EQ(&app_icon_rgba(), &app_icon_rgba());  // drawn once
}

struct Spot {
    const char* where;
    int x, y;
    // Each kind is judged only by alpha and red (white also by blue), which leaves room for small
    // colour changes.
    enum { Clear, Grey, White, Dark } expect;
};

void PrintTo(const Spot& spot, std::ostream* os) { *os << spot.where; }

class AppIconSpots : public ::testing::TestWithParam<Spot> {};

TEST_P(AppIconSpots, ShowsTileCardAndLetter) {
    const Spot spot = GetParam();
    const Pixel p = pixel_at(spot.x, spot.y);
    // Grey is opaque with red strictly between 200 and 250, white needs red and blue at least 250,
    // dark needs red below 60, clear only alpha 0.
    switch (spot.expect) {
        case Spot::Clear:
            EXPECT_EQ(p.a, 0) << spot.where;
            break;
        case Spot::Grey:
            EXPECT_EQ(p.a, 255) << spot.where;
            EXPECT_GT(p.r, 200) << spot.where;
            EXPECT_LT(p.r, 250) << spot.where;
            break;
        case Spot::White:
            EXPECT_EQ(p.a, 255) << spot.where;
            EXPECT_GE(p.r, 250) << spot.where;
            EXPECT_GE(p.b, 250) << spot.where;
            break;
        case Spot::Dark:
            EXPECT_EQ(p.a, 255) << spot.where;
            EXPECT_LT(p.r, 60) << spot.where;
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Spots, AppIconSpots,
                         ::testing::Values(Spot{"rounded-off corner", 0, 0, Spot::Clear},
                                           Spot{"tile edge", 64, 6, Spot::Grey},
                                           Spot{"card, away from the letter", 32, 95, Spot::White},
                                           Spot{"the ring's left side", 45, 60, Spot::Dark},
                                           Spot{"the ring's top", 64, 41, Spot::Dark},
                                           Spot{"the tail", 80, 79, Spot::Dark},
                                           Spot{"inside the ring", 58, 56, Spot::White}));

TEST(AppIconAtSize, The128PixelDrawingIsTheWindowIcon) {
    EXPECT_EQ(draw_app_icon(128), app_icon_rgba());
    // Size zero gives an empty buffer rather than an error.
    EXPECT_TRUE(draw_app_icon(0).empty());
}

class AppIconAtSize : public ::testing::TestWithParam<std::uint32_t> {};

// Every installed size shows the same picture: the spots of the 128 px icon,
// scaled, have the same kind of colour.
TEST_P(AppIconAtSize, ShowsTheSamePictureScaled) {
    const std::uint32_t size = GetParam();
    const auto icon = draw_app_icon(size);
    // The buffer holds exactly size² pixels; at 16 px that is 1024 bytes.
    ASSERT_EQ(icon.size(), std::size_t{size} * size * 4);
    const auto at = [&](double x128, double y128) {
        // Maps a spot on the 128 grid onto the scaled grid by truncating; at 16 px, (64, 8) lands
        // on (8, 1).
        const auto x = static_cast<std::size_t>(x128 * size / 128);
        const auto y = static_cast<std::size_t>(y128 * size / 128);
        const std::size_t i = (y * size + x) * 4;
        return Pixel{icon[i], icon[i + 1], icon[i + 2], icon[i + 3]};
    };
    EXPECT_EQ(at(0, 0).a, 0) << "rounded-off corner";
    EXPECT_EQ(at(64, 8).a, 255) << "tile edge";
    EXPECT_GT(at(64, 8).r, 200) << "tile edge";
    EXPECT_LT(at(64, 8).r, 250) << "tile edge";
    EXPECT_GE(at(32, 95).r, 250) << "card";
    // Below 32 px the ring is too thin to stay fully dark after scaling, so only the looser red
    // bound of 160 is asked there.
    EXPECT_LT(at(44.5, 60).r, size >= 32 ? 60 : 160) << "the ring's left side";
    EXPECT_EQ(at(44.5, 60).a, 255) << "the ring's left side";
}

INSTANTIATE_TEST_SUITE_P(InstalledSizes, AppIconAtSize,
                         ::testing::Values(16u, 32u, 48u, 64u, 256u, 512u));

}  // namespace
}  // namespace quillmere::desktop
