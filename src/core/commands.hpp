// The program's commands: the table of the note, picture and window commands,
// and the handler that runs one by name.
//
// CommandHandler::handle takes a request whose arguments are a parsed JSON
// value. CommandHandler::handle_text takes them as the raw JSON text the page
// sent and reads it the way the command's entry in the table says: the JSON
// library by default, save_pasted_image's own reader for a picture's bytes
// (see picture_args.hpp), which never builds a JSON value per byte. The
// shell's command hook calls answer_later; quillmere-invoke calls handle_later.
//
// A deferred command (open_local_path) answers once the program it started has
// ended: through answer_later / handle_later, whose callback the shell's main
// loop calls then. handle and handle_text answer it only when it ended before
// they return (a headless shell that waits for children at once); otherwise
// they say it is still running.
//
// Names are matched exactly; an unknown name runs nothing and answers
// "unknown command: NAME". A command of the main window called from another
// answers "command `NAME` is not allowed for window LABEL". Arguments are read
// in each command's order; a missing or ill-typed one answers "invalid args
// `KEY` for command `NAME`: WHY" before the command runs. `query` and
// `extension` may be missing or null. Nothing throws out of the handler: an
// exception inside a command becomes its message.
#pragma once

#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/command_table.hpp"
#include "shell/shell.hpp"

namespace quillmere {

/// Every command of the program: the note and picture commands, then the
/// window commands of add_window_commands.
CommandTable make_command_table();

class CommandHandler {
public:
    explicit CommandHandler(AppState& state);

    /// Runs a request whose arguments are already parsed. Arguments that are
    /// null count as {}; any other non-object is an argument error.
    shell::Result<Answer> handle(shell::Application& app, const CommandRequest& request) const;

    /// Runs command `name` with `args_json`, the text of its argument object.
    /// Malformed JSON answers "invalid JSON arguments for command `NAME`: ...".
    shell::Result<Answer> handle_text(shell::Application& app, shell::Window& caller,
                                      std::string_view name, std::string_view args_json) const;

    /// handle_text, its answer written as the JSON text the page receives
    /// (see answer_to_json_text): the shell's command hook.
    shell::Result<std::string> answer_text(shell::Application& app, shell::Window& caller,
                                           std::string_view name, std::string_view args_json) const;

    /// Runs command `name` like handle_text and calls `done` with its answer:
    /// at once, or for a deferred command once its work has ended.
    void handle_later(shell::Application& app, shell::Window& caller, std::string_view name,
                      std::string_view args_json, CommandDone done) const;

    /// handle_later, its answer written as the JSON text the page receives:
    /// the shell's command hook.
    void answer_later(shell::Application& app, shell::Window& caller, std::string_view name,
                      std::string_view args_json, shell::CommandReply reply) const;

    const CommandTable& table() const { return m_table; }

private:
    void run_deferred(shell::Application& app, const Command& command,
                      const CommandRequest& request, CommandDone done) const;

    AppState& m_state;
    CommandTable m_table;
};

}  // namespace quillmere
