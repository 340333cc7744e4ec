// The desktop program's command line.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quillmere {

/// What one launch of the program asks for.
struct CommandLine {
    enum class Action {
        Run,         // start, or show the window of the program already running
        Toggle,      // --toggle: start, or show/hide the running program's window
        Help,        // --help
        Version,     // --version
        Export,      // --export DIR: every note as Markdown into DIR
        SyncStatus,  // --sync-status: one line on where sync stands
    };
    Action action = Action::Run;
    std::string export_folder;  // Export
};

/// Reads the arguments after the program's name. Failure: the message for a
/// person, naming the argument that was not understood.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args);

/// The text of --help.
std::string command_line_help();

}  // namespace quillmere
