// The store's search pieces that database.cpp needs before the search tables
// are touched: the index's tokenizer, registered on every connection.
#pragma once

#include <string>
#include <string_view>

#include "store/database.hpp"

struct sqlite3;

namespace db {

/// Registers the tokenizers on the connection: "quillmere_pieces" gives a
/// document (a lowercased search text) the pair of code points starting at
/// each position, "quillmere_chars" each code point; a query string is one
/// piece as it is.
Result<void> register_search_tokenizer(sqlite3* connection);

/// The lowercased search text of a note: title, a line feed, the content's
/// plain-text reading.
std::string search_text_of(std::string_view title, std::string_view content);

}  // namespace db
