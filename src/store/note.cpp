#include "store/note.hpp"

#include <nlohmann/json.hpp>

namespace models {

void to_json(nlohmann::json& j, const Note& note) {
    j = nlohmann::json{{"id", note.id},
                       {"title", note.title},
                       {"content", note.content},
                       {"createdAt", note.created_at},
                       {"updatedAt", note.updated_at}};
}

}  // namespace models
