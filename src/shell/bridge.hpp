// What the shell does with a message from a page once its backend has checked
// the sender and read {kind, name, args}: a command goes to the program's
// command hook; a shell operation is checked against the permission set first,
// then runs as one of the program's plug-in operations or the shell's own
// (shell/page_operations.hpp).
// Every backend routes through here, so the headless shell runs the same rules.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace shell {

/// A page's call of a program command: the command hook's answer text, or
/// "unknown command: NAME" when the program installed none.
Result<std::string> run_command(Application& app, const Hooks& hooks, Window& caller,
                                std::string_view name, std::string_view args_json);

/// A page's call of a program command, answered through `reply`: by the hook
/// with a reply when the program installed one, else by the command hook.
void run_command(Application& app, const Hooks& hooks, Window& caller, std::string_view name,
                 std::string_view args_json, CommandReply reply);

/// A page's call of shell operation `name`. Arguments that are no JSON answer
/// "invalid JSON arguments for NAME"; an operation the permission set refuses
/// for the caller's label answers "operation NAME is not allowed for window
/// LABEL" and runs nothing. A plug-in operation of `config` comes before the
/// shell's own. An exception becomes the answer's message.
void run_shell_operation(Application& app, const Config& config, Window& caller,
                         const std::string& name, std::string_view args_json, PageAnswer answer);

}  // namespace shell
