#include "store/database.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <utility>

#include "store/migrations.hpp"
#include "store/statement.hpp"
#include "store/timestamp.hpp"

namespace db {
namespace {

// How long a statement waits for a lock another connection holds before it
// gives up with "database is locked".
constexpr int kBusyTimeoutMs = 5000;

// Run once after every open, only once the file has been found to be this
// program's store (or empty). The index serves the listing order.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_notes_updated_at ON notes (updated_at DESC);
)sql";

constexpr const char* kListAll =
    "SELECT id, title, content, created_at, updated_at FROM notes "
    "ORDER BY updated_at DESC, id DESC";
constexpr const char* kListMatching =
    "SELECT id, title, content, created_at, updated_at FROM notes "
    "WHERE title LIKE '%' || ?1 || '%' OR content LIKE '%' || ?1 || '%' "
    "ORDER BY updated_at DESC, id DESC";
constexpr const char* kInsert =
    "INSERT INTO notes (title, content, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)";
constexpr const char* kSelectOne =
    "SELECT id, title, content, created_at, updated_at FROM notes WHERE id = ?1";
constexpr const char* kUpdate =
    "UPDATE notes SET title = ?1, content = ?2, updated_at = ?3 WHERE id = ?4";
constexpr const char* kListContaining =
    "SELECT id, title, content, created_at, updated_at FROM notes "
    "WHERE instr(content, ?1) > 0 ORDER BY updated_at DESC, id DESC";

using sql::check;
using sql::Statement;

const char* kColumnNames[] = {"id", "title", "content", "created_at", "updated_at"};

Result<std::string> text_column(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) {
        return std::unexpected(std::string("Invalid column type at index ") +
                               std::to_string(column) + " (" + kColumnNames[column] +
                               "): expected text");
    }
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    return std::string(data ? data : "", static_cast<std::size_t>(size));
}

/// Reads the current row by position: id as an integer, the rest as text.
Result<models::Note> map_note(sqlite3_stmt* statement) {
    if (sqlite3_column_type(statement, 0) != SQLITE_INTEGER) {
        return std::unexpected(
            std::string("Invalid column type at index 0 (id): expected an integer"));
    }
    models::Note note;
    note.id = sqlite3_column_int64(statement, 0);
    std::string* fields[] = {&note.title, &note.content, &note.created_at, &note.updated_at};
    for (int column = 1; column <= 4; ++column) {
        auto text = text_column(statement, column);
        if (!text) return std::unexpected(text.error());
        *fields[column - 1] = std::move(*text);
    }
    return note;
}

/// The rows of a listing. A row that cannot be read as a note (a title that is
/// not text, say) is left out so that every other note still lists; it is
/// reported once per run on standard error.
Result<std::vector<models::Note>> collect_notes(Statement& statement,
                                                std::set<std::string>& reported) {
    std::vector<models::Note> notes;
    for (;;) {
        auto row = statement.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return notes;
        auto note = map_note(statement.get());
        if (!note) {
            const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
            const std::string key = std::string(id ? id : "NULL") + ": " + note.error();
            if (reported.insert(key).second) {
                std::fprintf(stderr, "quillmere: note %s left out of the list: %s\n",
                             id ? id : "NULL", note.error().c_str());
            }
            continue;
        }
        notes.push_back(std::move(*note));
    }
}

/// The answers of a statement that reads one text column, row by row.
Result<std::vector<std::string>> text_rows(sqlite3* connection, const char* sql) {
    auto statement = Statement::prepare(connection, sql);
    if (!statement) return std::unexpected(statement.error());
    std::vector<std::string> rows;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement->get(), 0));
        rows.emplace_back(text ? text : "");
    }
}

enum class FileKind { Empty, Notes, Foreign };

