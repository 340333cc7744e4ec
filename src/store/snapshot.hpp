// Reading the whole note store from outside the running program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "store/note.hpp"

namespace db {

/// Every note of the database file `file`, by id, read in one read
/// transaction on a connection of its own opened read-only: the file is never
/// created, its schema never touched, and a program writing to it at the same
/// time (write-ahead log) is neither blocked nor seen half-way. A file that
/// does not exist answers "找不到笔记数据库：<file>"; other failures the
/// engine's text.
std::expected<std::vector<models::Note>, std::string> read_notes_snapshot(
    const std::filesystem::path& file);

}  // namespace db
