// Ending the program without losing the last edits.
//
// The main window's page saves the open note at most two seconds after the
// first change it has not saved; ending the process at once would drop whatever
// was typed since. So before the program ends, the input events still queued
// are delivered, the page is asked to save now (it first lets the keys on their
// way reach it) and the program waits for its answer (a few seconds at most),
// then saves the window's geometry, then ends. prepare_to_quit does the
// waiting; the shell also runs it before ending on SIGTERM and SIGINT.
#pragma once

#include <filesystem>
#include <functional>

#include "shell/shell.hpp"

namespace quillmere::desktop {

/// The main page's global function that saves the open note; it may return a promise.
inline constexpr const char* kFlushBeforeQuitFunction = "quillmereFlushBeforeQuit";
/// How long the page may take to save before the program ends anyway.
inline constexpr unsigned kFlushBeforeQuitTimeoutMs = 3000;

/// Before the program ends (the tray's quit entry, SIGTERM, SIGINT): asks the
/// main window's page to save its open note, waits for it a few seconds at most,
/// saves the geometry, then calls done.
void prepare_to_quit(shell::Application& app, const std::filesystem::path& data_folder,
                     std::function<void()> done);
/// The tray menu's quit: prepare_to_quit, then end the program with exit code 0.
void quit_application(shell::Application& app, const std::filesystem::path& data_folder);

}  // namespace quillmere::desktop
