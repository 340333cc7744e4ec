// Lowercasing as the page's script engine does it (String.prototype
// .toLowerCase): Unicode's full default mapping, independent of the locale,
// with the final-sigma rule and one-to-many mappings such as "İ" to "i̇".
#pragma once

#include <string>
#include <string_view>

namespace quillmere::content {

/// `text` (UTF-8) lowercased by the default Unicode mapping; bytes that are
/// not UTF-8 become U+FFFD first.
std::string to_lower(std::string_view text);

}  // namespace quillmere::content
