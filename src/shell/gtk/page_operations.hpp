// The shell's own operations that pages call (windows, events, dialogs, the
// opener, the application's identity) and the program's plug-in operations.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "shell/gtk/page_reply.hpp"

namespace shell::gtk {

class GtkApp;
class WebWindow;

/// Runs the GTK shell's operation `name` for the page in `caller`, once the
/// bridge (shell/bridge.hpp) has checked it against the permission set.
/// `answer` is called exactly once, maybe later (dialogs answer when they close).
void run_page_operation(GtkApp& app, WebWindow& caller, const std::string& name,
                        const nlohmann::json& args, Answer answer);

}  // namespace shell::gtk
