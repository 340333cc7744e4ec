// The command handler: the pages' named commands with JSON arguments, answered
// with a JSON result or one message text.
//
// Two ways in, one behaviour:
//   - CommandHandler::handle takes a request whose arguments are a parsed JSON
//     value; make_command_handler wraps it as shell::Hooks::on_command.
//   - CommandHandler::handle_text takes the arguments as raw JSON text and parses
//     only what each command needs. save_pasted_image reads its `bytes` straight
//     from the text into bytes, never building a JSON value per element, which is
//     what makes pictures of many megabytes cheap. The GTK shell hands a page's
//     message to handle_message (or splits it with split_bridge_message and calls
//     handle_text); quillmere-invoke calls handle_text.
//
// Names are matched exactly; an unknown name runs nothing and answers
// "unknown command: NAME". Arguments are read in each command's order; a missing
// or ill-typed one answers "invalid args `KEY` for command `NAME`: WHY" before the
// command runs. `query` and `extension` may be missing or null. Nothing throws out
// of the handler: an exception inside a command becomes its message.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/command_table.hpp"
#include "shell/shell.hpp"

namespace quillmere {

/// Every command of the program: the note and picture commands, then the
/// window commands of desktop::add_window_commands.
CommandTable make_command_table();

class CommandHandler {
public:
    explicit CommandHandler(AppState& state);

    /// Runs a request whose arguments are already parsed. Arguments that are
    /// null count as {}; any other non-object is an argument error.
    shell::Result<nlohmann::json> handle(shell::Application& app,
                                         const shell::CommandRequest& request) const;

    /// Runs command `name` with `args_json`, the text of its argument object.
    /// Malformed JSON answers "invalid JSON arguments for command `NAME`: ...".
    shell::Result<nlohmann::json> handle_text(shell::Application& app, shell::Window& caller,
                                              std::string_view name,
                                              std::string_view args_json) const;

    /// Runs a page's whole message {"kind":"command","name":NAME,"args":{...}}
    /// (the bridge's form), handing the args text on unparsed.
    shell::Result<nlohmann::json> handle_message(shell::Application& app, shell::Window& caller,
                                                 std::string_view message_json) const;

private:
    AppState& m_state;
    CommandTable m_table;
};

/// The handler as the shell's hook; `state` must outlive it.
shell::CommandHandler make_command_handler(AppState& state);

/// A page's bridge message with its arguments left as text.
struct BridgeMessage {
    std::string kind;  // "command" or "shell"
    std::string name;
    std::string_view args;  // raw JSON text inside the message; "{}" when absent
};

/// Splits {"kind":..., "name":..., "args":...} without parsing `args`.
shell::Result<BridgeMessage> split_bridge_message(std::string_view message_json);

/// The JSON text of an answer, as it goes back to a page or to standard output:
/// compact, a Note's keys in their documented order (id, title, content,
/// createdAt, updatedAt), ill-formed UTF-8 replaced by U+FFFD.
std::string answer_to_json_text(const nlohmann::json& answer);

/// The same text handed to `write` in pieces, so that a long string answer is
/// never copied whole; false as soon as `write` answers false.
bool write_answer_json(const nlohmann::json& answer,
                       const std::function<bool(std::string_view)>& write);

}  // namespace quillmere
