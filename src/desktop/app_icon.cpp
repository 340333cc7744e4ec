#include "desktop/app_icon.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere::desktop {
namespace {

// The icon is composed from signed-distance shapes: each shape gives, for a
// point, its distance to the shape's edge (negative inside). Coverage of a
// pixel is that distance mapped through a one-pixel ramp, which anti-aliases
// the edges without supersampling.

struct Vec {
    double x;
    double y;
};

double length(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }

double rounded_box(Vec p, Vec centre, Vec half, double radius) {
    const Vec q{std::abs(p.x - centre.x) - half.x + radius,
                std::abs(p.y - centre.y) - half.y + radius};
    const Vec outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
    return length(outside) + std::min(std::max(q.x, q.y), 0.0) - radius;
}

double ring(Vec p, Vec centre, double radius, double half_width) {
    return std::abs(length({p.x - centre.x, p.y - centre.y}) - radius) - half_width;
}

double capsule(Vec p, Vec a, Vec b, double half_width) {
    const Vec pa{p.x - a.x, p.y - a.y};
    const Vec ba{b.x - a.x, b.y - a.y};
    const double h =
        std::clamp((pa.x * ba.x + pa.y * ba.y) / (ba.x * ba.x + ba.y * ba.y), 0.0, 1.0);
    return length({pa.x - ba.x * h, pa.y - ba.y * h}) - half_width;
}

double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Premultiplied colour, components 0..1.
struct Colour {
    double r = 0, g = 0, b = 0, a = 0;
};

void over(Colour& dst, double r, double g, double b, double alpha) {
    dst.r = r * alpha + dst.r * (1 - alpha);
    dst.g = g * alpha + dst.g * (1 - alpha);
    dst.b = b * alpha + dst.b * (1 - alpha);
    dst.a = alpha + dst.a * (1 - alpha);
}

std::uint8_t to_byte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

}  // namespace

std::vector<std::uint8_t> draw_app_icon(std::uint32_t pixels) {
    if (pixels == 0) return {};
    const int size = static_cast<int>(pixels);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    // The shapes are laid out on a 128-unit square; a pixel is `unit` of those
    // units, and distances come back to pixels before the one-pixel ramp.
    const double unit = 128.0 / size;
    const auto cover = [unit](double distance) { return coverage(distance / unit); };

    const Vec centre{64, 64};
    const Vec card_centre{64, 62};
    const Vec q_centre{64, 60};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Vec p{(x + 0.5) * unit, (y + 0.5) * unit};
            Colour c;

            // Light grey tile.
            over(c, 0.894, 0.902, 0.914, cover(rounded_box(p, centre, {62, 62}, 28)));

            // Soft shadow under the card, a little lower than the card itself.
            const double shadow_distance =
                rounded_box(p, {card_centre.x, card_centre.y + 3}, {41, 41}, 20);
            over(c, 0.1, 0.12, 0.16, 0.22 * (1 - smoothstep(-4, 7, shadow_distance)));

            // The white card.
            over(c, 1, 1, 1, cover(rounded_box(p, card_centre, {40, 40}, 18)));

            // The letter: a ring and a diagonal tail through its lower right.
            const double letter =
                std::min(ring(p, q_centre, 19, 4.5), capsule(p, {72, 69}, {85, 83}, 4.5));
            over(c, 0.118, 0.133, 0.161, cover(letter));

            const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
            if (c.a > 0) {
                rgba[i] = to_byte(c.r / c.a);
                rgba[i + 1] = to_byte(c.g / c.a);
                rgba[i + 2] = to_byte(c.b / c.a);
            }
            rgba[i + 3] = to_byte(c.a);
        }
    }
    return rgba;
}

const std::vector<std::uint8_t>& app_icon_rgba() {
    static const std::vector<std::uint8_t> icon = draw_app_icon(app_icon_size);
    return icon;
}

}  // namespace quillmere::desktop
