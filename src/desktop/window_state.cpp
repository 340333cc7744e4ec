#include "desktop/window_state.hpp"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

namespace quillmere::desktop {

namespace {

using nlohmann::json;

constexpr std::array<const char*, 5> kKeys = {"x", "y", "width", "height", "maximized"};

std::expected<double, std::string> number_field(const json& value, std::string_view key) {
    if (!value.is_number()) {
        return std::unexpected("\"" + std::string(key) + "\" is not a number");
    }
    const double number = value.get<double>();
    // The parser already refuses literals beyond the double range; this also
    // covers integers that only convert to infinity.
    if (!std::isfinite(number)) {
        return std::unexpected("\"" + std::string(key) + "\" is out of range");
    }
    return number;
}

std::expected<SavedWindowState, std::string> from_values(const std::array<const json*, 5>& v) {
    SavedWindowState state;
    double* numbers[] = {&state.x, &state.y, &state.width, &state.height};
    for (std::size_t i = 0; i < 4; ++i) {
        auto number = number_field(*v[i], kKeys[i]);
        if (!number) return std::unexpected(number.error());
        *numbers[i] = *number;
    }
    if (!v[4]->is_boolean()) return std::unexpected("\"maximized\" is not a boolean");
    state.maximized = v[4]->get<bool>();
    return state;
}

}  // namespace

std::string write_window_state(const SavedWindowState& state) {
    // ordered_json keeps the field order; its number output is the shortest
    // round-trip form and keeps ".0" on whole numbers.
    nlohmann::ordered_json object;
    object["x"] = state.x;
    object["y"] = state.y;
    object["width"] = state.width;
    object["height"] = state.height;
    object["maximized"] = state.maximized;
    return object.dump(2);
}

std::expected<SavedWindowState, std::string> read_window_state(std::string_view text) {
    // The parser would skip a byte-order mark, which is not white space.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("the file starts with a BOM");

    // The parser keeps the last of two equal keys without a word, so the keys of
    // the top-level object are collected while it parses.
    bool root_is_object = false;
    std::set<std::string> keys;
    bool duplicate = false;
    const json::parser_callback_t watch_keys = [&](int depth, json::parse_event_t event,
                                                   json& parsed) {
        if (depth == 0 && event == json::parse_event_t::object_start) root_is_object = true;
        if (depth == 1 && root_is_object && event == json::parse_event_t::key &&
            !keys.insert(parsed.get<std::string>()).second) {
            duplicate = true;
        }
        return true;
    };

    json root;
    try {
        root = json::parse(text.begin(), text.end(), watch_keys);
    } catch (const json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (duplicate) return std::unexpected("a key is given twice");

    std::array<const json*, 5> values{};
    if (root.is_object()) {
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            auto it = root.find(kKeys[i]);
            if (it == root.end())
                return std::unexpected("missing \"" + std::string(kKeys[i]) + "\"");
            values[i] = &*it;
        }
    } else if (root.is_array()) {
        if (root.size() != kKeys.size())
            return std::unexpected("the array does not hold five values");
        for (std::size_t i = 0; i < kKeys.size(); ++i) values[i] = &root[i];
    } else {
        return std::unexpected("neither an object nor an array");
    }
    return from_values(values);
}

std::expected<std::filesystem::path, std::string> window_state_path(
    const std::filesystem::path& data_folder) {
    std::error_code error;
    std::filesystem::create_directories(data_folder, error);
    if (error)
        return std::unexpected("cannot create folder " + data_folder.string() + ": " +
                               error.message());
    return data_folder / kWindowStateFileName;
}

}  // namespace quillmere::desktop
