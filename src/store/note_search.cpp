// Summaries and search through side tables: the parts of db::Database that
// keep, per note, what the list shows and what the search looks in.
#include "store/note_search.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "content/lowercase.hpp"
#include "content/plain_text.hpp"
#include "store/migrations.hpp"
#include "store/statement.hpp"

namespace db {
namespace {

using sql::Statement;
using sql::text_rows;

// The longest piece the index holds. A query of at most this many code points
// is one piece; a longer one is the phrase of its pairs at neighbouring
// positions. Either way the index answers exactly, with no text to check.
constexpr std::size_t kPieceLength = 2;
// Queued notes indexed in line by a listing or a search; a larger queue (a
// first start, a rebuild) is worked off by the program's own steps.
constexpr std::size_t kInlineBatch = 256;

constexpr const char* kPairsTokenizer = "quillmere_pieces";
constexpr const char* kCharsTokenizer = "quillmere_chars";

// The search tables and their triggers, as created by search_tables_sql().
constexpr const char* kSearchObjects[] = {
    "note_summaries",        "note_search_index",     "note_search_chars",    "note_search_pending",
    "note_search_on_insert", "note_search_on_update", "note_search_on_delete"};

// The triggers go before any table is renamed: a rename would carry them along.
constexpr const char* kDropSearchTriggers = R"sql(
DROP TRIGGER IF EXISTS note_search_on_insert;
DROP TRIGGER IF EXISTS note_search_on_update;
DROP TRIGGER IF EXISTS note_search_on_delete;
)sql";

// Search tables with pages of their own, not set aside as damaged.
const std::string kSearchTablesWithPages =
    std::string("SELECT name FROM sqlite_schema WHERE type = 'table' AND rootpage > 0 AND ") +
    kIsSearchTable + " AND substr(name, 1, 20) <> 'note_search_damaged_' ORDER BY rootpage";
// The indexes themselves (virtual tables), with how each was created.
constexpr const char* kSearchIndexes =
    "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND rootpage = 0 AND "
    "substr(name, 1, 12) = 'note_search_'";
constexpr const char* kSetAsidePrefix = "note_search_damaged_";
// An empty index made only to lend its tables to one whose own are gone.
constexpr const char* kScratchIndex = "note_search_scratch";
// Lines of `PRAGMA quick_check` kept per table.
constexpr std::size_t kCheckLines = 5;

constexpr const char* kIndexedSummaries =
    "SELECT id, title, excerpt, created_at, updated_at FROM note_summaries "
    "WHERE id NOT IN (SELECT id FROM note_search_pending)";
constexpr const char* kQueuedNotes =
    "SELECT n.id, n.title, n.content, n.created_at, n.updated_at FROM note_search_pending p "
    "JOIN notes n ON n.id = p.id";
constexpr const char* kAllNotes = "SELECT id, title, content, created_at, updated_at FROM notes";
constexpr const char* kAllIds = "SELECT id FROM notes";
constexpr const char* kIndexedExcerpt =
    "SELECT excerpt FROM note_summaries WHERE id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM note_search_pending p WHERE p.id = ?1)";
constexpr const char* kOneNote =
    "SELECT id, title, content, created_at, updated_at FROM notes WHERE id = ?1";
constexpr const char* kMatchChar =
    "SELECT rowid FROM note_search_chars WHERE note_search_chars MATCH ?1 "
    "AND rowid NOT IN (SELECT id FROM note_search_pending)";
constexpr const char* kMatchPiece =
    "SELECT rowid FROM note_search_index WHERE note_search_index MATCH ?1 "
    "AND rowid <> -9223372036854775808 AND rowid NOT IN (SELECT id FROM note_search_pending)";
// The queue keeps the title and content a note had when it was queued: what
// the index holds for it, needed to take it out again.
constexpr const char* kQueueBatch =
    "SELECT p.id, s.id IS NOT NULL, p.title, p.content, n.title, n.content, n.created_at, "
    "n.updated_at "
    "FROM note_search_pending p LEFT JOIN notes n ON n.id = p.id LEFT JOIN note_summaries s ON "
    "s.id = p.id "
    "LIMIT ?1";
constexpr const char* kUnindex =
    "INSERT INTO note_search_index (note_search_index, rowid, text) VALUES ('delete', ?1, ?2)";
constexpr const char* kUnindexChars =
    "INSERT INTO note_search_chars (note_search_chars, rowid, text) VALUES ('delete', ?1, ?2)";
constexpr const char* kDropSummary = "DELETE FROM note_summaries WHERE id = ?1";
constexpr const char* kPutSummary =
    "INSERT INTO note_summaries (id, title, excerpt, created_at, updated_at) VALUES (?1, ?2, ?3, "
    "?4, ?5)";
constexpr const char* kPutIndex = "INSERT INTO note_search_index (rowid, text) VALUES (?1, ?2)";
constexpr const char* kPutChars = "INSERT INTO note_search_chars (rowid, text) VALUES (?1, ?2)";
constexpr const char* kDequeue = "DELETE FROM note_search_pending WHERE id = ?1";
constexpr const char* kQueueSize = "SELECT count(*) FROM note_search_pending";

/// Byte offsets of each code point's start in `text`, and its end.
std::vector<std::size_t> code_point_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    starts.reserve(text.size() + 1);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
    }
    starts.push_back(text.size());
    return starts;
}

