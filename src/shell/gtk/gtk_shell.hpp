// The desktop shell on GTK 3 + WebKitGTK (X11): what the program's entry
// calls. run is the application's own (gtk_app.cpp); hand_over the instance
// service's (instance.cpp).
#pragma once

#include <string>

#include "shell/shell.hpp"

namespace shell::gtk {

/// Runs the program: creates the configured windows, runs hooks.setup, then the
/// GTK main loop until Application::exit or SIGTERM/SIGINT (after
/// hooks.before_exit; code 0). Answers the exit code, or the message when the
/// shell cannot start (no display, say) or the setup hook fails; in both cases
/// no main loop runs.
Result<int> run(const Config& config, Hooks hooks);

/// Sends a later launch's request to the program running as `id` on the session
/// bus (Config::instance_id) and waits until it is taken. The running program
/// may still be starting, so an absent name is tried again for a few seconds.
/// Needs no display. Failure: why the program could not be reached.
Status hand_over(const std::string& id, InstanceRequest request);

}  // namespace shell::gtk
