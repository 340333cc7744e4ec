// Earlier versions of notes and the trash: the parts of db::Database that
// keep what a save replaced or a delete removed.
#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "store/database.hpp"
#include "store/retention.hpp"
#include "store/statement.hpp"
#include "store/timestamp.hpp"

namespace db {
namespace {

using sql::Statement;

// Parameters bind in order through run: note id, title, content, the saved_at the caller passes,
// the clock time of recording, and the byte size.
constexpr const char* kInsertVersion =
    "INSERT INTO note_versions (note_id, title, content, saved_at, recorded_at, size) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// Takes the latest version by insertion id, not by saved_at, because recorded_at is what the
// session interval is measured against.
constexpr const char* kLastRecorded =
    "SELECT recorded_at FROM note_versions WHERE note_id = ?1 ORDER BY id DESC LIMIT 1";
// Newest saved first, ties going to the later insertion; this list, with its sizes, is what
// versions_to_drop chooses from.
constexpr const char* kVersionStamps =
    "SELECT id, saved_at, size FROM note_versions WHERE note_id = ?1 ORDER BY saved_at DESC, id "
    "DESC";
constexpr const char* kDeleteVersion = "DELETE FROM note_versions WHERE id = ?1";
constexpr const char* kListVersions =
    "SELECT id, note_id, title, saved_at, size FROM note_versions WHERE note_id = ?1 "
    "ORDER BY saved_at DESC, id DESC";
constexpr const char* kGetVersion =
    "SELECT id, note_id, title, saved_at, size, content FROM note_versions WHERE note_id = ?1 AND "
    "id = ?2";
// updated_at becomes the time of the restore, not the version's saved_at.
constexpr const char* kRestoreText =
    "UPDATE notes SET title = ?1, content = ?2, updated_at = ?3 WHERE id = ?4";
// OR REPLACE overwrites a trash row that already has this id; for an id with no live note nothing
// is copied.
constexpr const char* kCopyToTrash =
    "INSERT OR REPLACE INTO deleted_notes (id, title, content, created_at, updated_at, deleted_at) "
    "SELECT id, title, content, created_at, updated_at, ?2 FROM notes WHERE id = ?1";
constexpr const char* kDeleteNote = "DELETE FROM notes WHERE id = ?1";
constexpr const char* kListTrash =
    "SELECT id, title, content, created_at, updated_at, deleted_at FROM deleted_notes "
    "ORDER BY deleted_at DESC, id DESC";
constexpr const char* kGetTrashed =
    "SELECT id, title, content, created_at, updated_at, deleted_at FROM deleted_notes WHERE id = "
    "?1";
// The note comes back with its own id and its original created and updated times.
constexpr const char* kPutBack =
    "INSERT INTO notes (id, title, content, created_at, updated_at) "
    "SELECT id, title, content, created_at, updated_at FROM deleted_notes WHERE id = ?1";
constexpr const char* kDropFromTrash = "DELETE FROM deleted_notes WHERE id = ?1";
// Versions go with the note only while no live note has its id.
constexpr const char* kDropVersions =
    "DELETE FROM note_versions WHERE note_id = ?1 AND NOT EXISTS (SELECT 1 FROM notes WHERE id = "
    "?1)";
// Compares stamps as text, against a cutoff made by format_timestamp.
constexpr const char* kExpired = "SELECT id FROM deleted_notes WHERE deleted_at < ?1";

/// Binds each value in order from parameter 1 and steps once.
template <typename... Values>
Result<void> run(sqlite3* connection, const char* sql_text, const Values&... values) {
    // Meant for writes: any rows after the first step are never read.
    auto statement = Statement::prepare(connection, sql_text);
    if (!statement) return std::unexpected(statement.error());
    int index = 0;
    // A default Result<void> holds success, so the first bind always runs.
    Result<void> bound;
    ((bound = bound ? statement->bind(++index, values) : bound), ...);
    if (!bound) return bound;
    if (auto done = statement->step(); !done) return std::unexpected(done.error());
    return {};
}

// Columns follow kListVersions and kGetVersion; only kGetVersion has column 5, so with_content
// must be false for a listing.
NoteVersion read_version(const Statement& statement, bool with_content) {
    NoteVersion version;
    version.version = statement.integer(0);
    version.note_id = statement.integer(1);
    version.title = statement.text(2);
    version.saved_at = statement.text(3);
    version.size = statement.integer(4);
    if (with_content) version.content = statement.text(5);
    return version;
}

// Column order shared by kListTrash and kGetTrashed.
DeletedNote read_deleted(const Statement& statement) {
    DeletedNote deleted;
    deleted.note.id = statement.integer(0);
    deleted.note.title = statement.text(1);
    deleted.note.content = statement.text(2);
    deleted.note.created_at = statement.text(3);
    deleted.note.updated_at = statement.text(4);
    deleted.deleted_at = statement.text(5);
    return deleted;
}

}  // namespace

Result<void> Database::keep_version(std::int64_t id, std::string_view title,
                                    std::string_view content, std::string_view saved_at) {
    sqlite3* connection = m_connection.get();
    // One clock reading serves the interval check, the recorded_at stamp and the thinning, so all
    // three agree.
    const auto now = m_clock();
    // Within a session, one version per kVersionInterval: autosave runs every
    // few seconds and each save must not become a version of its own.
    if (m_sessions.contains(id)) {
        auto last = Statement::prepare(connection, kLastRecorded);
        if (!last) return std::unexpected(last.error());
        if (auto ok = last->bind(1, id); !ok) return ok;
        auto row = last->step();
        if (!row) return std::unexpected(row.error());
        // No earlier version at all: this one is always recorded.
        if (*row) {
            const auto recorded = parse_timestamp(last->text(0));
            // A recorded_at that cannot be parsed does not hold back a new version.
            if (recorded && now - *recorded < kVersionInterval) return {};
        }
    }
    const std::string stamp = format_timestamp(now);
    // Bytes, not characters: title "ab" with content "xyz" gives 5.
    const auto size = static_cast<std::int64_t>(title.size() + content.size());
    if (auto ok = run(connection, kInsertVersion, id, title, content, saved_at,
                      std::string_view(stamp), size);
        !ok) {
        return ok;
    }

    // Thin the note's history by age and size.
    std::vector<VersionStamp> stamps;
    {
        // The statement lives in this block so it is finished before the deletes below run.
        auto statement = Statement::prepare(connection, kVersionStamps);
        if (!statement) return std::unexpected(statement.error());
        if (auto ok = statement->bind(1, id); !ok) return ok;
        for (;;) {
            auto row = statement->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            // A stamp that cannot be read counts as saved now: kept, not lost.
            stamps.push_back({statement->integer(0),
                              parse_timestamp(statement->text(1)).value_or(now),
                              statement->integer(2)});
        }
    }
    // Each drop is its own statement; a failure part way leaves the new version and the earlier
    // drops written unless the caller's transaction is left uncommitted.
    for (std::int64_t dropped : versions_to_drop(stamps, now)) {
        if (auto ok = run(connection, kDeleteVersion, dropped); !ok) return ok;
    }
    return {};
}

Result<std::vector<NoteVersion>> Database::list_note_versions(std::int64_t id) {
    // A note with no versions, or an id that matches no note, gives an empty list.
    auto statement = Statement::prepare(m_connection.get(), kListVersions);
    if (!statement) return std::unexpected(statement.error());
    if (auto ok = statement->bind(1, id); !ok) return std::unexpected(ok.error());
    std::vector<NoteVersion> versions;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return versions;
        versions.push_back(read_version(*statement, false));
    }
}