// The tokenizer keeps no state: one static object stands for every instance.
Fts5Tokenizer* tokenizer_instance() {
    static int instance = 0;
    return reinterpret_cast<Fts5Tokenizer*>(&instance);
}

int pieces_create(void*, const char**, int, Fts5Tokenizer** out) {
    *out = tokenizer_instance();
    return SQLITE_OK;
}

void pieces_delete(Fts5Tokenizer*) {}

/// Calls `token` for each piece of `count` code points of a document, one
/// position each; a query string is one piece as it is (search_note_ids
/// quotes each piece on its own).
int tokenize_pieces(std::size_t count, void* context, int flags, const char* text, int length,
                    int (*token)(void*, int, const char*, int, int, int)) {
    if (length <= 0) return SQLITE_OK;
    if ((flags & FTS5_TOKENIZE_QUERY) != 0) return token(context, 0, text, length, 0, length);
    const std::vector<std::size_t> starts =
        code_point_starts(std::string_view(text, static_cast<std::size_t>(length)));
    for (std::size_t i = 0; i + count < starts.size(); ++i) {
        const auto begin = static_cast<int>(starts[i]);
        const auto end = static_cast<int>(starts[i + count]);
        if (int rc = token(context, 0, text + begin, end - begin, begin, end); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// The pairs index keeps positions: a phrase of pairs is a contiguous match.
int pairs_tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length,
                   int (*token)(void*, int, const char*, int, int, int)) {
    return tokenize_pieces(kPieceLength, context, flags, text, length, token);
}

// The index of single code points needs no positions.
int chars_tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length,
                   int (*token)(void*, int, const char*, int, int, int)) {
    return tokenize_pieces(1, context, flags, text, length, token);
}

fts5_tokenizer kPairs = {pieces_create, pieces_delete, pairs_tokenize};
fts5_tokenizer kChars = {pieces_create, pieces_delete, chars_tokenize};

/// The index's query for `pieces`: each one quoted, one after the other (a phrase).
std::string match_expression(const std::vector<std::string_view>& pieces) {
    std::string expression;
    for (std::string_view piece : pieces) {
        if (!expression.empty()) expression += " + ";
        expression += '"';
        for (char c : piece) {
            if (c == '"') expression += '"';
            expression += c;
        }
        expression += '"';
    }
    return expression;
}

/// A note read from `notes` for the search tables; nullopt for a row that
/// cannot be read as a note (a column that is not text).
struct NoteText {
    std::int64_t id = 0;
    std::string title;
    std::string content;
    std::string created_at;
    std::string updated_at;
};

std::optional<NoteText> read_note_text(const Statement& statement, int first) {
    sqlite3_stmt* raw = statement.get();
    if (sqlite3_column_type(raw, first) != SQLITE_INTEGER) return std::nullopt;
    for (int column = first + 1; column <= first + 4; ++column) {
        if (sqlite3_column_type(raw, column) != SQLITE_TEXT) return std::nullopt;
    }
    return NoteText{statement.integer(first), statement.text(first + 1), statement.text(first + 2),
                    statement.text(first + 3), statement.text(first + 4)};
}

/// Runs a statement that answers one integer.
Result<std::int64_t> count_of(sqlite3* connection, const char* sql_text) {
    auto statement = Statement::prepare(connection, sql_text);
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    return *row ? statement->integer(0) : 0;
}

/// Binds each value in order from parameter 1, steps once and resets.
template <typename... Values>
Result<void> run_again(Statement& statement, const Values&... values) {
    sqlite3_reset(statement.get());
    int index = 0;
    Result<void> bound;
    ((bound = bound ? statement.bind(++index, values) : bound), ...);
    if (!bound) return bound;
    if (auto done = statement.step(); !done) return std::unexpected(done.error());
    sqlite3_reset(statement.get());
    return {};
}

/// `name` as an SQL identifier, in double quotes.
std::string sql_name(std::string_view name) {
    std::string text = "\"";
    for (char c : name) {
        if (c == '"') text += '"';
        text += c;
    }
    return text + '"';
}

/// The first two columns of every row a statement answers, as text.
Result<std::vector<std::pair<std::string, std::string>>> pairs_of(sqlite3* connection,
                                                                  const char* sql_text) {
    auto statement = Statement::prepare(connection, sql_text);
    if (!statement) return std::unexpected(statement.error());
    std::vector<std::pair<std::string, std::string>> rows;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        rows.emplace_back(statement->text(0), statement->text(1));
    }
}

