// The store's thin layer over SQLite's C API: one road from a return code to
// the caller's message, prepared statements that finalise themselves, and a
// transaction that rolls back unless committed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db {

// Declared with the store (store/database.hpp): busy and full-disk failures in
// the words the page shows, anything else in the engine's.
std::string error_text(int extended_code, int system_errno, std::string_view engine_text);

}  // namespace db

namespace db::sql {

template <typename T>
using Result = std::expected<T, std::string>;

/// The one road from a SQLite return code to the message the caller reports.
inline Result<void> check(sqlite3* connection, int code) {
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return {};
    if (!connection) return std::unexpected(error_text(code, 0, sqlite3_errstr(code)));
    const char* message = sqlite3_errmsg(connection);
    return std::unexpected(error_text(sqlite3_extended_errcode(connection),
                                      sqlite3_system_errno(connection),
                                      message ? message : sqlite3_errstr(code)));
}

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

/// A prepared statement; statements are prepared anew for every call.
class Statement {
public:
    static Result<Statement> prepare(sqlite3* connection, const char* sql) {
        // Only when a store that became writable could be opened neither way again.
        if (connection == nullptr) return std::unexpected(std::string("数据库未打开"));
        sqlite3_stmt* raw = nullptr;
        const int code = sqlite3_prepare_v2(connection, sql, -1, &raw, nullptr);
        std::unique_ptr<sqlite3_stmt, Finalize> owned(raw);
        if (auto ok = check(connection, code); !ok) return std::unexpected(ok.error());
        return Statement(connection, std::move(owned));
    }

    // The bound texts must outlive the statement's last step; every caller
    // binds its own arguments and steps within the same call.
    Result<void> bind(int index, std::string_view text) {
        // A null pointer would bind SQL NULL; an empty text must stay a text.
        const char* data = text.data() != nullptr ? text.data() : "";
        return check(m_connection, sqlite3_bind_text64(m_statement.get(), index, data, text.size(),
                                                       SQLITE_STATIC, SQLITE_UTF8));
    }
    Result<void> bind(int index, std::int64_t value) {
        return check(m_connection, sqlite3_bind_int64(m_statement.get(), index, value));
    }

    /// true while a row is ready, false when done, or the engine's message.
    Result<bool> step() {
        const int code = sqlite3_step(m_statement.get());
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        return std::unexpected(check(m_connection, code).error());
    }

    sqlite3_stmt* get() const { return m_statement.get(); }

    /// Column `column` of the current row as text ("" for NULL).
    std::string text(int column) const {
        const auto* data =
            reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), column));
        const int size = sqlite3_column_bytes(m_statement.get(), column);
        return std::string(data ? data : "", static_cast<std::size_t>(size));
    }
    std::int64_t integer(int column) const {
        return sqlite3_column_int64(m_statement.get(), column);
    }

private:
    Statement(sqlite3* connection, std::unique_ptr<sqlite3_stmt, Finalize> statement)
        : m_connection(connection), m_statement(std::move(statement)) {}

    sqlite3* m_connection;
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
};

/// Runs statements without results (several may be given, separated by ";").
inline Result<void> exec(sqlite3* connection, const char* sql) {
    return check(connection, sqlite3_exec(connection, sql, nullptr, nullptr, nullptr));
}

/// The first column of every row `sql` answers, as text ("" for NULL).
inline Result<std::vector<std::string>> text_rows(sqlite3* connection, const std::string& sql) {
    auto statement = Statement::prepare(connection, sql.c_str());
    if (!statement) return std::unexpected(statement.error());
    std::vector<std::string> rows;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        rows.push_back(statement->text(0));
    }
}

/// BEGIN IMMEDIATE on construction (check ok()), ROLLBACK on destruction unless
/// commit() succeeded: a failure anywhere inside leaves the file as it was.
class Transaction {
public:
    explicit Transaction(sqlite3* connection)
        : m_connection(connection), m_begun(exec(connection, "BEGIN IMMEDIATE")) {}
    ~Transaction() {
        if (m_begun && !m_committed)
            sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const Result<void>& begun() const { return m_begun; }
    Result<void> commit() {
        auto done = exec(m_connection, "COMMIT");
        if (done) m_committed = true;
        return done;
    }

private:
    sqlite3* m_connection;
    Result<void> m_begun;
    bool m_committed = false;
};

}  // namespace db::sql
