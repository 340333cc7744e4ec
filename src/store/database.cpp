#include "store/database.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

#include "store/migrations.hpp"
#include "store/note_search.hpp"
#include "store/statement.hpp"
#include "store/timestamp.hpp"

namespace db {
namespace {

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
using sql::text_rows;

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

enum class FileKind { Empty, Notes, Foreign };

/// Reads, and only reads, what the file holds: empty, this program's store
/// (a table `notes` with exactly the note columns), or anything else.
Result<FileKind> examine(sqlite3* connection) {
    auto objects = text_rows(
        connection, "SELECT name FROM sqlite_schema WHERE substr(name, 1, 7) <> 'sqlite_'");
    if (!objects) return std::unexpected(objects.error());
    if (objects->empty()) return FileKind::Empty;
    auto type = text_rows(connection, "SELECT type FROM sqlite_schema WHERE name = 'notes'");
    if (!type) return std::unexpected(type.error());
    if (type->size() != 1 || type->front() != "table") return FileKind::Foreign;
    auto columns =
        text_rows(connection, "SELECT name FROM pragma_table_info('notes') ORDER BY cid");
    if (!columns) return std::unexpected(columns.error());
    const std::vector<std::string> expected(std::begin(kColumnNames), std::end(kColumnNames));
    return *columns == expected ? FileKind::Notes : FileKind::Foreign;
}

/// "ok", or what `PRAGMA quick_check` found wrong in the schema, the list of
/// free pages and every table that holds the user's data: all tables but the
/// search tables, whose damage never keeps the store shut (they are checked
/// once it is open). A check of one table reads that table's pages only,
/// which spares reading the index at every start.
Result<std::string> quick_check(sqlite3* connection) {
    const std::string user_tables =
        std::string(
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND rootpage > 0 AND NOT ") +
        kIsSearchTable + " ORDER BY rootpage";
    auto tables = text_rows(connection, user_tables.c_str());
    if (!tables) return std::unexpected(tables.error());
    tables->insert(tables->begin(), "sqlite_schema");
    std::string found;
    for (const std::string& table : *tables) {
        auto checked = quick_check_table(connection, table);
        if (!checked) return std::unexpected(checked.error());
        if (*checked != "ok") found += (found.empty() ? "" : "; ") + table + ": " + *checked;
    }
    return found.empty() ? "ok" : found;
}

std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

struct CloseConnection {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

/// Why an open failed: the message, and whether it failed because nothing
/// can be written there (then a read-only open may still show the notes).
struct OpenFailure {
    std::string message;
    std::optional<std::string_view> unwritable;
};

OpenFailure failure_of(sqlite3* connection, std::string message) {
    return {std::move(message), unwritable_reason(sqlite3_extended_errcode(connection),
                                                  sqlite3_system_errno(connection))};
}

/// Reads, and only reads, what the file holds and (with `check_pages`)
/// whether it is intact; a file that is not this program's store, or is
/// damaged, is refused with a message and left exactly as it was.
std::expected<FileKind, OpenFailure> examine_file(sqlite3* connection,
                                                  const std::filesystem::path& file,
                                                  bool check_pages) {
    const std::string name = file.string();
    const auto refused = [&](const std::string& why) {
        return std::unexpected(OpenFailure{
            "无法打开笔记数据库 " + name + "：" + why + "。文件未做任何改动。", std::nullopt});
    };
    auto kind = examine(connection);
    if (!kind) {
        const int error = sqlite3_errcode(connection);
        if (error == SQLITE_NOTADB)
            return refused("它不是 Quillmere 的笔记数据库（" + kind.error() + "）");
        if (error == SQLITE_CORRUPT) return refused("文件已损坏（" + kind.error() + "）");
        return std::unexpected(failure_of(connection, kind.error()));
    }
    const auto foreign = [&] { return refused("它属于别的程序：其中没有 Quillmere 的 notes 表"); };
    if (!check_pages) {
        if (*kind == FileKind::Foreign) return foreign();
        return *kind;
    }
    auto checked = quick_check(connection);
    if (!checked) {
        if (sqlite3_errcode(connection) == SQLITE_CORRUPT) {
            return refused("文件已损坏（" + checked.error() + "）");
        }
        return std::unexpected(failure_of(connection, checked.error()));
    }
    if (*checked != "ok") return refused("文件已损坏（quick_check: " + *checked + "）");
    if (*kind == FileKind::Foreign) return foreign();
    return *kind;
}

/// A file written by a newer program may hold what this one would misread or
/// damage: it is refused before anything (the journal mode included) is
/// written, and never opened read-only either.
std::expected<void, OpenFailure> refuse_newer(sqlite3* connection,
                                              const std::filesystem::path& file) {
    auto version = migrations::file_version(connection);
    if (!version) return std::unexpected(failure_of(connection, version.error()));
    if (*version <= migrations::current_version()) return {};
    return std::unexpected(
        OpenFailure{"无法打开笔记数据库 " + file.string() +
                        "：它由更新版本的 Quillmere 写入（数据版本 " + std::to_string(*version) +
                        "，本程序只认识到版本 " + std::to_string(migrations::current_version()) +
                        "），请使用更新版本的 Quillmere 打开。文件未做任何改动。",
                    std::nullopt});
}

/// The store opened for reading and writing, its schema in place. Reading
/// every page to check it takes long on a large store: `check_pages` is off
/// when the same file was checked already in this run.
std::expected<Connection, OpenFailure> open_writable(const std::filesystem::path& file,
                                                     std::chrono::milliseconds busy_timeout,
                                                     bool check_pages) {
    sqlite3* raw = nullptr;
    const int flags =
        SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    // sqlite3_open_v2 hands out a handle even when it fails; it carries the message.
    Connection connection(raw);
    if (auto ok = check(connection.get(), code); !ok) {
        return std::unexpected(failure_of(connection.get(), ok.error()));
    }
    // A file that cannot be opened for writing is opened read-only without a word.
    if (sqlite3_db_readonly(connection.get(), "main") == 1) {
        return std::unexpected(OpenFailure{std::string(kFolderReadOnly), kFolderReadOnly});
    }
    sqlite3_busy_timeout(connection.get(), static_cast<int>(busy_timeout.count()));
    if (auto ok = register_search_tokenizer(connection.get()); !ok) {
        return std::unexpected(OpenFailure{ok.error(), std::nullopt});
    }

    // Everything up to the schema batch only reads.
    auto kind = examine_file(connection.get(), file, check_pages);
    if (!kind) return std::unexpected(kind.error());
    if (auto newer = refuse_newer(connection.get(), file); !newer)
        return std::unexpected(newer.error());

    if (auto ok = check(connection.get(),
                        sqlite3_exec(connection.get(), kSchema, nullptr, nullptr, nullptr));
        !ok) {
        return std::unexpected(
            failure_of(connection.get(), ok.error()));  // closes with `connection`
    }
    auto version = migrations::file_version(connection.get());
    if (!version) return std::unexpected(failure_of(connection.get(), version.error()));
    if (*version < migrations::current_version()) {
        if (auto ok = migrations::migrate(connection.get(), file, *kind == FileKind::Notes); !ok) {
            return std::unexpected(failure_of(connection.get(), ok.error()));
        }
    } else {
        migrations::remove_backups(file);
    }
    return connection;
}

/// `file` as an SQLite URI with `query`: every byte but the unreserved ones
/// and "/" percent-encoded, so that "?", "#" or "%" in a folder name stay part
/// of the path.
std::string file_uri(const std::filesystem::path& file, std::string_view query) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char byte : file.string()) {
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            uri += static_cast<char>(byte);
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xF];
        }
    }
    uri += '?';
    uri += query;
    return uri;
}

