// The main window's numbers: the default geometry of a work area, and holding a
// saved geometry inside one. Pure functions, all in logical pixels.
#pragma once

#include <optional>
#include <vector>

#include "desktop/window_state.hpp"
#include "shell/shell.hpp"

namespace quillmere::desktop {

/// A rectangle in logical pixels.
struct LogicalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const LogicalRect&) const = default;
};

/// Size and position to give a window, in logical pixels.
struct WindowGeometry {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const WindowGeometry&) const = default;
};

/// The main window's limits when it is placed on a monitor.
inline constexpr double kMinWidth = 420;
inline constexpr double kMinHeight = 680;
inline constexpr double kMaxHeight = 1200;

/// Rounds to the nearest whole number, halves away from zero.
double round_half_away(double value);

/// A monitor's scale factor as the geometry uses it: 1 stands in for a factor
/// that is not a positive finite number, which would turn every size into
/// infinity or NaN (and the saved file into one that cannot be read back).
double usable_scale(double scale_factor);

/// A monitor's work area in its own logical pixels (physical divided by its scale).
LogicalRect logical_work_area(const shell::Monitor& monitor);

/// The geometry for a window with no usable saved state: 82 % of the work area's
/// height (680 to 1200), half its width (at least 420), centred. Without a
/// monitor, 420 × 720 at 120, 120.
WindowGeometry default_window_geometry(const std::optional<LogicalRect>& work_area);

/// Holds a saved geometry inside a work area: width 420 to max(W, 420), height
/// 680 to max(680, min(H, 1200)), then x and y so the window lies inside when it
/// fits, else at the work area's left or top edge. `maximized` is kept.
SavedWindowState hold_inside_work_area(const SavedWindowState& saved, const LogicalRect& area);

/// The first monitor, in the given order, whose logical work area contains the
/// point (edges included); none when no monitor does.
std::optional<shell::Monitor> monitor_containing(const std::vector<shell::Monitor>& monitors,
                                                 double x, double y);

}  // namespace quillmere::desktop