/// Reads, and only reads, what the file holds: empty, this program's store
/// (a table `notes` with exactly the note columns), or anything else.
Result<FileKind> examine(sqlite3* connection) {
    auto objects = text_rows(connection, "SELECT name FROM sqlite_schema WHERE substr(name, 1, 7) <> 'sqlite_'");
    if (!objects) return std::unexpected(objects.error());
    if (objects->empty()) return FileKind::Empty;
    auto type = text_rows(connection, "SELECT type FROM sqlite_schema WHERE name = 'notes'");
    if (!type) return std::unexpected(type.error());
    if (type->size() != 1 || type->front() != "table") return FileKind::Foreign;
    auto columns = text_rows(connection, "SELECT name FROM pragma_table_info('notes') ORDER BY cid");
    if (!columns) return std::unexpected(columns.error());
    const std::vector<std::string> expected(std::begin(kColumnNames), std::end(kColumnNames));
    return *columns == expected ? FileKind::Notes : FileKind::Foreign;
}

/// "ok", or what `PRAGMA quick_check` found wrong (its first lines).
Result<std::string> quick_check(sqlite3* connection) {
    auto lines = text_rows(connection, "PRAGMA quick_check(5)");
    if (!lines) return std::unexpected(lines.error());
    std::string found;
    for (const std::string& line : *lines) found += (found.empty() ? "" : "; ") + line;
    return found;
}

std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

}  // namespace

void Database::Close::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

Database::Database(std::unique_ptr<sqlite3, Close> connection, Clock clock)
    : m_connection(std::move(connection)), m_clock(clock ? std::move(clock) : Clock(system_now)) {}

Database::~Database() = default;

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file, Clock clock) {
    sqlite3* raw = nullptr;
    const int flags =
        SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    // sqlite3_open_v2 hands out a handle even when it fails; it carries the message.
    std::unique_ptr<sqlite3, Close> connection(raw);
    if (auto ok = check(connection.get(), code); !ok) return std::unexpected(ok.error());
    sqlite3_busy_timeout(connection.get(), kBusyTimeoutMs);

    // Everything up to the schema batch only reads, so a file that is not this
    // program's store, or is damaged, is left exactly as it was.
    const std::string name = file.string();
    const auto refused = [&](const std::string& why) {
        return std::unexpected("无法打开笔记数据库 " + name + "：" + why + "。文件未做任何改动。");
    };
    auto kind = examine(connection.get());
    if (!kind) {
        const int error = sqlite3_errcode(connection.get());
        if (error == SQLITE_NOTADB) return refused("它不是 Quillmere 的笔记数据库（" + kind.error() + "）");
        if (error == SQLITE_CORRUPT) return refused("文件已损坏（" + kind.error() + "）");
        return std::unexpected(kind.error());
    }
    auto checked = quick_check(connection.get());
    if (!checked) {
        if (sqlite3_errcode(connection.get()) == SQLITE_CORRUPT) {
            return refused("文件已损坏（" + checked.error() + "）");
        }
        return std::unexpected(checked.error());
    }
    if (*checked != "ok") return refused("文件已损坏（quick_check: " + *checked + "）");
    if (*kind == FileKind::Foreign) {
        return refused("它属于别的程序：其中没有 Quillmere 的 notes 表");
    }

    // A file from a newer program may hold what this one would misread or
    // damage: refused before anything (the journal mode included) is written.
    auto version = migrations::file_version(connection.get());
    if (!version) return std::unexpected(version.error());
    if (*version > migrations::current_version()) {
        return refused("它由更新版本的 Quillmere 写入（数据版本 " + std::to_string(*version) +
                       "，本程序只认识到版本 " + std::to_string(migrations::current_version()) +
                       "），请使用更新版本的 Quillmere 打开");
    }

    if (auto ok = check(connection.get(),
                        sqlite3_exec(connection.get(), kSchema, nullptr, nullptr, nullptr));
        !ok) {
        return std::unexpected(ok.error());  // the connection closes with `connection`
    }
    // A store that cannot be written is neither migrated nor purged.
    const bool writable = sqlite3_db_readonly(connection.get(), "main") == 0;
    if (writable) {
        if (*version < migrations::current_version()) {
            if (auto ok = migrations::migrate(connection.get(), file, *kind == FileKind::Notes); !ok) {
                return std::unexpected(ok.error());
            }
        } else {
            migrations::remove_backups(file);
        }
    }
    std::unique_ptr<Database> database(new Database(std::move(connection), std::move(clock)));
    if (writable) {
        if (auto purged = database->purge_deleted_notes(); !purged) return std::unexpected(purged.error());
    }
    return database;
}

