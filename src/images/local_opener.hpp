// Opening a local file or folder with the system's opener.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quillmere::images {

inline constexpr std::string_view kInvalidPath = "文件路径无效";
inline constexpr std::string_view kPathMissing = "文件或文件夹不存在。";

/// How much of the opener's error output a failure's message carries.
inline constexpr std::size_t kOpenerOutputLimit = 2000;

/// The system's opener: "xdg-open" on Linux, "open" on macOS.
std::string_view system_opener();

/// The path as the opener is to receive it: a relative path that begins with
/// "-" gets "./" in front, so that no opener reads it as an option.
std::string opener_argument(std::string_view path);

/// True for what a click must never run: a regular file with an execute bit,
/// or a desktop launcher (a name ending in ".desktop", here or where a link
/// leads). Links are followed.
bool is_launchable(const std::string& path);

/// The message for a path that was shown in the file manager instead of opened.
std::string revealed_instead_message(std::string_view path);

/// The message of an opener that ended with a failure: the program, the path,
/// how it ended (`wait_status` as waitpid gives it) and its error output
/// (trimmed, ill-formed UTF-8 replaced, at most kOpenerOutputLimit bytes).
std::string opener_failed_message(std::string_view program, std::string_view argument,
                                  int wait_status, std::string_view error_output);

/// Hands over whether the opener succeeded, or its message.
using OpenerDone = std::function<void(std::expected<void, std::string>)>;

/// Runs `program` (looked up on PATH) with the one argument, never through a
/// shell, and calls `done` once it has ended: success when it exits with 0,
/// else opener_failed_message with what it wrote to its error output. It
/// returns at once; the shell's main loop waits for the program (which may
/// take as long as the application it starts). A program that cannot be
/// started answers "cannot start PROGRAM: <system text>" before returning.
void run_opener(shell::Application& app, std::string_view program, std::string_view argument,
                OpenerDone done);

/// The command open_local_path: trims the path (kInvalidPath when nothing is
/// left or it holds NUL), checks that something exists there, links followed
/// (kPathMissing), then hands it to the system's opener and answers once the
/// opener has ended (see run_opener). An executable or a desktop launcher is
/// not opened: it is shown in the file manager (its folder opened when no
/// file manager offers that), and the answer is the message saying so. No "~"
/// expansion; a relative path is taken from the working folder.
void open_local_path(shell::Application& app, std::string_view path, OpenerDone done);

}  // namespace quillmere::images
