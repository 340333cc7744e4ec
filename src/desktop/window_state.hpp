// The main window's saved geometry and its file, "window-state.json".
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::desktop {

/// The main window's geometry in logical pixels: the outer frame's left and top
/// edges, its outer size, and whether it was maximised.
struct SavedWindowState {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool maximized = false;
    bool operator==(const SavedWindowState&) const = default;
};

/// The file's name inside the application-data folder.
inline constexpr std::string_view kWindowStateFileName = "window-state.json";

/// The written form: a pretty-printed object (two-space indent) with the keys x,
/// y, width, height, maximized in that order, numbers in their shortest
/// round-trip form with whole numbers keeping ".0", and no trailing newline.
std::string write_window_state(const SavedWindowState& state);

/// Reads either written form: an object with all five keys (any order, other
/// keys ignored, no key twice) or an array of the five values in field order.
/// "maximized" must be a boolean and every number a finite double. The error
/// says why the text is unreadable; callers treat any error alike.
std::expected<SavedWindowState, std::string> read_window_state(std::string_view text);

/// The path of "window-state.json" in `data_folder`, creating that folder when it
/// is missing; or the message of the failure to create it.
std::expected<std::filesystem::path, std::string> window_state_path(
    const std::filesystem::path& data_folder);

}  // namespace quillmere::desktop
