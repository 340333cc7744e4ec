// Links between notes, read the way the editor reads them: an `a` element whose
// data-link-kind is "note" and whose href is "quillmere-note://" and an id.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmere::content {

inline constexpr std::string_view kNoteScheme = "quillmere-note://";

/// The id a note link's target names: the target trimmed, the exact prefix,
/// then a decimal integer read like parseInt (leading white space and a sign
/// allowed, digits up to the first other character). Only ids above 0 that fit
/// a signed 64-bit integer count; "quillmere-note://12abc" names 12.
std::optional<std::int64_t> note_id_from_href(std::string_view href);

/// Every note id that the content links to, in document order, repeats kept.
/// Plain-text content (no tag) holds no links.
std::vector<std::int64_t> linked_note_ids(std::string_view content);

/// True when the content links to the note `id`. "quillmere-note://12" does
/// not link to the note 1.
bool links_to_note(std::string_view content, std::int64_t id);

}  // namespace quillmere::content
