// What the program's start-up and window events ask of the desktop layer.
#pragma once

#include <filesystem>

#include "shell/shell.hpp"

namespace quillmere::desktop {

/// The built-in shell configuration: identity, the main window, the permission
/// set and the plug-in page operations (launch at login).
shell::Config shell_config();

/// Restores "window-state.json" of `data_folder` onto the main window, or the
/// default geometry. The application is needed for the monitors (current,
/// primary, all).
shell::Status restore_saved_or_default_window(shell::Application& app, shell::Window& main_window,
                                              const std::filesystem::path& data_folder);
/// Writes the main window's geometry to "window-state.json" in `data_folder`.
shell::Status save_main_window_state(shell::Application& app, shell::Window& main_window,
                                     const std::filesystem::path& data_folder);
/// Puts the platform's background material behind a window; failures are ignored.
void apply_window_effects(shell::Window& window);
/// Keeps an open "note-preview" window beside the main window.
shell::Status reposition_note_preview_window(shell::Application& app);
/// Destroys an open "note-preview" window; failures are ignored.
void close_note_preview_window(shell::Application& app);
/// Shows or hides the main window (tray icon, its menu, the global shortcut).
shell::Status toggle_main_window(shell::Application& app, const std::filesystem::path& data_folder);

/// Registers the global shortcut that toggles the main window.
shell::Status register_global_shortcut(shell::Application& app, const std::filesystem::path& data_folder);
/// Creates the tray icon and its menu.
shell::Status create_tray_icon(shell::Application& app, const std::filesystem::path& data_folder);

/// Before the program ends (the tray's quit entry, SIGTERM, SIGINT): asks the
/// main window's page to save its open note, waits for it a few seconds at most,
/// saves the geometry, then calls done.
void prepare_to_quit(shell::Application& app, const std::filesystem::path& data_folder, std::function<void()> done);

/// The launch-at-login page operations: "autostart.is_enabled",
/// "autostart.enable", "autostart.disable".
std::vector<std::pair<std::string, shell::PageOperation>> autostart_page_operations();

}  // namespace quillmere::desktop
