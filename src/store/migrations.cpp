#include "store/migrations.hpp"

#include <system_error>

#include "store/statement.hpp"

namespace db::migrations {
namespace {

// The search tables: a summary per note, two indexes of each note's search
// text, of its pairs of code points with their positions and of its single
// code points (the tokenizers are the program's own, registered on every
// connection it opens), and the queue of notes to index again, with the title and content
// each had when queued (what the index holds for it). Only the queue is
// written by the triggers, so a program that knows none of this still writes
// `notes` as before. Every note present is queued: the program indexes them
// in steps after start. The pairs index holds one more row, under the
// smallest id, that the program checks at start: an index whose structure
// reads as empty has lost it.
constexpr const char* kSearchTables = R"sql(
CREATE TABLE note_summaries (
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    excerpt TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE VIRTUAL TABLE note_search_index USING fts5(text, content='', tokenize='quillmere_pieces');
CREATE VIRTUAL TABLE note_search_chars USING fts5(text, content='', detail=none, tokenize='quillmere_chars');
CREATE TABLE note_search_pending (
    id INTEGER PRIMARY KEY,
    title TEXT,
    content TEXT
);
CREATE TRIGGER note_search_on_insert AFTER INSERT ON notes BEGIN
    INSERT OR IGNORE INTO note_search_pending (id) VALUES (new.id);
END;
CREATE TRIGGER note_search_on_update AFTER UPDATE ON notes BEGIN
    INSERT OR IGNORE INTO note_search_pending (id, title, content) VALUES (old.id, old.title, old.content);
    INSERT OR IGNORE INTO note_search_pending (id) VALUES (new.id);
END;
CREATE TRIGGER note_search_on_delete AFTER DELETE ON notes BEGIN
    INSERT OR IGNORE INTO note_search_pending (id, title, content) VALUES (old.id, old.title, old.content);
END;
INSERT INTO note_search_index (rowid, text) VALUES (-9223372036854775808, char(10, 10));
INSERT OR IGNORE INTO note_search_pending (id) SELECT id FROM notes;
)sql";

constexpr Step kSteps[] = {
    // Earlier versions of notes and the trash.
    {1, R"sql(
CREATE TABLE note_versions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    note_id INTEGER NOT NULL,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    saved_at TEXT NOT NULL,
    recorded_at TEXT NOT NULL,
    size INTEGER NOT NULL
);
CREATE INDEX idx_note_versions_note ON note_versions (note_id, saved_at DESC);
CREATE TABLE deleted_notes (
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT NOT NULL
);
CREATE INDEX idx_deleted_notes_deleted_at ON deleted_notes (deleted_at DESC);
)sql"},
    // Summaries and the search index.
    {2, kSearchTables},
};

const char* const kBackupInfix = ".backup-v";

}  // namespace

std::span<const Step> steps() { return kSteps; }

const char* search_tables_sql() { return kSearchTables; }

int current_version() { return kSteps[std::size(kSteps) - 1].version; }

Result<int> file_version(sqlite3* connection) {
    auto statement = sql::Statement::prepare(connection, "PRAGMA user_version");
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    return *row ? static_cast<int>(statement->integer(0)) : 0;
}

std::filesystem::path backup_path(const std::filesystem::path& file, int from_version) {
    std::filesystem::path copy = file;
    copy += kBackupInfix + std::to_string(from_version);
    return copy;
}

Result<void> migrate(sqlite3* connection, const std::filesystem::path& file, bool keep_backup,
                     std::span<const Step> all_steps) {
    auto version = file_version(connection);
    if (!version) return std::unexpected(version.error());
    bool backed_up = !keep_backup;
    for (const Step& step : all_steps) {
        if (step.version <= *version) continue;
        if (!backed_up) {
            // VACUUM INTO refuses a target that exists; one left by a
            // migration that failed is of the same file and version.
            const std::filesystem::path copy = backup_path(file, *version);
            std::error_code ignored;
            std::filesystem::remove(copy, ignored);
            auto statement = sql::Statement::prepare(connection, "VACUUM INTO ?1");
            if (!statement) return std::unexpected(statement.error());
            if (auto ok = statement->bind(1, std::string_view(copy.native())); !ok) return ok;
            if (auto done = statement->step(); !done) return std::unexpected(done.error());
            backed_up = true;
        }
        sql::Transaction transaction(connection);
        if (!transaction.begun()) return transaction.begun();
        if (auto ok = sql::exec(connection, step.sql); !ok) return ok;
        const std::string mark = "PRAGMA user_version = " + std::to_string(step.version);
        if (auto ok = sql::exec(connection, mark.c_str()); !ok) return ok;
        if (auto ok = transaction.commit(); !ok) return ok;
    }
    return {};
}

void remove_backups(const std::filesystem::path& file) {
    for (int version = 0; version < current_version(); ++version) {
        std::error_code ignored;
        std::filesystem::remove(backup_path(file, version), ignored);
    }
}

}  // namespace db::migrations
