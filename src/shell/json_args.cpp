/*
 * Reads single members of the JSON argument object a page sends, answering either the value or an
 * ArgProblem that says whether the member was missing or of the wrong type. find_arg does the raw
 * lookup, and find_value also treats a null member as absent. Each reader picks one of these two,
 * checks the JSON type, then copies the value out. json_type_name gives callers the words for a
 * wrong type when they build their own messages.
 */
#include "shell/json_args.hpp"

namespace shell {
namespace {

using nlohmann::json;

// The problem keeps a pointer into args rather than a copy, so args must outlive the returned
// ArgProblem.
std::unexpected<ArgProblem> wrong_type(const json& found) {
    return std::unexpected(ArgProblem{ArgProblem::Kind::wrong_type, &found});
}

// A default ArgProblem has Kind::missing and a null found pointer.
std::unexpected<ArgProblem> missing() { return std::unexpected(ArgProblem{}); }

// The member, or nullptr when it is missing or null.
const json* find_value(const json& args, std::string_view key) {
    const json* found = find_arg(args, key);
    return found && !found->is_null() ? found : nullptr;
}

}  // namespace

std::string json_type_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "an integer";
        case json::value_t::number_float:
            return "a number with a fraction";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "a binary value";
    }
}

const json* find_arg(const json& args, std::string_view key) {
    // When args is an array or a scalar this yields nullptr, so every reader reports such args as
    // a missing member rather than as a wrong type.
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

ArgRead<std::string> read_string_arg(const json& args, std::string_view key, NullArg null) {
    // With NullArg::missing a null member is dropped by find_value and reported as missing. With
    // the default wrong_type, find_arg keeps the null, and the is_string check below reports it as
    // a wrong type.
    const json* found = null == NullArg::missing ? find_value(args, key) : find_arg(args, key);
    if (!found) return missing();
    if (!found->is_string()) return wrong_type(*found);
    return found->get<std::string>();
}

ArgRead<std::optional<std::string>> read_optional_string_arg(const json& args,
                                                             std::string_view key) {
    const json* found = find_value(args, key);
    if (!found) return std::optional<std::string>{};
    if (!found->is_string()) return wrong_type(*found);
    return std::optional<std::string>(found->get<std::string>());
}

ArgRead<std::optional<bool>> read_optional_bool_arg(const json& args, std::string_view key) {
    const json* found = find_value(args, key);
    if (!found) return std::optional<bool>{};
    if (!found->is_boolean()) return wrong_type(*found);
    return std::optional<bool>(found->get<bool>());
}

ArgRead<std::optional<double>> read_optional_number_arg(const json& args, std::string_view key) {
    const json* found = find_value(args, key);
    if (!found) return std::optional<double>{};
    // is_number accepts integers as well as fractions, so an argument of 3 reads as 3.0.
    if (!found->is_number()) return wrong_type(*found);
    return std::optional<double>(found->get<double>());
}

}  // namespace shell
