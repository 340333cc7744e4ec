// The window commands the pages send (hide, minimise, maximise, restore, effects,
// dismiss the preview).
#pragma once

#include "core/command_table.hpp"

namespace quillmere {

/// Adds hide_main_window, minimize_main_window, toggle_maximize_main_window,
/// restore_default_window, apply_current_window_effects, get_reachability and
/// dismiss_note_preview_window to the table.
void add_window_commands(CommandTable& table);

}  // namespace quillmere