/// Whether the last failure on the connection was a damaged page or record.
bool found_damage(sqlite3* connection) {
    return (sqlite3_extended_errcode(connection) & 0xFF) == SQLITE_CORRUPT;
}

/// The search tables whose pages `PRAGMA quick_check` finds damaged.
Result<std::vector<std::string>> damaged_search_tables(sqlite3* connection) {
    auto tables = text_rows(connection, kSearchTablesWithPages);
    if (!tables) return std::unexpected(tables.error());
    std::vector<std::string> damaged;
    for (const std::string& table : *tables) {
        auto checked = quick_check_table(connection, table);
        if (!checked && !found_damage(connection)) return std::unexpected(checked.error());
        if (!checked || *checked != "ok") {
            std::fprintf(stderr, "quillmere: the search table %s is damaged (%s)\n", table.c_str(),
                         checked ? checked->c_str() : checked.error().c_str());
            damaged.push_back(table);
        }
    }
    return damaged;
}

/// Renames a damaged table out of the way under the first free
/// "note_search_damaged_N": dropping it would read every page.
Result<void> set_aside(sqlite3* connection, const std::string& table) {
    auto taken =
        text_rows(connection, std::string("SELECT name FROM sqlite_schema WHERE substr(name, "
                                          "1, 20) = '") +
                                  kSetAsidePrefix + "'");
    if (!taken) return std::unexpected(taken.error());
    std::string aside;
    for (int n = 1; aside.empty() || std::ranges::find(*taken, aside) != taken->end(); ++n) {
        aside = kSetAsidePrefix + std::to_string(n);
    }
    const std::string rename = "ALTER TABLE " + sql_name(table) + " RENAME TO " + sql_name(aside);
    return sql::exec(connection, rename.c_str());
}

/// Drops an index (a virtual table) whose own tables were dropped or set
/// aside: dropping it opens it, so it first gets the tables of a new empty
/// index made the same way (`definition`, from its "CREATE VIRTUAL TABLE").
Result<void> drop_index(sqlite3* connection, const std::string& index,
                        const std::string& definition) {
    const std::size_t using_at = definition.find(" USING ");
    if (using_at == std::string::npos)
        return std::unexpected("the search index " + index + " has no module: " + definition);
    const std::string scratch =
        "CREATE VIRTUAL TABLE " + sql_name(kScratchIndex) + definition.substr(using_at);
    if (auto made = sql::exec(connection, scratch.c_str()); !made) return made;
    auto tables = pairs_of(connection,
                           "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND "
                           "substr(name, 1, 20) = 'note_search_scratch_'");
    if (!tables) return std::unexpected(tables.error());
    const std::size_t prefix = std::string_view(kScratchIndex).size();
    for (const auto& [name, create] : *tables) {
        const std::string own = index + name.substr(prefix);
        const std::size_t columns = create.find('(');
        if (columns == std::string::npos)
            return std::unexpected("unexpected definition of " + name + ": " + create);
        const std::string copy = "CREATE TABLE IF NOT EXISTS " + sql_name(own) +
                                 create.substr(columns) + "; INSERT INTO " + sql_name(own) +
                                 " SELECT * FROM " + sql_name(name) + ";";
        if (auto copied = sql::exec(connection, copy.c_str()); !copied) return copied;
    }
    const std::string drop =
        "DROP TABLE " + sql_name(kScratchIndex) + "; DROP TABLE " + sql_name(index) + ";";
    return sql::exec(connection, drop.c_str());
}

}  // namespace

