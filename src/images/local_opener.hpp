// Opening a local file or folder with the system's opener.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quillmere::images {

inline constexpr std::string_view kInvalidPath = "文件路径无效";
inline constexpr std::string_view kPathMissing = "文件或文件夹不存在。";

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

/// Starts `program` (looked up on PATH) with the one argument, never through a
/// shell, and returns without waiting for it: the answer only tells whether it
/// could start. The shell reaps it on its main loop; an opener that ends with a
/// failure is reported on standard error (its own complaint goes there too).
std::expected<void, std::string> start_opener(shell::Application& app, std::string_view program,
                                              std::string_view argument);

/// The command open_local_path: trims the path (kInvalidPath when nothing is
/// left or it holds NUL), checks that something exists there, links followed
/// (kPathMissing), then hands it to the system's opener without waiting. An
/// executable or a desktop launcher is not opened: it is shown in the file
/// manager (its folder opened when no file manager offers that), and the
/// answer is the message saying so. No "~" expansion; a relative path is taken
/// from the working folder.
std::expected<void, std::string> open_local_path(shell::Application& app, std::string_view path);

}  // namespace quillmere::images
