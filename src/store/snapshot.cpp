/*
 * Reads every note row out of a database file through a private read-only SQLite connection, for
 * callers outside the running program. The two deleter structs let unique_ptr close the connection
 * and finalise the statement on every early return. engine_error turns a return code into the
 * message text. All rows are read between one BEGIN and COMMIT.
 */
#include "store/snapshot.hpp"

#include <sqlite3.h>

#include <memory>
#include <system_error>

namespace db {
namespace {

struct Close {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// The connection's own message names the failing detail and is preferred. When there is no
// connection, or it gives no message, the generic text for the code is used.
std::unexpected<std::string> engine_error(sqlite3* connection, int code) {
    const char* message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
    return std::unexpected(std::string(message ? message : sqlite3_errstr(code)));
}

// The text is fetched before the byte count, so the count is the length of that UTF-8 text. A NULL
// column gives an empty string, and the explicit length keeps any embedded zero bytes.
std::string text_at(sqlite3_stmt* statement, int column) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return std::string(data ? data : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace

std::expected<std::vector<models::Note>, std::string> read_notes_snapshot(
    const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::unexpected("找不到笔记数据库：" + file.string());
    }
    sqlite3* raw = nullptr;
    // No URI interpretation: the path is a path. Read-only: never created,
    // never changed (SQLite may still add the -shm file a reader needs).
    const int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // The handle is owned before the code is checked, because sqlite3_open_v2 can hand back a
    // handle even when it fails, and that handle must be closed too.
    std::unique_ptr<sqlite3, Close> connection(raw);
    if (code != SQLITE_OK) return engine_error(connection.get(), code);
    // The running program may hold the write lock for a moment, or be
    // checkpointing; wait for it instead of failing at once.
    sqlite3_busy_timeout(connection.get(), 5000);
    // A deferred BEGIN takes its read lock at the first step and keeps it until COMMIT, so every
    // row comes from the same state of the file.
    if (int begun = sqlite3_exec(connection.get(), "BEGIN", nullptr, nullptr, nullptr);
        begun != SQLITE_OK) {
        return engine_error(connection.get(), begun);
    }
    sqlite3_stmt* raw_statement = nullptr;
    const int prepared = sqlite3_prepare_v2(
        connection.get(),
        "SELECT id, title, content, created_at, updated_at FROM notes ORDER BY id", -1,
        &raw_statement, nullptr);
    std::unique_ptr<sqlite3_stmt, Finalize> statement(raw_statement);
    if (prepared != SQLITE_OK) return engine_error(connection.get(), prepared);
    std::vector<models::Note> notes;
    for (;;) {
        const int step = sqlite3_step(statement.get());
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return engine_error(connection.get(), step);
        models::Note note;
        note.id = sqlite3_column_int64(statement.get(), 0);
        note.title = text_at(statement.get(), 1);
        note.content = text_at(statement.get(), 2);
        note.created_at = text_at(statement.get(), 3);
        note.updated_at = text_at(statement.get(), 4);
        notes.push_back(std::move(note));
    }
    // The statement is finalised before COMMIT, so none is still active when the transaction ends.
    // COMMIT's result is not checked, since nothing was written.
    statement.reset();
    sqlite3_exec(connection.get(), "COMMIT", nullptr, nullptr, nullptr);
    return notes;
}

}  // namespace db
