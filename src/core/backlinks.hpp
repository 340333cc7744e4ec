// "Referenced by": the notes whose content links to a given note.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace db {
class Database;
}

namespace quillmere {

/// One note that links to another: what the main window lists under the editor.
struct Backlink {
    std::int64_t id = 0;
    std::string title;
    std::string updated_at;
    bool operator==(const Backlink&) const = default;
};

/// {"id", "title", "updatedAt"}.
void to_json(nlohmann::ordered_json& j, const Backlink& link);
void to_json(nlohmann::json& j, const Backlink& link);

/// The notes whose content holds a note link to `id` (a link of kind "note"
/// naming exactly that id), newest `updated_at` first, then larger id first.
/// A note that links to itself is listed too. The store's message on failure.
std::expected<std::vector<Backlink>, std::string> find_backlinks(db::Database& store,
                                                                 std::int64_t id);

}  // namespace quillmere
