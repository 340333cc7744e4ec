// The store's search pieces that database.cpp needs before the search tables
// are touched: the index's tokenizer, registered on every connection.
#pragma once

#include <string>
#include <string_view>

#include "store/database.hpp"

struct sqlite3;

namespace db {

/// An SQL condition on a `sqlite_schema` row: the table is one of the search
/// tables (or their index's own tables), named "note_summaries" or starting
/// with "note_search_". They hold nothing that `notes` does not, and are built
/// anew when damaged; no table that holds the user's data may take such a name.
inline constexpr const char* kIsSearchTable =
    "(name = 'note_summaries' OR substr(name, 1, 12) = 'note_search_')";

/// What `PRAGMA quick_check` finds wrong with one table and its indexes (its
/// first lines, joined by "; "), or "ok". It reads only that table's pages;
/// the list of free pages is checked with the table "sqlite_schema". An error
/// means the check could not run or stopped on a page it could not read.
Result<std::string> quick_check_table(sqlite3* connection, std::string_view name);

/// Registers the tokenizers on the connection: "quillmere_pieces" gives a
/// document (a lowercased search text) the pair of code points starting at
/// each position, "quillmere_chars" each code point; a query string is one
/// piece as it is.
Result<void> register_search_tokenizer(sqlite3* connection);

/// The lowercased search text of a note: title, a line feed, the content's
/// plain-text reading.
std::string search_text_of(std::string_view title, std::string_view content);

}  // namespace db
