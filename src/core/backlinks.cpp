#include "core/backlinks.hpp"

#include <nlohmann/json.hpp>

#include "content/note_links.hpp"
#include "store/database.hpp"

namespace quillmere {

void to_json(nlohmann::ordered_json& j, const Backlink& link) {
    j = nlohmann::ordered_json{
        {"id", link.id}, {"title", link.title}, {"updatedAt", link.updated_at}};
}

void to_json(nlohmann::json& j, const Backlink& link) {
    j = nlohmann::json{{"id", link.id}, {"title", link.title}, {"updatedAt", link.updated_at}};
}

std::expected<std::vector<Backlink>, std::string> find_backlinks(db::Database& store,
                                                                 std::int64_t id) {
    std::vector<Backlink> links;
    if (id <= 0) return links;  // no note has such an id, so nothing links to it
    // The store narrows the search to notes holding any note link; which id a
    // link names is decided here, the way the editor reads it.
    auto candidates = store.list_notes_containing(content::kNoteScheme);
    if (!candidates) return std::unexpected(candidates.error());
    for (auto& note : *candidates) {
        if (!content::links_to_note(note.content, id)) continue;
        links.push_back({note.id, std::move(note.title), std::move(note.updated_at)});
    }
    return links;
}

}  // namespace quillmere
