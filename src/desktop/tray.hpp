// The tray icon: the application icon in full colour with a two-entry menu.
// A left click (on release) shows or hides the main window; a right click opens
// the menu, which the shell does by itself.
#pragma once

#include <filesystem>

#include "shell/shell.hpp"

namespace quillmere::desktop {

/// Menu entry ids.
inline constexpr const char* kTrayToggleId = "toggle";
inline constexpr const char* kTrayQuitId = "quit";

/// The icon, tooltip "Quillmere" and the menu ("显示或隐藏", "退出 Quillmere").
shell::TrayDefinition tray_definition();

/// Acts on one event of the tray icon or its menu: a left button coming up and the
/// entry "toggle" toggle the main window, the entry "quit" quits the program;
/// everything else is ignored, and so are failures.
void handle_tray_event(shell::Application& app, const std::filesystem::path& data_folder,
                       const shell::TrayEvent& event);
/// Creates the tray icon and its menu.
shell::Status create_tray_icon(shell::Application& app, const std::filesystem::path& data_folder);

}  // namespace quillmere::desktop
