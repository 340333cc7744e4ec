// Note content between this machine and the sync folder. Locally a note link
// names a note's id and a picture its file in the images folder; in the sync
// folder a link names the note's uid ("quillmere-note://uid/<uid>") and a
// picture its bytes ("sha256:<hex>.<ext>"). Content read from another machine
// is also cleaned: only the elements and attributes the editor reads survive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::sync {

inline constexpr std::string_view kPortablePicturePrefix = "sha256:";
inline constexpr std::string_view kImageScheme = "quillmere-image://";

/// Rewrites every attribute value: `change(tag, attribute, value)` answers the
/// new value or nullopt to keep it. Tags and attribute names are lower case,
/// values decoded. Everything not rewritten stays byte for byte.
std::string rewrite_attributes(std::string_view content,
                               const std::function<std::optional<std::string>(
                                   std::string_view, std::string_view, std::string_view)>& change);

/// Local to portable. `uid_of` maps a note id, `picture_of` a local picture
/// name to its portable name; either may answer nullopt (left as it is).
std::string to_portable(
    std::string_view content, const std::function<std::optional<std::string>(std::int64_t)>& uid_of,
    const std::function<std::optional<std::string>(std::string_view)>& picture_of);

/// Portable to local. A uid without a local note stays portable until the
/// note arrives; a portable picture name maps to `picture_of`'s answer.
std::string to_local(std::string_view content,
                     const std::function<std::optional<std::int64_t>(std::string_view)>& id_of,
                     const std::function<std::optional<std::string>(std::string_view)>& picture_of);

/// Content from another machine, rebuilt from what the editor's reader keeps:
/// paragraphs, pictures, links and the foreign markup it knows how to flatten,
/// with only their harmless attributes. Scripts, styles, event handlers and
/// links of other schemes do not survive.
std::string clean_imported_content(std::string_view content);

/// Percent-encoding as the pages' encodeURIComponent writes it.
std::string encode_uri_component(std::string_view text);

}  // namespace quillmere::sync
