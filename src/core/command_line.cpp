/*
 * Parses the launch arguments into one CommandLine action, plus a target folder for export, and
 * supplies the --help text. parse_command_line walks the arguments once, left to right. Each
 * recognised option picks an action, and a later option may only repeat that action unless one
 * side is help, in which case help wins. With no arguments the default Run action stays. Every
 * failure message ends by pointing at --help.
 */
#include "core/command_line.hpp"

namespace quillmere {

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
    CommandLine line;
    // Records whether any option has set the action yet; the default Run cannot mark that, since
    // no option selects it.
    bool chosen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        CommandLine::Action action;
        // Both the "--export DIR" form and the "--export=DIR" form are accepted.
        if (arg == "--export" || arg.starts_with("--export=")) {
            action = CommandLine::Action::Export;
            std::string_view folder;
            if (arg == "--export") {
                // A trailing "--export" has no next argument to take as its folder.
                if (i + 1 == args.size())
                    return std::unexpected(
                        std::string("--export needs a folder\nTry 'quillmere --help'."));
                // The next argument is consumed whatever it looks like, so "--export --help"
                // exports into a folder named --help and never sees the help option.
                folder = args[++i];
            } else {
                folder = arg.substr(std::string_view("--export=").size());
            }
            // Catches both "--export=" and "--export" followed by an empty argument.
            if (folder.empty())
                return std::unexpected(
                    std::string("--export needs a folder\nTry 'quillmere --help'."));
            // A repeated export keeps the last folder: "--export a --export b" exports into b. The
            // folder is stored even when the action later ends up as Help.
            line.export_folder = std::string(folder);
        } else if (arg == "--sync-status") {
            action = CommandLine::Action::SyncStatus;
        } else if (arg == "--toggle") {
            action = CommandLine::Action::Toggle;
        } else if (arg == "--help" || arg == "-h") {
            action = CommandLine::Action::Help;
        } else if (arg == "--version") {
            action = CommandLine::Action::Version;
        } else {
            return std::unexpected("unknown option: " + std::string(arg) +
                                   "\nTry 'quillmere --help'.");
        }
        // Help wins over everything; two different actions are a mistake.
        if (chosen && action != line.action) {
            if (action == CommandLine::Action::Help || line.action == CommandLine::Action::Help) {
                // For example, "--toggle --help" and "--help --toggle" both end as Help, while
                // "--toggle --version" fails below.
                line.action = CommandLine::Action::Help;
                // Help is already set or has just been set, and chosen is already true, so nothing
                // else needs updating.
                continue;
            }
            return std::unexpected(
                "choose one of --toggle, --export, --sync-status and --version\nTry 'quillmere "
                "--help'.");
        }
        line.action = action;
        chosen = true;
    }
    return line;
}

std::string command_line_help() {
    return "Usage: quillmere [OPTION]\n"
           "Quillmere: notes in the tray. One program runs per data folder; launching it\n"
           "again shows the window of the one already running.\n"
           "\n"
           "  --toggle    show or hide the running program's window (starts it when none runs);\n"
           "              bind a key to this in the desktop's keyboard settings\n"
           "  --export DIR  write every note as a Markdown file into DIR (created when\n"
           "              missing), with its pictures in DIR/images; needs no display and\n"
           "              may run while the program runs\n"
           "  --sync-status  print where sync stands (folder, this machine's name, last\n"
           "              exchange, other machines, last error) and end\n"
           "  --help      show this text and end\n"
           "  --version   show the version and end\n";
}

}  // namespace quillmere
