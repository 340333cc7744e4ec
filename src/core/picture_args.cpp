#include "core/picture_args.hpp"

#include <optional>
#include <string>

#include "core/raw_json.hpp"
#include "core/wire_format.hpp"
#include "images/base64.hpp"

namespace quillmere {
namespace {

using nlohmann::json;

/// The bytes of a `bytes` member's raw text: a Base64 string without escapes
/// (Base64 has no character JSON escapes) or an array of plain integers from
/// 0 to 255; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> scan_bytes(std::string_view value) {
    if (!value.starts_with('"')) return wire::scan_byte_array(value);
    if (value.size() < 2 || !value.ends_with('"') || value.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    return images::base64_decode(value.substr(1, value.size() - 2));
}

/// The argument object read member by member; nullopt whenever anything is unusual.
std::optional<json> scan_picture_args(std::string_view text) {
    json args = json::object();
    const bool shaped =
        wire::for_each_member(text, [&](const std::string& key, std::string_view value) {
            if (key == "bytes") {
                auto bytes = scan_bytes(value);
                if (!bytes) return false;
                args[key] = json::binary(std::move(*bytes));
                return true;
            }
            json parsed = json::parse(value, nullptr, false);
            if (parsed.is_discarded()) return false;
            args[key] = std::move(parsed);
            return true;
        });
    if (!shaped || !args.contains("bytes")) return std::nullopt;
    return args;
}

}  // namespace

shell::Result<json> read_picture_args(std::string_view command, std::string_view text) {
    if (auto args = scan_picture_args(text)) return std::move(*args);
    return parse_command_args(command, text);
}

Arg<std::span<const std::uint8_t>> read_picture_bytes(const json& args, std::string_view command,
                                                      std::vector<std::uint8_t>& decoded) {
    const auto found = args.find("bytes");
    if (found == args.end()) return arg_error("bytes", command, "missing required key bytes");
    if (found->is_binary()) return std::span<const std::uint8_t>(found->get_binary());
    // Pages send a picture as one Base64 string: a script message carries no typed
    // array (a Uint8Array arrives as an object with a member per byte), and an array
    // of numbers is written out as several characters of text per byte.
    if (found->is_string()) {
        auto bytes = images::base64_decode(found->get_ref<const std::string&>());
        if (!bytes) return arg_error("bytes", command, "the string is not Base64");
        decoded = std::move(*bytes);
        return std::span<const std::uint8_t>(decoded);
    }
    if (!found->is_array()) {
        return arg_error("bytes", command,
                         "expected an array of integers from 0 to 255, got " + type_name(*found));
    }
    decoded.clear();
    decoded.reserve(found->size());
    for (std::size_t i = 0; i < found->size(); ++i) {
        const json& element = (*found)[i];
        const bool in_range =
            (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) ||
            (element.is_number_integer() && element.get<std::int64_t>() >= 0 &&
             element.get<std::int64_t>() <= 255);
        if (!in_range) {
            return arg_error("bytes", command,
                             "element " + std::to_string(i) + " is " +
                                 (element.is_number() ? element.dump() : type_name(element)) +
                                 ", not an integer from 0 to 255");
        }
        decoded.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
    }
    return std::span<const std::uint8_t>(decoded);
}

}  // namespace quillmere
