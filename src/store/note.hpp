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

/// {"id", "title", "content", "createdAt", "updatedAt"}: the order the pages
/// receive them in, which an ordered_json keeps (nlohmann::json sorts keys).
void to_json(nlohmann::ordered_json& j, const Note& note);
void to_json(nlohmann::json& j, const Note& note);

}  // namespace models
