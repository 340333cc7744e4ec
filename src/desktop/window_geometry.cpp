#include "desktop/window_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere::desktop {

namespace {

/// Raised to the lower bound first, then lowered to the upper one, so the upper
/// bound wins when the range is empty (std::clamp would be undefined there).
double hold(double value, double lower, double upper) {
    return std::min(std::max(value, lower), upper);
}

}  // namespace

double round_half_away(double value) { return std::round(value); }

double usable_scale(double scale_factor) {
    return std::isfinite(scale_factor) && scale_factor > 0 ? scale_factor : 1.0;
}

LogicalRect logical_work_area(const shell::Monitor& monitor) {
    const double s = usable_scale(monitor.scale_factor);
    const auto& area = monitor.work_area;
    return {static_cast<double>(area.position.x) / s, static_cast<double>(area.position.y) / s,
            static_cast<double>(area.size.width) / s, static_cast<double>(area.size.height) / s};
}

WindowGeometry default_window_geometry(const std::optional<LogicalRect>& work_area) {
    if (!work_area) return {120, 120, 420, 720};
    const auto& [left, top, w, h] = *work_area;
    const double height = hold(round_half_away(0.82 * h), kMinHeight, kMaxHeight);
    const double width = std::max(round_half_away(0.5 * w), kMinWidth);
    // A work area lower than the window centres it too, so its top lies above the
    // work area's top.
    return {left + round_half_away((w - width) / 2), top + round_half_away((h - height) / 2), width,
            height};
}

SavedWindowState hold_inside_work_area(const SavedWindowState& saved, const LogicalRect& area) {
    SavedWindowState held = saved;
    held.width = hold(saved.width, kMinWidth, std::max(area.width, kMinWidth));
    held.height =
        hold(saved.height, kMinHeight, std::max(kMinHeight, std::min(area.height, kMaxHeight)));
    held.x = hold(saved.x, area.x, std::max(area.x, area.x + area.width - held.width));
    held.y = hold(saved.y, area.y, std::max(area.y, area.y + area.height - held.height));
    return held;
}

std::optional<shell::Monitor> monitor_containing(const std::vector<shell::Monitor>& monitors,
                                                 double x, double y) {
    for (const auto& monitor : monitors) {
        const LogicalRect area = logical_work_area(monitor);
        if (area.x <= x && x <= area.x + area.width && area.y <= y && y <= area.y + area.height) {
            return monitor;
        }
    }
    return std::nullopt;
}

}  // namespace quillmere::desktop
