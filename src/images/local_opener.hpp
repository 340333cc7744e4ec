// Opening a local file or folder with the system's opener.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmere::images {

inline constexpr std::string_view kInvalidPath = "文件路径无效";
inline constexpr std::string_view kPathMissing = "文件或文件夹不存在。";

/// The system's opener: "xdg-open" on Linux, "open" on macOS.
std::string_view system_opener();

/// The path as the opener is to receive it: a relative path that begins with
/// "-" gets "./" in front, so that no opener reads it as an option.
std::string opener_argument(std::string_view path);

/// Starts `program` (looked up on PATH) with the one argument, never through a
/// shell, and waits for it. Its standard output is discarded; its error output
/// becomes part of the message when it cannot start or ends with failure.
std::expected<void, std::string> run_opener(std::string_view program, std::string_view argument);

/// The command open_local_path: trims the path (kInvalidPath when nothing is
/// left), checks that something exists there, links followed (kPathMissing),
/// then hands it to the system's opener. No "~" expansion; a relative path is
/// taken from the working folder.
std::expected<void, std::string> open_local_path(std::string_view path);

}  // namespace quillmere::images
