// Schema changes of the note store, in order, keyed by PRAGMA user_version.
//
// A file of version N has had steps 1..N applied. Each step runs in one
// transaction together with the new version number, so a file is always at
// some step's end, never between. A later change is one more row in the table.
// Steps only add tables and indexes beside `notes`: a program that knows only
// the notes table keeps working on a migrated file.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

struct sqlite3;

namespace db::migrations {

template <typename T>
using Result = std::expected<T, std::string>;

/// One schema step: the version a file has once `sql` has run on it.
struct Step {
    int version;
    const char* sql;
};

/// The program's steps, in order of version.
std::span<const Step> steps();

/// The statements that create the search tables, their triggers, and queue
/// every note (the step that added them; also what rebuilds them).
const char* search_tables_sql();

/// The version this program writes: the last step's.
int current_version();

/// The file's PRAGMA user_version.
Result<int> file_version(sqlite3* connection);

/// The copy made beside `file` before a file of `from_version` is migrated.
std::filesystem::path backup_path(const std::filesystem::path& file, int from_version);

/// Brings the file from its version up to the last of `all_steps`, one
/// transaction per step. When `keep_backup` is set (a file that held notes
/// before), a copy of it is first written with VACUUM INTO beside it and left
/// there. A failed step leaves the file at the end of the previous one and
/// answers the engine's message.
Result<void> migrate(sqlite3* connection, const std::filesystem::path& file, bool keep_backup,
                     std::span<const Step> all_steps = steps());

/// Removes the copies that earlier migrations left beside `file`: called once
/// a start found the file up to date, that is, after the start following a
/// migration went well.
void remove_backups(const std::filesystem::path& file);

}  // namespace db::migrations
