// Whole-file reads and writes of the program's own small files in the data
// folder. Neither follows a symbolic link or waits on what is not a regular
// file (a named pipe put in the file's place would otherwise hold the main
// loop, and with it every signal, for ever).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::desktop {

/// Reads the whole file. A link (followed nowhere), a folder, a pipe or a
/// device is refused without blocking. Failure: "cannot read <path>: <why>".
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

/// Replaces the file with `content`: writes a new file beside it, then renames
/// it over the old one, so a reader sees the old text or the new, never a part.
/// Whatever stands at `path` and is not a regular file (a link, a pipe, a
/// folder) is refused and left as it is; the new file never leaves the
/// folder. Failure: "cannot write <path>: <why>", with no temporary file left.
std::expected<void, std::string> replace_whole_file(const std::filesystem::path& path,
                                                    std::string_view content);

/// Why `mode` (st_mode of lstat) is no regular file, in words; empty for a
/// regular file.
std::string not_a_regular_file(unsigned mode);

}  // namespace quillmere::desktop
