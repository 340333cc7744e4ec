// Text helpers for names and paths that come from the pages.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::images {

/// Removes every Unicode white-space character (White_Space: space, tab, line
/// breaks, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
/// U+205F, U+3000) at both ends. Bytes that are not UTF-8 stop the trimming.
std::string_view trim_white_space(std::string_view text);

/// The text as valid UTF-8: every ill-formed sequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

/// A to Z turned into a to z; every other byte kept.
std::string ascii_lower(std::string_view text);

}  // namespace quillmere::images
