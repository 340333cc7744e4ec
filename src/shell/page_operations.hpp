// The shell's own operations that pages call (windows, events, dialogs, the
// opener, the application's identity), written over shell::Application and
// shell::Window so that every backend runs the same table.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "shell/shell.hpp"

namespace shell {

/// Runs the shell's operation `name` for the page in `caller`, once the bridge
/// (shell/bridge.hpp) has checked it against the permission set. `answer` is
/// called exactly once, maybe later (dialogs answer when they close); a name
/// the table lacks answers "the shell has no operation NAME".
void run_page_operation(Application& app, Window& caller, const std::string& name,
                        const nlohmann::json& args, PageAnswer answer);

}  // namespace shell
