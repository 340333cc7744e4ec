/*
 * Keeps the sync state in SQLite: one record per note uid holding the latest exchanged version and
 * the local note it belongs to, a short history of exchanged versions for finding merge ancestors,
 * the mapping between local and portable picture names, and per-uid file facts (mtime, size,
 * inode, hash). apply_schema must run before the other calls; running it again changes nothing
 * because every statement uses IF NOT EXISTS. Each function prepares its own statement, which a
 * unique_ptr finalizes on every return path, and reports SQLite failures as the database's error
 * message through DbResult instead of throwing. Version vectors are stored as JSON text.
 */
#include "sync/side_tables.hpp"

#include <sqlite3.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace quillmere::sync {
namespace {

// How many exchanged versions a note keeps as merge ancestors.
constexpr int kKeptVersions = 8;

// sync_notes.note_id is UNIQUE but nullable, so many records may lack a local note while no two
// share one; sync_versions allows one row per uid and vector text, which relies on vector_json
// writing equal vectors as equal text.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sync_notes (
    uid TEXT PRIMARY KEY,
    note_id INTEGER UNIQUE,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    vector TEXT NOT NULL,
    stamp INTEGER NOT NULL,
    device TEXT NOT NULL,
    device_name TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    written TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS sync_versions (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    uid TEXT NOT NULL,
    vector TEXT NOT NULL,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    deleted INTEGER NOT NULL,
    UNIQUE (uid, vector)
);
CREATE TABLE IF NOT EXISTS sync_pictures (
    local_name TEXT PRIMARY KEY,
    portable_name TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_sync_pictures_portable ON sync_pictures (portable_name);
CREATE TABLE IF NOT EXISTS sync_own_files (
    uid TEXT PRIMARY KEY,
    mtime_ns INTEGER NOT NULL,
    size INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    sha256 TEXT NOT NULL
);
)sql";

// This column order is the order read_record reads by index and put_record binds ?1..?12; all
// three must change together.
constexpr const char* kRecordColumns =
    "uid, note_id, title, content, deleted, vector, stamp, device, device_name, created_at, "
    "updated_at, written";

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

// SQLITE_ROW and SQLITE_DONE are the success codes of sqlite3_step, so one check serves both
// prepare and step results.
DbResult<void> check(sqlite3* db, int code) {
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return {};
    return std::unexpected(std::string(sqlite3_errmsg(db)));
}

DbResult<Stmt> prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    // The handle is owned before the code is checked, so a statement SQLite hands back despite an
    // error is still finalized.
    Stmt owned(raw);
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return owned;
}

// An empty view may have a null data pointer, which SQLite would bind as NULL; "" keeps it an
// empty text value that the NOT NULL columns accept. SQLITE_TRANSIENT makes SQLite copy the bytes,
// so temporaries such as vector_json's result can be bound.
void bind_text(sqlite3_stmt* s, int index, std::string_view text) {
    sqlite3_bind_text64(s, index, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

// The length comes from sqlite3_column_bytes, so embedded zero bytes survive; a NULL column reads
// as an empty string.
std::string column_text(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
                : std::string();
}

// note_id is set only when the column is not NULL; vector text that fails to parse becomes an
// empty vector, not an error.
NoteRecord read_record(sqlite3_stmt* s) {
    NoteRecord record;
    record.version.uid = column_text(s, 0);
    if (sqlite3_column_type(s, 1) != SQLITE_NULL) record.note_id = sqlite3_column_int64(s, 1);
    record.version.title = column_text(s, 2);
    record.version.content = column_text(s, 3);
    record.version.deleted = sqlite3_column_int(s, 4) != 0;
    record.version.vector = vector_from_json(column_text(s, 5));
    record.version.stamp = sqlite3_column_int64(s, 6);
    record.version.device = column_text(s, 7);
    record.version.device_name = column_text(s, 8);
    record.version.created_at = column_text(s, 9);
    record.version.updated_at = column_text(s, 10);
    record.written = column_text(s, 11);
    return record;
}

}  // namespace

DbResult<void> exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Prefers sqlite3_exec's own message; sqlite3_free on a null pointer does nothing.
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        return std::unexpected(message);
    }
    return {};
}

