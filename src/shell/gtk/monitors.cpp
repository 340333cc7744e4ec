/*
 * Turns GDK monitors into the shell's Monitor records. GDK's logical-pixel rectangles are
 * multiplied by each monitor's integer scale factor to give physical pixels.
 */
#include "shell/gtk/monitors.hpp"

#include <string>

namespace shell::gtk {
namespace {

// Negative sizes clamp to 0, and the position is widened to 64 bits before scaling; for example
// 1920x1080 at (1920, 0) with scale 2 becomes 3840x2160 at (3840, 0).
PhysicalRect physical(const GdkRectangle& rect, int scale) {
    return PhysicalRect{{std::int64_t{rect.x} * scale, std::int64_t{rect.y} * scale},
                        {static_cast<std::uint32_t>(std::max(rect.width, 0) * scale),
                         static_cast<std::uint32_t>(std::max(rect.height, 0) * scale)}};
}

}  // namespace

Monitor describe_monitor(GdkDisplay* display, GdkMonitor* monitor) {
    Monitor out;
    // A reported scale below 1 is taken as 1, so scaling never shrinks or zeroes a rectangle.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    out.scale_factor = scale;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    out.frame = physical(geometry, scale);
    // The work area leaves out panels and docks (the window manager's _NET_WORKAREA).
    GdkRectangle work_area;
    gdk_monitor_get_workarea(monitor, &work_area);
    out.work_area = physical(work_area, scale);
    const char* model = gdk_monitor_get_model(monitor);
    if (model && *model) {
        out.name = model;
    } else {
        // Without a model name, the monitor is named by its 1-based place in the display's list;
        // index 1 gives "Monitor 2".
        int index = 0;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            if (gdk_display_get_monitor(display, i) == monitor) index = i;
        }
        out.name = "Monitor " + std::to_string(index + 1);
    }
    return out;
}

std::optional<Monitor> primary_monitor_of(GdkDisplay* display) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    return describe_monitor(display, monitor);
}

std::vector<Monitor> monitors_of(GdkDisplay* display) {
    std::vector<Monitor> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        out.push_back(describe_monitor(display, gdk_display_get_monitor(display, i)));
    }
    return out;
}

}  // namespace shell::gtk
