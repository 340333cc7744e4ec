// Whole-file reads and writes that answer the system's text on failure.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::desktop {

/// Reads the whole file; anything but a regular file (a folder, a pipe, a
/// device) is refused without blocking. Failure: "cannot read <path>: <why>".
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

/// Writes `content` in place, creating the file or truncating what it held.
/// Failure: "cannot write <path>: <system text>".
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::string_view content);

}  // namespace quillmere::desktop