// Both ids must match, so a version id that belongs to another note answers kNoVersion.
Result<NoteVersion> Database::get_note_version(std::int64_t id, std::int64_t version) {
    auto statement = Statement::prepare(m_connection.get(), kGetVersion);
    if (!statement) return std::unexpected(statement.error());
    if (auto ok = statement->bind(1, id); !ok) return std::unexpected(ok.error());
    if (auto ok = statement->bind(2, version); !ok) return std::unexpected(ok.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(std::string(kNoVersion));
    return read_version(*statement, true);
}

Result<models::Note> Database::restore_note_version(std::int64_t id, std::int64_t version) {
    // A read-only store is refused before anything is read or written.
    if (auto writable = try_writable(); !writable) return std::unexpected(writable.error());
    // The stamp is taken once, outside the transaction, and becomes the note's updated_at.
    const std::string stamp = now_stamp();
    {
        // Keeping the current text and replacing it happen in one transaction, so a failure at any
        // step commits neither.
        sql::Transaction transaction(m_connection.get());
        if (!transaction.begun()) return std::unexpected(transaction.begun().error());
        // An unknown note id fails here, before anything is written.
        auto current = get_note(id);
        if (!current) return std::unexpected(current.error());
        auto earlier = get_note_version(id, version);
        if (!earlier) return std::unexpected(earlier.error());
        // When the version already matches the current text, no duplicate version is recorded.
        if (current->title != earlier->title || current->content != earlier->content) {
            // Kept whatever the session: the restore must be undoable.
            m_sessions.erase(id);
            // The current text is kept under its own updated_at as saved_at.
            auto kept = keep_version(id, current->title, current->content, current->updated_at);
            if (!kept) return std::unexpected(kept.error());
        }
        if (auto ok = run(m_connection.get(), kRestoreText, std::string_view(earlier->title),
                          std::string_view(earlier->content), std::string_view(stamp), id);
            !ok) {
            return std::unexpected(ok.error());
        }
        if (auto ok = transaction.commit(); !ok) return std::unexpected(ok.error());
    }
    // Editing on from here is a session that began with the restored text.
    m_sessions.insert(id);
    // Read again so the caller sees the new updated_at.
    return get_note(id);
}

// The next keep_version for this id records a version whatever the interval.
void Database::end_note_session(std::int64_t id) { m_sessions.erase(id); }

Result<void> Database::move_to_trash(std::int64_t id) {
    const std::string stamp = now_stamp();
    // The copy must run before the delete, because it reads the row from notes; both commit
    // together or not at all.
    sql::Transaction transaction(m_connection.get());
    if (!transaction.begun()) return transaction.begun();
    if (auto ok = run(m_connection.get(), kCopyToTrash, id, std::string_view(stamp)); !ok)
        return ok;
    // Versions are left in place: they go only when the note is erased from the trash.
    if (auto ok = run(m_connection.get(), kDeleteNote, id); !ok) return ok;
    if (auto ok = transaction.commit(); !ok) return ok;
    // Cleared only once the commit has succeeded.
    m_sessions.erase(id);
    return {};
}

Result<std::vector<DeletedNote>> Database::list_deleted_notes() {
    // Most recently deleted first, ties going to the higher id.
    auto statement = Statement::prepare(m_connection.get(), kListTrash);
    if (!statement) return std::unexpected(statement.error());
    std::vector<DeletedNote> notes;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return notes;
        notes.push_back(read_deleted(*statement));
    }
}

