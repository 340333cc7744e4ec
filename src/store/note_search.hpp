// The store's search pieces that database.cpp needs before the search tables
// are touched: the index's tokenizer, registered on every connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

struct sqlite3;

namespace db {


/// Registers the tokenizer "quillmere_pieces" on the connection. A document
/// (a lowercased search text) gives, at the position of each code point, that
/// code point and the pair it starts; a query string is one piece as it is.
Result<void> register_search_tokenizer(sqlite3* connection);

/// The pieces the index holds for a text, in order, repeats included: every
/// code point, then every pair of neighbouring ones.
std::vector<std::string_view> search_pieces(std::string_view text);

/// The lowercased search text of a note: title, a line feed, the content's
/// plain-text reading.
std::string search_text_of(std::string_view title, std::string_view content);

}  // namespace db
