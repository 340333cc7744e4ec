// The global shortcut that shows or hides the main window from anywhere:
// Ctrl + Alt + G on Linux, Command + Option + G on macOS. The key is named by
// its position on the keyboard (W3C code "KeyG"), so it is the same key
// whatever the layout. The title bar's hint is written from the same definition.
#pragma once

#include <filesystem>
#include <string>

#include "shell/shell.hpp"

namespace quillmere::desktop {

enum class Platform { Linux, MacOS };

/// The platform this program is built for.
constexpr Platform kThisPlatform =
#if defined(__APPLE__)
    Platform::MacOS;
#else
    Platform::Linux;
#endif

/// The one system-wide shortcut the program registers on `platform`.
shell::Hotkey global_shortcut(Platform platform = kThisPlatform);

/// How the title bar names a hotkey: "Ctrl + Alt + G", "Command + Option + G".
std::string shortcut_hint(const shell::Hotkey& hotkey, Platform platform = kThisPlatform);

/// Toggles the main window when the shortcut is pressed; the release and any
/// failure of the toggle are ignored.
void handle_hotkey(shell::Application& app, const std::filesystem::path& data_folder,
                   shell::HotkeyState state);
/// Registers the global shortcut that toggles the main window.
shell::Status register_global_shortcut(shell::Application& app,
                                       const std::filesystem::path& data_folder);

}  // namespace quillmere::desktop