DbResult<void> apply_schema(sqlite3* db) { return exec(db, kSchema); }

std::string vector_json(const VersionVector& vector) {
    // nlohmann's default object keeps keys sorted, so equal vectors give the same text whatever
    // the insertion order, which the UNIQUE (uid, vector) constraint and the vector = ?2 lookup
    // depend on. Example: {B:2, A:1} dumps as {"A":1,"B":2}.
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [device, count] : vector) out[device] = count;
    return out.dump();
}

VersionVector vector_from_json(std::string_view text) {
    VersionVector out;
    // Parsing without exceptions yields a discarded value on bad text, which is not an object, so
    // bad text gives an empty vector; entries whose counts are not unsigned numbers (negative,
    // fractional, strings) are skipped one by one.
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) return out;
    for (const auto& [device, count] : value.items()) {
        if (count.is_number_unsigned()) out[device] = count.get<std::uint64_t>();
    }
    return out;
}

DbResult<std::vector<NoteRecord>> all_records(sqlite3* db) {
    auto s = prepare(db, std::string("SELECT ") + kRecordColumns + " FROM sync_notes");
    if (!s) return std::unexpected(s.error());
    std::vector<NoteRecord> out;
    int code;
    while ((code = sqlite3_step(s->get())) == SQLITE_ROW) out.push_back(read_record(s->get()));
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return out;
}

DbResult<std::optional<NoteRecord>> record_by_uid(sqlite3* db, std::string_view uid) {
    auto s =
        prepare(db, std::string("SELECT ") + kRecordColumns + " FROM sync_notes WHERE uid = ?1");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, uid);
    const int code = sqlite3_step(s->get());
    // uid is the primary key, so at most one row can match.
    if (code == SQLITE_ROW) return read_record(s->get());
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return std::nullopt;
}

DbResult<void> put_record(sqlite3* db, const NoteRecord& record) {
    // INSERT OR REPLACE replaces the row with the same uid and, because note_id is UNIQUE too,
    // also deletes any other row already holding this note_id.
    auto s = prepare(db, std::string("INSERT OR REPLACE INTO sync_notes (") + kRecordColumns +
                             ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (!s) return std::unexpected(s.error());
    const Version& v = record.version;
    bind_text(s->get(), 1, v.uid);
    // An absent note_id is stored as NULL, which the UNIQUE constraint lets many rows share.
    if (record.note_id) {
        sqlite3_bind_int64(s->get(), 2, *record.note_id);
    } else {
        sqlite3_bind_null(s->get(), 2);
    }
    bind_text(s->get(), 3, v.title);
    bind_text(s->get(), 4, v.content);
    sqlite3_bind_int(s->get(), 5, v.deleted ? 1 : 0);
    bind_text(s->get(), 6, vector_json(v.vector));
    sqlite3_bind_int64(s->get(), 7, v.stamp);
    bind_text(s->get(), 8, v.device);
    bind_text(s->get(), 9, v.device_name);
    bind_text(s->get(), 10, v.created_at);
    bind_text(s->get(), 11, v.updated_at);
    bind_text(s->get(), 12, record.written);
    return check(db, sqlite3_step(s->get()));
}

DbResult<std::optional<std::string>> uid_of_note(sqlite3* db, std::int64_t id) {
    // note_id is UNIQUE, so a single step finds the only possible row.
    auto s = prepare(db, "SELECT uid FROM sync_notes WHERE note_id = ?1");
    if (!s) return std::unexpected(s.error());
    sqlite3_bind_int64(s->get(), 1, id);
    const int code = sqlite3_step(s->get());
    if (code == SQLITE_ROW) return column_text(s->get(), 0);
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return std::nullopt;
}

DbResult<std::optional<std::int64_t>> note_of_uid(sqlite3* db, std::string_view uid) {
    // The IS NOT NULL filter makes a record without a local note read as nullopt, the same as no
    // record.
    auto s = prepare(db, "SELECT note_id FROM sync_notes WHERE uid = ?1 AND note_id IS NOT NULL");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, uid);
    const int code = sqlite3_step(s->get());
    if (code == SQLITE_ROW) return sqlite3_column_int64(s->get(), 0);
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return std::nullopt;
}

