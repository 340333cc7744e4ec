// One note: a row of the table `notes` and the JSON object the pages receive.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace models {

struct Note {
    std::int64_t id = 0;
    std::string title;
    std::string content;
    std::string created_at;
    std::string updated_at;
    bool operator==(const Note&) const = default;
};

/// {"id", "title", "content", "createdAt", "updatedAt"}. nlohmann::json keeps
/// keys sorted; quillmere::answer_to_json_text writes them in this order.
void to_json(nlohmann::json& j, const Note& note);

}  // namespace models