/// The store opened for reading only, for when it cannot be written. A
/// read-only connection still needs the shared-memory index beside the file,
/// which a full disk or a read-only folder may not let it make; then, as long
/// as no write-ahead log holds changes that are not yet in the file, the file
/// alone is the whole store and is read as it is ("immutable").
std::expected<Connection, std::string> open_read_only(const std::filesystem::path& file,
                                                      std::chrono::milliseconds busy_timeout) {
    const auto attempt = [&](std::string_view query) -> std::expected<Connection, std::string> {
        sqlite3* raw = nullptr;
        const std::string uri = file_uri(file, query);
        const int code =
            sqlite3_open_v2(uri.c_str(), &raw,
                            SQLITE_OPEN_URI | SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        Connection connection(raw);
        if (auto ok = check(connection.get(), code); !ok) return std::unexpected(ok.error());
        sqlite3_busy_timeout(connection.get(), static_cast<int>(busy_timeout.count()));
        if (auto ok = register_search_tokenizer(connection.get()); !ok)
            return std::unexpected(ok.error());
        auto kind = examine_file(connection.get(), file, true);
        if (!kind) return std::unexpected(kind.error().message);
        // An empty file has no notes to show, and nothing can be added to it.
        if (*kind != FileKind::Notes) return std::unexpected(std::string("no such table: notes"));
        if (auto newer = refuse_newer(connection.get(), file); !newer)
            return std::unexpected(newer.error().message);
        return connection;
    };
    auto shared = attempt("mode=ro");
    if (shared) return shared;
    std::error_code error;
    const auto log_size = std::filesystem::file_size(file.string() + "-wal", error);
    if (!error && log_size > 0) return shared;
    return attempt("immutable=1");
}

}  // namespace

