// The one-line plain-text reading of a note's content, the same reading the
// page gives (its contentToPlainText): what the list's cards show and what the
// search looks in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::content {

/// Code points a card's excerpt keeps; a longer reading is cut and ends in "…".
inline constexpr std::size_t kExcerptLength = 120;

/// The content's text as a browser's textContent gives it: tags add nothing
/// (not even between paragraphs), character references are decoded, a picture
/// reads as " alt " or " [图片] "; then every run of white space (as a script's
/// \s sees it, the no-break and ideographic spaces included) becomes one space
/// and the ends are trimmed. Plain-text content is read as one paragraph whose
/// line breaks add nothing. Bytes that are not UTF-8 read as U+FFFD.
std::string plain_text(std::string_view content);

/// `text` cut to at most `max_code_points` code points, "…" appended when cut.
std::string cut_excerpt(std::string_view text, std::size_t max_code_points = kExcerptLength);

/// Decodes one UTF-8 code point at text[at]; a byte that starts no valid
/// sequence reads as U+FFFD and uses one byte. Answers the code point and
/// advances `at`.
char32_t next_code_point(std::string_view text, std::size_t& at);

/// Appends `code` as UTF-8.
void append_code_point(std::string& out, char32_t code);

}  // namespace quillmere::content
