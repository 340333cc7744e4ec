// Reading argument texts without building a JSON value per element: a pasted
// picture's bytes arrive as a Base64 string megabytes long (from the pages) or
// as an array of millions of numbers (from quillmere-invoke); see
// core/picture_args.hpp, the one reader of them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::wire {

/// Calls `member(key, value_text)` for each member of the JSON object that is
/// the whole of `text` (white space around it allowed), in order. Keys are
/// decoded; each value is handed over as its raw text, delimited but not yet
/// validated. Answers false when `text` is not shaped like one object, or when
/// `member` answers false.
bool for_each_member(
    std::string_view text,
    const std::function<bool(const std::string& key, std::string_view value)>& member);

/// Reads the raw text of an array of plain integers from 0 to 255 written
/// without sign, fraction or exponent (`[137, 80, 0]`). Anything else, valid
/// JSON or not, answers nullopt: the caller then reads the text the slow way,
/// which finds the precise error.
std::optional<std::vector<std::uint8_t>> scan_byte_array(std::string_view value);

}  // namespace quillmere::wire
