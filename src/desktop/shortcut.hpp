// The global shortcut Super + Alt + G (Command + Option + G on macOS), which shows
// or hides the main window from anywhere.
#pragma once

#include "shell/shell.hpp"

namespace quillmere::desktop {

/// The one system-wide shortcut the program registers.
shell::Hotkey global_shortcut();

/// Toggles the main window when the shortcut is pressed; the release and any
/// failure of the toggle are ignored.
void handle_hotkey(shell::Application& app, shell::HotkeyState state);

}  // namespace quillmere::desktop
