// A short plain-text reading of a note's stored content, for lists that show
// a line of each note without an editor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::content {

/// The content's text (tags dropped, references decoded, a space between
/// blocks, runs of white space made one space, trimmed), cut to at most
/// `max_characters` code points with "…" appended when cut. Pictures add no
/// text. Plain-text content is read as it is.
std::string excerpt(std::string_view content, std::size_t max_characters = 80);

}  // namespace quillmere::content