DbResult<void> remember_version(sqlite3* db, const Version& version) {
    // With UNIQUE (uid, vector), INSERT OR IGNORE keeps the first text stored under a vector; a
    // later version with that vector but other text is not stored, and remembers then answers
    // false for it.
    auto s = prepare(db,
                     "INSERT OR IGNORE INTO sync_versions (uid, vector, title, content, deleted) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, version.uid);
    bind_text(s->get(), 2, vector_json(version.vector));
    bind_text(s->get(), 3, version.title);
    bind_text(s->get(), 4, version.content);
    sqlite3_bind_int(s->get(), 5, version.deleted ? 1 : 0);
    if (auto ok = check(db, sqlite3_step(s->get())); !ok) return ok;
    // Trimming runs on every call, even when the insert was ignored, keeping the kKeptVersions
    // rows with the highest seq for this uid; AUTOINCREMENT never reuses a seq, so highest means
    // most recently stored.
    auto trim = prepare(db,
                        "DELETE FROM sync_versions WHERE uid = ?1 AND seq NOT IN "
                        "(SELECT seq FROM sync_versions WHERE uid = ?1 ORDER BY seq DESC LIMIT " +
                            std::to_string(kKeptVersions) + ")");
    if (!trim) return std::unexpected(trim.error());
    bind_text(trim->get(), 1, version.uid);
    return check(db, sqlite3_step(trim->get()));
}

DbResult<bool> remembers(sqlite3* db, const Version& version) {
    auto s = prepare(db,
                     "SELECT title, content, deleted FROM sync_versions WHERE uid = ?1 AND "
                     "vector = ?2");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, version.uid);
    bind_text(s->get(), 2, vector_json(version.vector));
    const int code = sqlite3_step(s->get());
    // True only when the row under the same uid and vector text also holds the same title, content
    // and deleted flag.
    if (code == SQLITE_ROW) {
        return column_text(s->get(), 0) == version.title &&
               column_text(s->get(), 1) == version.content &&
               (sqlite3_column_int(s->get(), 2) != 0) == version.deleted;
    }
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return false;
}

DbResult<std::optional<Version>> common_ancestor(sqlite3* db, std::string_view uid,
                                                 const Version& a, const Version& b) {
    auto s = prepare(db,
                     "SELECT vector, title, content, deleted FROM sync_versions WHERE uid = ?1 "
                     "ORDER BY seq DESC");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, uid);
    std::optional<Version> best;
    std::uint64_t best_total = 0;
    int code;
    while ((code = sqlite3_step(s->get())) == SQLITE_ROW) {
        Version v;
        v.uid = std::string(uid);
        v.vector = vector_from_json(column_text(s->get(), 0));
        // The cheap vector checks run before title and content are read; a candidate must have
        // been seen by both a and b.
        if (!seen_by(v.vector, a.vector) || !seen_by(v.vector, b.vector)) continue;
        std::uint64_t total = 0;
        // The counter sum ranks candidates, favouring the one that has seen the most saves; only a
        // strictly larger total replaces best, so ties go to the newer row. Example: with a at
        // {A:3,B:1} and b at {A:2,B:2}, a stored {A:2,B:1} (total 3) beats {A:1,B:1}, while {A:3}
        // is skipped because b has not seen it.
        for (const auto& [device, count] : v.vector) total += count;
        if (best && total <= best_total) continue;
        v.title = column_text(s->get(), 1);
        v.content = column_text(s->get(), 2);
        v.deleted = sqlite3_column_int(s->get(), 3) != 0;
        // Rejects a candidate that ancestor_of refuses for either side, such as one under a's own
        // vector whose text differs from a's.
        if (!ancestor_of(v, a) || !ancestor_of(v, b)) continue;
        best = std::move(v);
        best_total = total;
    }
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    // nullopt when no stored version qualifies.
    return best;
}

