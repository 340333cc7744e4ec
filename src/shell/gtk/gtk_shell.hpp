// The desktop shell on GTK 3 + WebKitGTK (X11).
#pragma once

#include "shell/shell.hpp"

namespace shell::gtk {

/// Runs the program: creates the configured windows, runs hooks.setup, then the
/// GTK main loop until Application::exit or SIGTERM/SIGINT (after
/// hooks.before_exit; code 0). Answers the exit code, or the message when the
/// shell cannot start (no display, say) or the setup hook fails; in both cases
/// no main loop runs.
Result<int> run(const Config& config, Hooks hooks);

}  // namespace shell::gtk