Result<std::string> quick_check_table(sqlite3* connection, std::string_view name) {
    auto lines = text_rows(connection, "PRAGMA quick_check(" + sql_name(name) + ")");
    if (!lines) return std::unexpected(lines.error());
    std::string found;
    for (std::size_t i = 0; i < lines->size() && i < kCheckLines; ++i)
        found += (found.empty() ? "" : "; ") + (*lines)[i];
    return found;
}

Result<void> register_search_tokenizer(sqlite3* connection) {
    fts5_api* api = nullptr;
    auto statement = Statement::prepare(connection, "SELECT fts5(?1)");
    if (!statement) return std::unexpected(statement.error());
    sqlite3_bind_pointer(statement->get(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    if (auto done = statement->step(); !done) return std::unexpected(done.error());
    if (api == nullptr || api->iVersion < 2)
        return std::unexpected(std::string("SQLite is built without FTS5"));
    if (auto ok = sql::check(
            connection, api->xCreateTokenizer(api, kPairsTokenizer, nullptr, &kPairs, nullptr));
        !ok) {
        return ok;
    }
    return sql::check(connection,
                      api->xCreateTokenizer(api, kCharsTokenizer, nullptr, &kChars, nullptr));
}

std::string search_text_of(std::string_view title, std::string_view content) {
    std::string text(title);
    text += '\n';
    text += quillmere::content::plain_text(content);
    return quillmere::content::to_lower(text);
}

bool Database::has_search_tables() {
    auto statement =
        Statement::prepare(m_connection.get(),
                           "SELECT count(*) FROM sqlite_schema WHERE name IN ('note_summaries', "
                           "'note_search_index', 'note_search_chars', 'note_search_pending')");
    if (!statement) return false;
    auto row = statement->step();
    return row && *row && statement->integer(0) == 4;
}

void Database::index_a_few_queued_notes() {
    if (read_only()) return;
    // A failure here (a busy store) only means the queued notes are read
    // from `notes` this time.
    (void)index_queued_notes(kInlineBatch);
}

Result<std::vector<NoteSummary>> Database::list_note_summaries(bool with_excerpts) {
    const bool indexed = has_search_tables();
    if (indexed) index_a_few_queued_notes();
    std::vector<NoteSummary> summaries;
    if (indexed) {
        auto statement = Statement::prepare(m_connection.get(), kIndexedSummaries);
        if (!statement) return std::unexpected(statement.error());
        for (;;) {
            auto row = statement->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            // An excerpt column never asked for is never copied out of the row.
            summaries.push_back({statement->integer(0), statement->text(1),
                                 with_excerpts ? statement->text(2) : std::string(),
                                 statement->text(3), statement->text(4)});
        }
    }
    // Notes not indexed yet (or a store without the tables) are read whole.
    auto statement = Statement::prepare(m_connection.get(), indexed ? kQueuedNotes : kAllNotes);
    if (!statement) return std::unexpected(statement.error());
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto note = read_note_text(*statement, 0);
        if (!note) continue;
        summaries.push_back({note->id, std::move(note->title),
                             with_excerpts ? quillmere::content::cut_excerpt(
                                                 quillmere::content::plain_text(note->content))
                                           : std::string(),
                             std::move(note->created_at), std::move(note->updated_at)});
    }
    std::sort(summaries.begin(), summaries.end(), [](const NoteSummary& a, const NoteSummary& b) {
        if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
        return a.id > b.id;
    });
    return summaries;
}

Result<std::vector<std::pair<std::int64_t, std::string>>> Database::note_excerpts(
    std::span<const std::int64_t> ids) {
    const bool indexed = has_search_tables();
    std::optional<Statement> summary;
    if (indexed) {
        auto prepared = Statement::prepare(m_connection.get(), kIndexedExcerpt);
        if (!prepared) return std::unexpected(prepared.error());
        summary = std::move(*prepared);
    }
    auto note = Statement::prepare(m_connection.get(), kOneNote);
    if (!note) return std::unexpected(note.error());
    std::vector<std::pair<std::int64_t, std::string>> excerpts;
    for (const std::int64_t id : ids) {
        if (summary) {
            sqlite3_reset(summary->get());
            if (auto bound = summary->bind(1, id); !bound) return std::unexpected(bound.error());
            auto row = summary->step();
            if (!row) return std::unexpected(row.error());
            if (*row) {
                excerpts.emplace_back(id, summary->text(0));
                continue;
            }
        }
        // Queued for the index (or no index at all): the note itself, read as
        // the index would read it.
        sqlite3_reset(note->get());
        if (auto bound = note->bind(1, id); !bound) return std::unexpected(bound.error());
        auto row = note->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) continue;
        if (auto text = read_note_text(*note, 0)) {
            excerpts.emplace_back(
                id, quillmere::content::cut_excerpt(quillmere::content::plain_text(text->content)));
        }
    }
    if (summary) sqlite3_reset(summary->get());
    sqlite3_reset(note->get());
    return excerpts;
}

