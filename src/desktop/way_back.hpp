// The ways back to a hidden main window, and what closing the window does
// because of them: hidden while a tray icon, the global shortcut or a later
// launch can bring it back; minimised where only the window manager can; the
// program ends, its notes saved, where nothing could. The page shows words
// that match (get_reachability, the event "reachability-changed"), and the
// first hiding without a tray posts one notification saying how to get back.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace quillmere::desktop {

/// The event the pages receive when the ways back change.
inline constexpr const char* kReachabilityChangedEvent = "reachability-changed";
/// The summary of the notification posted when the window first hides without a tray.
inline constexpr const char* kStillRunningSummary = "Quillmere 仍在运行";

enum class CloseAction { Hide, Minimize, Quit };

/// What closing the main window does on a desktop that offers `reach`.
CloseAction close_action(const shell::Reachability& reach);

/// What the pages are told: {"tray", "shortcut", "shortcutWorks", "wayland",
/// "relaunch", "closing"} with closing "hide", "minimize" or "quit".
nlohmann::json reachability_json(const shell::Reachability& reach);

/// The notification's body saying how to bring a hidden window back; none while
/// a tray icon shows (the icon is the way back) or when nothing could.
std::optional<std::string> hidden_notice_body(const shell::Reachability& reach);

/// Acts on a change of the ways back: tells the pages (kReachabilityChangedEvent
/// with reachability_json), and for a main window hidden meanwhile posts the
/// notification, or shows the window again when nothing could bring it back
/// any more (its tray went away).
void handle_reachability_change(shell::Application& app);

/// Posts the "still running" notification when the main window has just been
/// hidden and no tray icon shows; once per run (see notify_once).
void notice_hidden_window(shell::Application& app);

}  // namespace quillmere::desktop