namespace {

// first is the index of mtime_ns, so one reader serves queries with and without a leading uid
// column; the inode travels through a signed 64-bit column and is cast back, matching
// put_own_file.
OwnFile read_own_file(sqlite3_stmt* s, int first) {
    OwnFile file;
    file.mtime_ns = sqlite3_column_int64(s, first);
    file.size = sqlite3_column_int64(s, first + 1);
    file.inode = static_cast<std::uint64_t>(sqlite3_column_int64(s, first + 2));
    file.sha256 = column_text(s, first + 3);
    return file;
}

}  // namespace

DbResult<std::map<std::string, OwnFile>> all_own_files(sqlite3* db) {
    auto s = prepare(db, "SELECT uid, mtime_ns, size, inode, sha256 FROM sync_own_files");
    if (!s) return std::unexpected(s.error());
    std::map<std::string, OwnFile> out;
    int code;
    while ((code = sqlite3_step(s->get())) == SQLITE_ROW)
        out.emplace(column_text(s->get(), 0), read_own_file(s->get(), 1));
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return out;
}

DbResult<std::optional<OwnFile>> own_file(sqlite3* db, std::string_view uid) {
    auto s = prepare(db, "SELECT mtime_ns, size, inode, sha256 FROM sync_own_files WHERE uid = ?1");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, uid);
    const int code = sqlite3_step(s->get());
    if (code == SQLITE_ROW) return read_own_file(s->get(), 0);
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return std::nullopt;
}

DbResult<void> put_own_file(sqlite3* db, std::string_view uid, const OwnFile& file) {
    auto s = prepare(db,
                     "INSERT OR REPLACE INTO sync_own_files (uid, mtime_ns, size, inode, sha256) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, uid);
    sqlite3_bind_int64(s->get(), 2, file.mtime_ns);
    sqlite3_bind_int64(s->get(), 3, file.size);
    sqlite3_bind_int64(s->get(), 4, static_cast<sqlite3_int64>(file.inode));
    bind_text(s->get(), 5, file.sha256);
    return check(db, sqlite3_step(s->get()));
}

DbResult<std::optional<std::string>> portable_picture(sqlite3* db, std::string_view local_name) {
    auto s = prepare(db, "SELECT portable_name FROM sync_pictures WHERE local_name = ?1");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, local_name);
    const int code = sqlite3_step(s->get());
    if (code == SQLITE_ROW) return column_text(s->get(), 0);
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return std::nullopt;
}

DbResult<std::optional<std::string>> local_picture(sqlite3* db, std::string_view portable_name) {
    // portable_name is indexed but not unique, so several local files can share one portable name;
    // ordering by local_name picks the same one each time.
    auto s = prepare(db,
                     "SELECT local_name FROM sync_pictures WHERE portable_name = ?1 ORDER BY "
                     "local_name LIMIT 1");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, portable_name);
    const int code = sqlite3_step(s->get());
    if (code == SQLITE_ROW) return column_text(s->get(), 0);
    if (auto ok = check(db, code); !ok) return std::unexpected(ok.error());
    return std::nullopt;
}

DbResult<void> put_picture(sqlite3* db, std::string_view local_name,
                           std::string_view portable_name) {
    // local_name is the primary key, so putting a name again replaces its old portable name.
    auto s = prepare(
        db, "INSERT OR REPLACE INTO sync_pictures (local_name, portable_name) VALUES (?1, ?2)");
    if (!s) return std::unexpected(s.error());
    bind_text(s->get(), 1, local_name);
    bind_text(s->get(), 2, portable_name);
    return check(db, sqlite3_step(s->get()));
}

}  // namespace quillmere::sync