Result<models::Note> Database::restore_deleted_note(std::int64_t id) {
    if (auto writable = try_writable(); !writable) return std::unexpected(writable.error());
    {
        sql::Transaction transaction(m_connection.get());
        if (!transaction.begun()) return std::unexpected(transaction.begun().error());
        // The presence check is needed because kPutBack on an id not in the trash inserts nothing
        // and would otherwise report success.
        auto statement = Statement::prepare(m_connection.get(), kGetTrashed);
        if (!statement) return std::unexpected(statement.error());
        if (auto ok = statement->bind(1, id); !ok) return std::unexpected(ok.error());
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::unexpected(std::string(kNotInTrash));
        // Put back before dropping, since kPutBack reads the trash row; the note's versions, still
        // keyed by its id, are found again.
        if (auto ok = run(m_connection.get(), kPutBack, id); !ok)
            return std::unexpected(ok.error());
        if (auto ok = run(m_connection.get(), kDropFromTrash, id); !ok)
            return std::unexpected(ok.error());
        if (auto ok = transaction.commit(); !ok) return std::unexpected(ok.error());
    }
    return get_note(id);
}

Result<void> Database::erase_from_trash(std::int64_t id) {
    // Opens no transaction of its own; each caller wraps it so the trash row and the versions go
    // together.
    if (auto ok = run(m_connection.get(), kDropFromTrash, id); !ok) return ok;
    return run(m_connection.get(), kDropVersions, id);
}

Result<void> Database::erase_deleted_note(std::int64_t id) {
    // A read-only store is refused before the transaction begins.
    if (auto writable = try_writable(); !writable) return std::unexpected(writable.error());
    sql::Transaction transaction(m_connection.get());
    if (!transaction.begun()) return transaction.begun();
    if (auto ok = erase_from_trash(id); !ok) return ok;
    return transaction.commit();
}

Result<int> Database::purge_deleted_notes() {
    // Cutoff is now minus kTrashDays; every trash row deleted before it expires.
    const std::string cutoff = format_timestamp(m_clock() - std::chrono::days{kTrashDays});
    std::vector<std::int64_t> expired;
    {
        // Ids are collected and the statement finished before any write begins.
        auto statement = Statement::prepare(m_connection.get(), kExpired);
        if (!statement) return std::unexpected(statement.error());
        if (auto ok = statement->bind(1, std::string_view(cutoff)); !ok)
            return std::unexpected(ok.error());
        for (;;) {
            auto row = statement->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            expired.push_back(statement->integer(0));
        }
    }
    if (expired.empty()) return 0;  // the usual start writes nothing
    sql::Transaction transaction(m_connection.get());
    if (!transaction.begun()) return std::unexpected(transaction.begun().error());
    // All expired notes go in one transaction: one failure returns before the commit, so none of
    // them are erased.
    for (std::int64_t id : expired) {
        if (auto ok = erase_from_trash(id); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = transaction.commit(); !ok) return std::unexpected(ok.error());
    // The number of trashed notes erased.
    return static_cast<int>(expired.size());
}

}  // namespace db
