/*
 * Writes a Note as JSON with keys in the pages' order, for both the ordered and the plain nlohmann
 * types.
 */
#include "store/note.hpp"

#include <nlohmann/json.hpp>

namespace models {

void to_json(nlohmann::ordered_json& j, const Note& note) {
    j = nlohmann::ordered_json{{"id", note.id},
                               {"title", note.title},
                               {"content", note.content},
                               {"createdAt", note.created_at},
                               {"updatedAt", note.updated_at}};
}

void to_json(nlohmann::json& j, const Note& note) {
    // Built from the ordered form, so both share one list of keys.
    nlohmann::ordered_json ordered;
    to_json(ordered, note);
    j = nlohmann::json(ordered);
}

}  // namespace models
