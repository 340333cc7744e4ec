#include "core/command_args.hpp"

#include <limits>

#include "images/base64.hpp"
#include "shell/json_args.hpp"

namespace quillmere {
namespace {

using nlohmann::json;

std::unexpected<std::string> missing(std::string_view key, std::string_view command) {
    return arg_error(key, command, "missing required key " + std::string(key));
}

}  // namespace

std::string type_name(const json& value) { return shell::json_type_name(value); }

std::unexpected<std::string> arg_error(std::string_view key, std::string_view command,
                                       std::string_view why) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" +
                           std::string(command) + "`: " + std::string(why));
}

Arg<std::int64_t> read_integer(const json& args, std::string_view key, std::string_view command) {
    const auto found = args.find(key);
    if (found == args.end()) return missing(key, command);
    const json& value = *found;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return arg_error(key, command,
                     "expected an integer that fits a signed 64-bit integer, got " +
                         (value.is_number() ? value.dump() : type_name(value)));
}

Arg<std::int64_t> read_id(const json& args, std::string_view command) { return read_integer(args, "id", command); }

Arg<std::string> read_string(const json& args, std::string_view key, std::string_view command) {
    auto text = shell::read_string_arg(args, key);
    if (text) return std::move(*text);
    if (text.error().kind == shell::ArgProblem::Kind::missing) return missing(key, command);
    return arg_error(key, command, "expected a string, got " + type_name(*text.error().found));
}

Arg<std::string> read_path(const json& args, std::string_view key, std::string_view command) {
    auto text = read_string(args, key, command);
    if (text && text->find('\0') != std::string::npos) {
        return arg_error(key, command, "a file name or path cannot contain a NUL character");
    }
    return text;
}

Arg<std::optional<std::string>> read_optional_string(const json& args, std::string_view key,
                                                     std::string_view command) {
    auto text = shell::read_optional_string_arg(args, key);
    if (text) return std::move(*text);
    return arg_error(key, command,
                     "expected a string or null, got " + type_name(*text.error().found));
}

Arg<std::vector<std::uint8_t>> read_bytes(const json& args, std::string_view command) {
    const auto found = args.find("bytes");
    if (found == args.end()) return missing("bytes", command);
    // Pages send a picture as one Base64 string: a script message carries no typed
    // array (a Uint8Array arrives as an object with a member per byte), and an array
    // of numbers is written out as several characters of text per byte.
    if (found->is_string()) {
        auto decoded = images::base64_decode(found->get_ref<const std::string&>());
        if (!decoded) return arg_error("bytes", command, "the string is not Base64");
        return std::move(*decoded);
    }
    if (!found->is_array()) {
        return arg_error("bytes", command,
                         "expected an array of integers from 0 to 255, got " + type_name(*found));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(found->size());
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
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
    }
    return bytes;
}

}  // namespace quillmere
