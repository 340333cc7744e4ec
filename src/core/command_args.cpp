/*
 * Turns keys of a command's parsed JSON argument object into typed values, or into the single
 * message shape that arg_error builds. The readers build on each other: read_id is read_integer
 * with the key "id", and read_path is read_string plus a NUL check. A missing key goes through
 * missing() to arg_error with a fixed wording. String reads defer to the shell's JSON helpers and
 * only turn the problem those helpers report into a message here.
 */
#include "core/command_args.hpp"

#include <limits>

#include "shell/json_args.hpp"

namespace quillmere {
namespace {

using nlohmann::json;

// Shared by read_integer and read_string, so an absent key reads, for example, "invalid args `id`
// for command `save_note`: missing required key id".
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
    // An unsigned JSON number is accepted only up to INT64_MAX. 9223372036854775807 passes, while
    // 9223372036854775808 falls through to the error, as does a float such as 1.5, which is
    // neither unsigned nor integer.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    // A number is quoted as written (dump), so 1.5 gives "got 1.5"; any other type gives its type
    // name from type_name.
    return arg_error(key, command,
                     "expected an integer that fits a signed 64-bit integer, got " +
                         (value.is_number() ? value.dump() : type_name(value)));
}

Arg<std::int64_t> read_id(const json& args, std::string_view command) {
    return read_integer(args, "id", command);
}

Arg<std::string> read_string(const json& args, std::string_view key, std::string_view command) {
    auto text = shell::read_string_arg(args, key);
    if (text) return std::move(*text);
    // Every problem other than a missing key is reported as a wrong type, naming the type of the
    // value the shell helper found.
    if (text.error().kind == shell::ArgProblem::Kind::missing) return missing(key, command);
    return arg_error(key, command, "expected a string, got " + type_name(*text.error().found));
}

Arg<std::string> read_path(const json& args, std::string_view key, std::string_view command) {
    auto text = read_string(args, key, command);
    // The check runs only after a successful read, so a missing or ill-typed key keeps
    // read_string's message. A NUL anywhere in the text, as in "a\0b", refuses the path.
    if (text && text->find('\0') != std::string::npos) {
        return arg_error(key, command, "a file name or path cannot contain a NUL character");
    }
    return text;
}

Arg<std::optional<std::string>> read_optional_string(const json& args, std::string_view key,
                                                     std::string_view command) {
    auto text = shell::read_optional_string_arg(args, key);
    // Missing and null both succeed through the shell helper, so a wrong type is the only failure
    // left to report.
    if (text) return std::move(*text);
    return arg_error(key, command,
                     "expected a string or null, got " + type_name(*text.error().found));
}

}  // namespace quillmere