std::string error_text(int extended_code, int system_errno, std::string_view engine_text) {
    const int primary = extended_code & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return std::string(kStoreBusy);
    if (unwritable_reason(extended_code, system_errno) == kDiskFull) return std::string(kDiskFull);
    return std::string(engine_text);
}

std::optional<std::string_view> unwritable_reason(int extended_code, int system_errno) {
    const int primary = extended_code & 0xFF;
    if (primary == SQLITE_FULL) return kDiskFull;
    if (primary == SQLITE_READONLY) return kFolderReadOnly;
    // The system's error is kept only for failed file operations; elsewhere
    // it may be left over from an earlier one.
    if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN) return std::nullopt;
    switch (system_errno) {
        case ENOSPC:
        case EDQUOT:
            return kDiskFull;
        case EROFS:
        case EACCES:
        case EPERM:
            return kFolderReadOnly;
        default:
            return std::nullopt;
    }
}

void Database::Close::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

Database::Database(std::unique_ptr<sqlite3, Close> connection, Clock clock)
    : m_connection(std::move(connection)), m_clock(clock ? std::move(clock) : Clock(system_now)) {}

Database::~Database() = default;

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file, Clock clock) {
    auto writable = open_writable(file, kBusyTimeout, true);
    std::string read_only_reason;
    Connection connection;
    if (writable) {
        connection = std::move(*writable);
    } else {
        const OpenFailure& failure = writable.error();
        if (!failure.unwritable) return std::unexpected(failure.message);
        auto readable = open_read_only(file, kBusyTimeout);
        if (!readable) return std::unexpected(failure.message);
        connection = std::move(*readable);
        read_only_reason = *failure.unwritable;
    }
    std::unique_ptr<Database> database(
        new Database(std::unique_ptr<sqlite3, Close>(connection.release()), std::move(clock)));
    database->m_file = file;
    database->m_read_only_reason = std::move(read_only_reason);
    // The trash is emptied of old notes only where the store can be written;
    // a purge that cannot run now runs at a later start.
    if (!database->read_only()) {
        if (auto purged = database->purge_deleted_notes(); !purged) {
            std::fprintf(stderr, "quillmere: old notes in the trash were not erased: %s\n",
                         purged.error().c_str());
        }
        // Damaged search tables are built again; they never keep the store shut.
        if (auto checked = database->check_search_index(); !checked) {
            std::fprintf(stderr, "quillmere: the search tables were not checked: %s\n",
                         checked.error().c_str());
        }
    }
    return database;
}

Result<void> Database::try_writable() {
    if (!read_only()) return {};
    // Tried on the main loop at every save while read-only: the pages were
    // checked when the store opened, so this only reads the schema.
    auto writable = open_writable(m_file, m_busy_timeout, false);
    if (!writable) {
        if (!writable.error().unwritable) return std::unexpected(writable.error().message);
        m_read_only_reason = *writable.error().unwritable;
        return std::unexpected(m_read_only_reason);
    }
    // The connections of one process share the index beside the file, and a
    // read-only connection may have opened it for reading only: with every
    // connection closed, the store opens once more, for writing from the start.
    writable->reset();
    m_connection.reset();
    auto fresh = open_writable(m_file, m_busy_timeout, false);
    if (!fresh) {
        auto back = open_read_only(m_file, m_busy_timeout);
        if (back) m_connection.reset(back->release());
        if (fresh.error().unwritable) m_read_only_reason = *fresh.error().unwritable;
        return std::unexpected(fresh.error().unwritable ? m_read_only_reason
                                                        : fresh.error().message);
    }
    m_connection.reset(fresh->release());
    m_read_only_reason.clear();
    return {};
}

void Database::set_busy_timeout(std::chrono::milliseconds timeout) {
    m_busy_timeout = timeout;
    sqlite3_busy_timeout(m_connection.get(), static_cast<int>(timeout.count()));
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
    if (auto writable = try_writable(); !writable) return std::unexpected(writable.error());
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
    if (auto writable = try_writable(); !writable) return std::unexpected(writable.error());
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
            if (auto kept = keep_version(id, before->title, before->content, before->updated_at);
                !kept) {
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
        if (auto committed = transaction.commit(); !committed)
            return std::unexpected(committed.error());
    }
    if (changed) m_sessions.insert(id);
    return get_note(id);
}

Result<void> Database::delete_note(std::int64_t id) {
    if (auto writable = try_writable(); !writable) return std::unexpected(writable.error());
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