Result<std::vector<std::int64_t>> Database::search_note_ids(std::string_view query) {
    const std::string lower = quillmere::content::to_lower(query);
    std::vector<std::int64_t> ids;
    const auto collect = [&ids](Statement& statement) -> Result<void> {
        for (;;) {
            auto row = statement.step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return {};
            ids.push_back(statement.integer(0));
        }
    };
    if (lower.empty()) {
        auto statement = Statement::prepare(m_connection.get(), kAllIds);
        if (!statement) return std::unexpected(statement.error());
        if (auto ok = collect(*statement); !ok) return std::unexpected(ok.error());
        return ids;
    }

    // The index holds no piece with a NUL in it (the query syntax cannot name
    // one): such a query is checked against every note in full.
    bool indexed = has_search_tables() && lower.find('\0') == std::string::npos;
    if (indexed) index_a_few_queued_notes();
    if (indexed) {
        const std::vector<std::size_t> starts = code_point_starts(lower);
        const std::size_t length = starts.size() - 1;
        std::vector<std::string_view> pieces;
        if (length <= kPieceLength) {
            pieces.push_back(lower);
        } else {
            for (std::size_t i = 0; i + kPieceLength <= length; ++i) {
                pieces.emplace_back(lower.data() + starts[i], starts[i + kPieceLength] - starts[i]);
            }
        }
        const std::string expression = match_expression(pieces);
        Result<void> found;
        {
            // Finalised before a rebuild below: an open statement would keep the index.
            auto statement =
                Statement::prepare(m_connection.get(), length == 1 ? kMatchChar : kMatchPiece);
            if (!statement) {
                found = std::unexpected(statement.error());
            } else {
                found = statement->bind(1, std::string_view(expression));
                if (found) found = collect(*statement);
            }
        }
        if (!found) {
            // An index that cannot be read is built anew, every note queued;
            // this answer checks every note in full.
            std::fprintf(stderr,
                         "quillmere: the search index cannot be read (%s); building it again\n",
                         found.error().c_str());
            if (!read_only()) {
                if (auto rebuilt = rebuild_search_index(); !rebuilt) {
                    std::fprintf(stderr, "quillmere: the search index was not built again: %s\n",
                                 rebuilt.error().c_str());
                }
            }
            ids.clear();
            indexed = false;
        }
    }

    auto statement = Statement::prepare(m_connection.get(), indexed ? kQueuedNotes : kAllNotes);
    if (!statement) return std::unexpected(statement.error());
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto note = read_note_text(*statement, 0);
        if (!note) continue;
        if (search_text_of(note->title, note->content).find(lower) != std::string::npos)
            ids.push_back(note->id);
    }
    return ids;
}

Result<std::int64_t> Database::index_queued_notes(std::size_t batch) {
    auto waiting = index_batch(batch);
    if (waiting || read_only() || waiting.error() == kStoreBusy || waiting.error() == kDiskFull)
        return waiting;
    // A damaged page of the search tables stops every step: they are built
    // anew and the steps start over.
    auto damaged = damaged_search_tables(m_connection.get());
    if (!damaged || damaged->empty()) return waiting;
    std::fprintf(stderr,
                 "quillmere: indexing stopped on a damaged search table (%s); building "
                 "the search tables again\n",
                 waiting.error().c_str());
    if (auto rebuilt = rebuild_search_index(); !rebuilt) return std::unexpected(rebuilt.error());
    return notes_waiting_for_index();
}

