// The sync engine's own tables in the note store, beside `notes` (whose shape
// they never touch): each note's uid and the version this machine holds, the
// last versions exchanged (the ancestors of a three-way merge), and the
// portable names of local pictures.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/merge.hpp"

struct sqlite3;

namespace quillmere::sync {

template <typename T>
using DbResult = std::expected<T, std::string>;

/// Idempotent: CREATE TABLE IF NOT EXISTS.
DbResult<void> apply_schema(sqlite3* db);

/// One note as this machine holds it, in portable form.
struct NoteRecord {
    Version version;                      // uid, title, content, deleted, vector, stamp, device...
    std::optional<std::int64_t> note_id;  // the local row; none once deleted here
    std::string written;                  // vector_text of what our own file holds ("" none)
};

DbResult<std::vector<NoteRecord>> all_records(sqlite3* db);
DbResult<std::optional<NoteRecord>> record_by_uid(sqlite3* db, std::string_view uid);
DbResult<void> put_record(sqlite3* db, const NoteRecord& record);
DbResult<std::optional<std::string>> uid_of_note(sqlite3* db, std::int64_t id);
DbResult<std::optional<std::int64_t>> note_of_uid(sqlite3* db, std::string_view uid);

/// Remembers a version as exchanged; keeps the latest few per note.
DbResult<void> remember_version(sqlite3* db, const Version& version);
/// True when this exact version (vector and text) is remembered.
DbResult<bool> remembers(sqlite3* db, const Version& version);
/// The latest remembered version that both versions can have come from (see
/// ancestor_of).
DbResult<std::optional<Version>> common_ancestor(sqlite3* db, std::string_view uid,
                                                 const Version& a, const Version& b);

/// This machine's own note file as it last wrote it (or found it holding the
/// version it holds itself): where it is on disk and a hash of its bytes, so
/// that a version another writer put there is told apart from our own.
struct OwnFile {
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    std::string sha256;
    bool same_place(const OwnFile& other) const {
        return mtime_ns == other.mtime_ns && size == other.size && inode == other.inode;
    }
};
DbResult<std::map<std::string, OwnFile>> all_own_files(sqlite3* db);  // by note uid
DbResult<std::optional<OwnFile>> own_file(sqlite3* db, std::string_view uid);
DbResult<void> put_own_file(sqlite3* db, std::string_view uid, const OwnFile& file);

DbResult<std::optional<std::string>> portable_picture(sqlite3* db, std::string_view local_name);
DbResult<std::optional<std::string>> local_picture(sqlite3* db, std::string_view portable_name);
DbResult<void> put_picture(sqlite3* db, std::string_view local_name,
                           std::string_view portable_name);

/// Runs `sql` (no results).
DbResult<void> exec(sqlite3* db, const char* sql);

std::string vector_json(const VersionVector& vector);
VersionVector vector_from_json(std::string_view text);

}  // namespace quillmere::sync
