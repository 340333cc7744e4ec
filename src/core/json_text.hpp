// Writing long answers as JSON text directly: a list of a hundred thousand
// summaries costs a JSON value per field when built as a tree first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmere::wire {

/// Appends `text` to `out` as a JSON string, quotes included, exactly as the
/// JSON library writes an answer's string (answer_to_json_text): `"` and `\`
/// escaped, \b \f \n \r \t for those controls and \u00XX for the others, every
/// other character as it is (U+2028 and U+2029 too, which JSON allows), and
/// each ill-formed UTF-8 sequence replaced by one U+FFFD.
void append_json_string(std::string& out, std::string_view text);

/// Appends `value` as a JSON number.
void append_json_integer(std::string& out, std::int64_t value);

/// The JSON text of an array of integers: `[1,2,3]`.
std::string json_integer_array(std::span<const std::int64_t> values);

}  // namespace quillmere::wire
