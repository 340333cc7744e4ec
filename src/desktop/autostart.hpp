// Launch at login: one file in the user's folders whose presence means "enabled".
//
// On Linux that file is an XDG autostart entry ("~/.config/autostart/Quillmere.desktop");
// on macOS a per-user launchd agent ("~/Library/LaunchAgents/Quillmere.plist"). Both
// writers are plain text builders, built and tested on every platform; which file the
// running program uses is decided at compile time in launch_at_login_file().
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace quillmere::desktop {

/// The name the program starts under at login, and the stem of its file.
inline constexpr std::string_view k_launch_at_login_name = "Quillmere";

/// Quotes one argument for the Exec key of a desktop entry: wrapped in double quotes
/// (with `"`, `` ` ``, `$` and `\` backslash-escaped) when it holds a reserved
/// character, "%" doubled so it is not read as a field code, then escaped as a
/// desktop-entry string value (backslashes doubled, line ends as \n and \r, tabs as \t).
std::string desktop_entry_exec_argument(std::string_view argument);

/// The XDG autostart entry that runs `executable` (an absolute path) at login.
std::string xdg_autostart_entry(std::string_view name, std::string_view executable);

/// The launchd property list that runs `executable` at login under the label `name`.
/// Fails when a value holds a character that XML 1.0 cannot carry (control characters).
shell::Result<std::string> launch_agent_plist(std::string_view name, std::string_view executable);

/// "$XDG_CONFIG_HOME/autostart/NAME.desktop" when XDG_CONFIG_HOME is set and absolute,
/// otherwise "$HOME/.config/autostart/NAME.desktop".
shell::Result<std::filesystem::path> xdg_autostart_path(std::string_view name);

/// "$HOME/Library/LaunchAgents/NAME.plist".
shell::Result<std::filesystem::path> launch_agent_path(std::string_view name);

/// The absolute path of the running executable, symbolic links resolved. For an
/// installed program that is its installed path (/usr/bin/quillmere), for the
/// build tree's the build tree's; after the file was replaced while the program
/// runs (a package upgrade), the new file at the same path.
shell::Result<std::string> running_executable_path();

/// The program a process link of Linux (/proc/PID/exe) names, symbolic links
/// resolved. The " (deleted)" the kernel appends once the file has been replaced
/// is dropped, so the answer is the file now at that path; fails when there is none.
shell::Result<std::string> program_path_from_exe_link(const std::filesystem::path& exe_link);

/// This platform's launch-at-login file and what enabling writes into it.
struct LaunchAtLoginFile {
    std::filesystem::path path;
    /// Builds the file's content for the given executable.
    shell::Result<std::string> (*content)(std::string_view name, std::string_view executable);
};

/// The launch-at-login file of this platform (XDG autostart entry or launch agent).
shell::Result<LaunchAtLoginFile> launch_at_login_file();

/// True exactly when the launch-at-login file can be looked up.
bool launch_at_login_enabled();
/// Writes the launch-at-login file for the running executable, replacing an older one.
shell::Status enable_launch_at_login();
/// Deletes the launch-at-login file; succeeds when there is none.
shell::Status disable_launch_at_login();

/// Writes `content` to `path` through a temporary file in the same folder and a
/// rename, creating missing folders first. Errors carry the operating system's text.
shell::Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

/// The launch-at-login page operations: "autostart.is_enabled",
/// "autostart.enable", "autostart.disable".
std::vector<std::pair<std::string, shell::PageOperation>> autostart_page_operations();

}  // namespace quillmere::desktop
