/*
 * Keeps the preview window beside the main window and closes it. place_preview is pure: it scales
 * the logical gap and drop by the monitor's scale factor, tries the space right of the main
 * window, then left, and otherwise holds the window inside the work area.
 * reposition_note_preview_window reads the main window's monitor, outer position and size, and the
 * preview's size, from the shell. It returns the first failing query's error. A missing main
 * window is an error, while a missing preview or monitor means nothing to do.
 */
#include "desktop/preview_placement.hpp"

#include <algorithm>

#include "desktop/main_window.hpp"
#include "desktop/window_geometry.hpp"

namespace quillmere::desktop {

namespace {

constexpr double kGap = 8;    // between the windows, and from the work area's edges
constexpr double kDrop = 68;  // the preview's top below the main window's top

// Raises the value first, then lowers it, so the upper bound wins when lower > upper.
std::int64_t hold(std::int64_t value, std::int64_t lower, std::int64_t upper) {
    return std::min(std::max(value, lower), upper);
}

}  // namespace

shell::PhysicalPosition place_preview(const PreviewPlacementInput& in) {
    // At scale 2, g = 16 and drop = 136 physical pixels; a zero, negative or non-finite scale
    // counts as 1.
    const double s = usable_scale(in.scale_factor);
    const auto g = static_cast<std::int64_t>(round_half_away(kGap * s));
    const auto drop = static_cast<std::int64_t>(round_half_away(kDrop * s));
    const std::int64_t left = in.work_area.position.x;
    const std::int64_t top = in.work_area.position.y;
    const std::int64_t width = in.work_area.size.width;
    const std::int64_t height = in.work_area.size.height;
    const std::int64_t p = in.preview_size.width;
    const std::int64_t q = in.preview_size.height;

    // Example: main x = 100, width 540, g = 8, preview width 400 gives right_place = 648, which is
    // taken when 1048 fits inside the work area's right edge.
    const std::int64_t right_place = in.main_position.x + in.main_width + g;
    const std::int64_t left_place = in.main_position.x - (g + p);
    std::int64_t x;
    if (right_place + p <= left + width) {
        x = right_place;
    } else if (left_place >= left + g) {
        x = left_place;
    } else {
        // With work area 0..1000, main x = 100, width 540 and p = 400: right_place = 648
        // overflows, and left_place = -308 is below 8, so x = hold(648, 8, 592) = 592.
        x = hold(right_place, left + g, left + width - g - p);
    }
    // Example: main y = 700, drop 68, work area top 0, height 1000 and q = 400 gives hold(768, 8,
    // 592) = 592.
    const std::int64_t y = hold(in.main_position.y + drop, top + g, top + height - q - g);
    return {x, y};
}

shell::Status reposition_note_preview_window(shell::Application& app) {
    shell::Window* main = app.window(kMainWindowLabel);
    if (main == nullptr) return std::unexpected(std::string(kMainWindowMissing));
    shell::Window* preview = app.window(kPreviewWindowLabel);
    // No preview open counts as success.
    if (preview == nullptr) return {};

    auto monitor = current_or_primary_monitor(app, *main);
    if (!monitor) return std::unexpected(monitor.error());
    // The monitor query succeeded but found no monitor, so there is nowhere to place the preview.
    if (!*monitor) return {};

    auto main_position = main->outer_position();
    if (!main_position) return std::unexpected(main_position.error());
    auto main_size = main->outer_size();
    if (!main_size) return std::unexpected(main_size.error());
    auto preview_size = preview->outer_size();
    if (!preview_size) return std::unexpected(preview_size.error());

    const shell::PhysicalPosition place = place_preview({.work_area = (*monitor)->work_area,
                                                         .scale_factor = (*monitor)->scale_factor,
                                                         .main_position = *main_position,
                                                         .main_width = main_size->width,
                                                         .preview_size = *preview_size});
    // The result of moving the preview is returned as the call's status.
    return preview->set_physical_position(place);
}

void close_note_preview_window(shell::Application& app) {
    if (shell::Window* preview = app.window(kPreviewWindowLabel)) {
        // Destroyed rather than closed: a close request could be held up by the page.
        (void)preview->destroy();
    }
}

}  // namespace quillmere::desktop
