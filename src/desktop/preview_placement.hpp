// Keeping the "note-preview" window beside the main window, and closing it.
#pragma once

#include <cstdint>

#include "shell/shell.hpp"

namespace quillmere::desktop {

inline constexpr const char* kPreviewWindowLabel = "note-preview";

/// What the placement needs, all in whole physical pixels.
struct PreviewPlacementInput {
    shell::PhysicalRect work_area;          // the main window's monitor's work area
    double scale_factor = 1.0;              // that monitor's scale factor
    shell::PhysicalPosition main_position;  // the main window's outer position
    std::uint32_t main_width = 0;           // the main window's outer width
    shell::PhysicalSize preview_size;       // the preview window's outer size
};

/// Where the preview goes: right of the main window with a gap of 8 logical
/// pixels when it fits there, else left of it when that keeps the 8-pixel
/// margin from the work area's left edge, else held inside the work area with
/// that margin; its top 68 logical pixels below the main window's top, held
/// inside the work area the same way. Where a range is empty, its upper bound
/// wins (right or bottom edge inside the margin).
shell::PhysicalPosition place_preview(const PreviewPlacementInput& input);

/// Keeps an open "note-preview" window beside the main window.
shell::Status reposition_note_preview_window(shell::Application& app);
/// Destroys an open "note-preview" window; failures are ignored.
void close_note_preview_window(shell::Application& app);

}  // namespace quillmere::desktop
