/*
 * Routes a page's command calls to the program's hooks and its shell-operation calls to a plug-in
 * or shell operation. For shell operations, bad JSON, refusals and thrown exceptions all come back
 * as error answers.
 */
#include "shell/bridge.hpp"

#include "shell/page_operations.hpp"

namespace shell {

Result<std::string> run_command(Application& app, const Hooks& hooks, Window& caller,
                                std::string_view name, std::string_view args_json) {
    if (!hooks.on_command) return std::unexpected("unknown command: " + std::string(name));
    return hooks.on_command(app, caller, name, args_json);
}

void run_command(Application& app, const Hooks& hooks, Window& caller, std::string_view name,
                 std::string_view args_json, CommandReply reply) {
    if (hooks.on_command_with_reply) {
        hooks.on_command_with_reply(app, caller, name, args_json, std::move(reply));
        return;
    }
    // Without a reply hook, the synchronous result, including the unknown-command error, is handed
    // to reply at once.
    reply(run_command(app, hooks, caller, name, args_json));
}

void run_shell_operation(Application& app, const Config& config, Window& caller,
                         const std::string& name, std::string_view args_json, PageAnswer answer) {
    try {
        // Parsing with exceptions off yields a discarded value for bad JSON instead of throwing.
        auto args = nlohmann::json::parse(args_json, nullptr, false);
        if (args.is_discarded()) {
            answer(std::unexpected("invalid JSON arguments for " + name));
            return;
        }
        // With no permission predicate installed, every operation is refused.
        if (!config.permitted || !config.permitted(caller.label(), name, args)) {
            answer(std::unexpected("operation " + name + " is not allowed for window " +
                                   caller.label()));
            return;
        }
        // A linear search by exact name; the first plug-in match wins and shadows a shell
        // operation of the same name.
        for (const auto& [op_name, operation] : config.plugin_operations) {
            if (op_name == name) {
                answer(operation(app, caller, args));
                return;
            }
        }
        run_page_operation(app, caller, name, args, answer);
    } catch (const std::exception& error) {
        answer(std::unexpected(std::string(error.what())));
    }
}

}  // namespace shell