Result<std::int64_t> Database::index_batch(std::size_t batch) {
    if (!has_search_tables()) return 0;
    if (read_only()) return notes_waiting_for_index();
    sqlite3* connection = m_connection.get();
    {
        sql::Transaction transaction(connection);
        if (!transaction.begun()) return std::unexpected(transaction.begun().error());
        auto queued = Statement::prepare(connection, kQueueBatch);
        if (!queued) return std::unexpected(queued.error());
        if (auto ok = queued->bind(1, static_cast<std::int64_t>(batch)); !ok)
            return std::unexpected(ok.error());
        auto unindex = Statement::prepare(connection, kUnindex);
        auto unindex_chars = Statement::prepare(connection, kUnindexChars);
        auto put_chars = Statement::prepare(connection, kPutChars);
        auto drop_summary = Statement::prepare(connection, kDropSummary);
        auto put_summary = Statement::prepare(connection, kPutSummary);
        auto put_index = Statement::prepare(connection, kPutIndex);
        auto dequeue = Statement::prepare(connection, kDequeue);
        for (auto* prepared : {&unindex, &unindex_chars, &drop_summary, &put_summary, &put_index,
                               &put_chars, &dequeue}) {
            if (!*prepared) return std::unexpected(prepared->error());
        }
        const auto is_text = [&](int column) {
            return sqlite3_column_type(queued->get(), column) == SQLITE_TEXT;
        };
        // Read the whole batch first: the writes below change the queue.
        struct Queued {
            std::int64_t id;
            std::optional<std::string> indexed_text;  // what the index holds now
            std::optional<NoteText> note;             // nullopt: gone, or not readable as a note
        };
        std::vector<Queued> work;
        for (;;) {
            auto row = queued->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            Queued item{queued->integer(0), std::nullopt, std::nullopt};
            // A note is in the index exactly when it has a summary; the queue
            // then holds the text it was indexed with.
            if (queued->integer(1) != 0 && is_text(2) && is_text(3)) {
                item.indexed_text = search_text_of(queued->text(2), queued->text(3));
            }
            if (is_text(4) && is_text(5) && is_text(6) && is_text(7)) {
                item.note = NoteText{item.id, queued->text(4), queued->text(5), queued->text(6),
                                     queued->text(7)};
            }
            work.push_back(std::move(item));
        }
        for (Queued& item : work) {
            if (item.indexed_text) {
                if (auto ok = run_again(*unindex, item.id, std::string_view(*item.indexed_text));
                    !ok) {
                    return std::unexpected(ok.error());
                }
                if (auto ok =
                        run_again(*unindex_chars, item.id, std::string_view(*item.indexed_text));
                    !ok) {
                    return std::unexpected(ok.error());
                }
            }
            if (auto ok = run_again(*drop_summary, item.id); !ok)
                return std::unexpected(ok.error());
            if (item.note) {
                const NoteText& note = *item.note;
                const std::string plain = quillmere::content::plain_text(note.content);
                std::string text(note.title);
                text += '\n';
                text += plain;
                text = quillmere::content::to_lower(text);
                const std::string excerpt = quillmere::content::cut_excerpt(plain);
                if (auto ok =
                        run_again(*put_summary, item.id, std::string_view(note.title),
                                  std::string_view(excerpt), std::string_view(note.created_at),
                                  std::string_view(note.updated_at));
                    !ok) {
                    return std::unexpected(ok.error());
                }
                if (auto ok = run_again(*put_index, item.id, std::string_view(text)); !ok)
                    return std::unexpected(ok.error());
                if (auto ok = run_again(*put_chars, item.id, std::string_view(text)); !ok)
                    return std::unexpected(ok.error());
            }
            if (auto ok = run_again(*dequeue, item.id); !ok) return std::unexpected(ok.error());
        }
        if (auto ok = transaction.commit(); !ok) return std::unexpected(ok.error());
    }
    return notes_waiting_for_index();
}

Result<std::int64_t> Database::notes_waiting_for_index() {
    if (!has_search_tables()) return 0;
    return count_of(m_connection.get(), kQueueSize);
}