std::string Database::now_stamp() const { return format_timestamp(m_clock()); }

Result<std::vector<models::Note>> Database::list_notes(std::optional<std::string_view> query) {
    auto statement = Statement::prepare(m_connection.get(), query ? kListMatching : kListAll);
    if (!statement) return std::unexpected(statement.error());
    if (query) {
        if (auto ok = statement->bind(1, *query); !ok) return std::unexpected(ok.error());
    }
    return collect_notes(*statement, m_reported_rows);
}

Result<models::Note> Database::create_note() {
    const std::string stamp = now_stamp();
    {
        auto statement = Statement::prepare(m_connection.get(), kInsert);
        if (!statement) return std::unexpected(statement.error());
        for (auto ok :
             {statement->bind(1, std::string_view{}), statement->bind(2, std::string_view{}),
              statement->bind(3, std::string_view{stamp})}) {
            if (!ok) return std::unexpected(ok.error());
        }
        if (auto done = statement->step(); !done) return std::unexpected(done.error());
    }
    return get_note(sqlite3_last_insert_rowid(m_connection.get()));
}

Result<models::Note> Database::get_note(std::int64_t id) {
    auto statement = Statement::prepare(m_connection.get(), kSelectOne);
    if (!statement) return std::unexpected(statement.error());
    if (auto ok = statement->bind(1, id); !ok) return std::unexpected(ok.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(std::string(kNoRows));
    return map_note(statement->get());
}

Result<models::Note> Database::save_note(std::int64_t id, std::string_view title,
                                         std::string_view content) {
    const std::string stamp = now_stamp();
    bool changed = false;
    {
        // The text this save replaces may be kept as a version: both writes
        // land together or not at all.
        sql::Transaction transaction(m_connection.get());
        if (!transaction.begun()) return std::unexpected(transaction.begun().error());
        // A row that cannot be read as a note keeps no version; the update
        // still writes over it, as it always did.
        auto before = get_note(id);
        changed = before && (before->title != title || before->content != content);
        if (changed && !(before->title.empty() && before->content.empty())) {
            if (auto kept = keep_version(id, before->title, before->content, before->updated_at); !kept) {
                return std::unexpected(kept.error());
            }
        }
        auto statement = Statement::prepare(m_connection.get(), kUpdate);
        if (!statement) return std::unexpected(statement.error());
        for (auto ok : {statement->bind(1, title), statement->bind(2, content),
                        statement->bind(3, std::string_view{stamp}), statement->bind(4, id)}) {
            if (!ok) return std::unexpected(ok.error());
        }
        if (auto done = statement->step(); !done) return std::unexpected(done.error());
        if (auto committed = transaction.commit(); !committed) return std::unexpected(committed.error());
    }
    if (changed) m_sessions.insert(id);
    return get_note(id);
}

Result<void> Database::delete_note(std::int64_t id) {
    // Nothing is erased here: the note goes to the trash (store/history.cpp).
    return move_to_trash(id);
}

Result<std::vector<models::Note>> Database::list_notes_containing(std::string_view text) {
    auto statement = Statement::prepare(m_connection.get(), kListContaining);
    if (!statement) return std::unexpected(statement.error());
    if (auto ok = statement->bind(1, text); !ok) return std::unexpected(ok.error());
    return collect_notes(*statement, m_reported_rows);
}

}  // namespace db
