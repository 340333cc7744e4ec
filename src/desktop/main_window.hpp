// The main window's geometry on the shell: monitors, saving, restoring, the
// default geometry, and showing or hiding it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/shell.hpp"

namespace quillmere::desktop {

inline constexpr const char* kMainWindowLabel = "main";
/// Answered when no window is labelled "main".
inline constexpr std::string_view kMainWindowMissing = "找不到主窗口。";

/// The monitor the window is on; when the shell names none, the primary monitor;
/// when there is none either, no monitor. Or the shell's error text.
shell::Result<std::optional<shell::Monitor>> current_or_primary_monitor(shell::Application& app,
                                                                        shell::Window& window);

/// Restores "window-state.json" of `data_folder` onto the main window, or the
/// default geometry. The application is needed for the monitors (current,
/// primary, all).
shell::Status restore_saved_or_default_window(shell::Application& app, shell::Window& main_window,
                                              const std::filesystem::path& data_folder);
/// Writes the main window's geometry to "window-state.json" in `data_folder`.
shell::Status save_main_window_state(shell::Application& app, shell::Window& main_window,
                                     const std::filesystem::path& data_folder);
/// Shows or hides the main window (tray icon, its menu, the global shortcut).
shell::Status toggle_main_window(shell::Application& app, const std::filesystem::path& data_folder);

/// Gives the window the default geometry of its monitor (size, then position).
shell::Status apply_default_window_geometry(shell::Application& app, shell::Window& window);

/// Hides the main window: closes the preview window, saves the geometry (a
/// failure leaves the window visible and is answered), then hides the window.
shell::Status hide_main_window(shell::Application& app, shell::Window& window,
                               const std::filesystem::path& data_folder);

/// How long the window manager has to minimise the window before closing takes
/// it as ignored (see close_main_window).
inline constexpr unsigned kMinimizeCheckMs = 1000;

/// The close button (the page's or the window manager's), as close_action
/// decides: hides the main window, or minimises it when neither a tray icon
/// nor a working shortcut could bring a hidden window back, so that it stays
/// within reach. A window manager that leaves the window as it was after
/// kMinimizeCheckMs is noted (Application::note_minimize_ignored), and closing
/// then hides the window when a later launch can bring it back, else ends the
/// program.
shell::Status close_main_window(shell::Application& app, shell::Window& window,
                                const std::filesystem::path& data_folder);

/// Un-minimises, shows and focuses the main window (a later launch of the program).
shell::Status show_main_window(shell::Application& app);

/// Whether closing hides the window: a tray host shows the icon, the shortcut
/// reaches the program whichever window has the focus, or (where nothing can
/// minimise) a later launch reaches it.
bool hidden_window_reachable(const shell::Reachability& reachability);

/// Acts on a later launch of the program: Show shows the main window, Toggle
/// toggles it like the tray icon. Failures are ignored.
void handle_instance_request(shell::Application& app, const std::filesystem::path& data_folder,
                             shell::InstanceRequest request);

}  // namespace quillmere::desktop