Result<bool> Database::check_search_index() {
    if (read_only()) return false;
    sqlite3* connection = m_connection.get();
    std::string why;
    {
        auto statement =
            Statement::prepare(connection, "SELECT count(*) FROM sqlite_schema WHERE name = ?1");
        if (!statement) return std::unexpected(statement.error());
        for (const char* name : kSearchObjects) {
            sqlite3_reset(statement->get());
            if (auto ok = statement->bind(1, std::string_view(name)); !ok)
                return std::unexpected(ok.error());
            auto row = statement->step();
            if (!row) return std::unexpected(row.error());
            if (!*row || statement->integer(0) != 1) {
                why = std::string(name) + " is missing";
                break;
            }
        }
    }
    // Every note not queued has a summary and no other note has one: the two
    // sets of ids agree in size and in two sums over them. Looking each id
    // up in the other table would read every page of both.
    const std::pair<const char*, const char*> checks[] = {
        {"SELECT (SELECT count(*) || ' ' || coalesce(sum(id), 0) || ' ' || coalesce(sum(id * id % "
         "1000003), 0) "
         "FROM notes WHERE id NOT IN (SELECT id FROM note_search_pending)) IS NOT "
         "(SELECT count(*) || ' ' || coalesce(sum(id), 0) || ' ' || coalesce(sum(id * id % "
         "1000003), 0) "
         "FROM note_summaries WHERE id NOT IN (SELECT id FROM note_search_pending))",
         "summaries that do not match the notes"},
        {"SELECT (SELECT count(*) FROM note_summaries) + 1 - (SELECT count(*) FROM "
         "note_search_index_docsize)",
         "an index that does not match the summaries"},
        {"SELECT (SELECT count(*) FROM note_summaries) - (SELECT count(*) FROM "
         "note_search_chars_docsize)",
         "an index of characters that does not match the summaries"},
        // Every search text holds a line feed: the index must find it in every
        // note indexed. This reads the index's structure and one whole list
        // of notes, as a search does.
        {"SELECT (SELECT count(*) FROM note_search_chars WHERE note_search_chars MATCH '\"\n\"') - "
         "(SELECT count(*) FROM note_summaries)",
         "an index that has lost notes"},
        // The pairs index still holds the row it was made with.
        {"SELECT 1 - count(*) FROM note_search_index WHERE note_search_index MATCH '\"\n\n\"' "
         "AND rowid = -9223372036854775808",
         "an index that has lost its first row"},
    };
    for (const auto& [sql_text, what] : checks) {
        if (!why.empty()) break;
        auto count = count_of(connection, sql_text);
        if (!count) {
            why = count.error();
        } else if (what != nullptr && *count != 0) {
            why = what;
        }
    }
    if (why.empty()) return false;
    std::fprintf(stderr, "quillmere: the search tables are damaged (%s); building them again\n",
                 why.c_str());
    if (auto rebuilt = rebuild_search_index(); !rebuilt) return std::unexpected(rebuilt.error());
    return true;
}

Result<bool> Database::check_search_pages() {
    if (read_only() || !has_search_tables()) return false;
    auto damaged = damaged_search_tables(m_connection.get());
    if (!damaged) return std::unexpected(damaged.error());
    if (damaged->empty()) return false;
    if (auto rebuilt = rebuild_search_index(); !rebuilt) return std::unexpected(rebuilt.error());
    return true;
}

Result<void> Database::rebuild_search_index() {
    sqlite3* connection = m_connection.get();
    // Dropping a table reads all its pages, and a damaged page ends the
    // whole transaction: damaged tables are found first, outside of it, and
    // set aside.
    auto damaged = damaged_search_tables(connection);
    if (!damaged) return std::unexpected(damaged.error());
    sql::Transaction transaction(connection);
    if (!transaction.begun()) return transaction.begun();
    if (auto dropped = sql::exec(connection, kDropSearchTriggers); !dropped) return dropped;
    for (const std::string& table : *damaged) {
        if (auto moved = set_aside(connection, table); !moved) return moved;
    }
    // Every table left is whole: the indexes' own tables go directly, so an
    // index that cannot be opened (its structure garbled) still goes.
    auto tables = text_rows(connection, kSearchTablesWithPages);
    if (!tables) return std::unexpected(tables.error());
    for (const std::string& table : *tables) {
        const std::string drop = "DROP TABLE " + sql_name(table);
        if (auto dropped = sql::exec(connection, drop.c_str()); !dropped) return dropped;
    }
    auto found = pairs_of(connection, kSearchIndexes);
    if (!found) return std::unexpected(found.error());
    for (const auto& [index, definition] : *found) {
        if (auto dropped = drop_index(connection, index, definition); !dropped) return dropped;
    }
    if (auto created = sql::exec(connection, migrations::search_tables_sql()); !created)
        return created;
    return transaction.commit();
}

}  // namespace db
