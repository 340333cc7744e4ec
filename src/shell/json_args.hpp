// Reading one member of the JSON object of arguments that a page sends, for
// the program's commands (core/command_args.hpp) and the shell's page
// operations (shell/page_options.hpp) alike. A reader answers the value or what
// was wrong with it; each caller words that in the message its pages expect.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

/// What was wrong with an argument.
struct ArgProblem {
    enum class Kind { missing, wrong_type };
    Kind kind = Kind::missing;
    const nlohmann::json* found = nullptr;  // wrong_type: the value given
};

template <typename T>
using ArgRead = std::expected<T, ArgProblem>;

/// Whether a null counts as a value of the wrong type or as no value at all.
enum class NullArg { wrong_type, missing };

/// How a JSON value is named in a message: "null", "a string", "an integer"...
std::string json_type_name(const nlohmann::json& value);

/// The member `key` of `args`; nullptr when `args` is no object or lacks it.
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key);

/// A required string.
ArgRead<std::string> read_string_arg(const nlohmann::json& args, std::string_view key,
                                     NullArg null = NullArg::wrong_type);
/// An optional string: missing and null both mean "no value".
ArgRead<std::optional<std::string>> read_optional_string_arg(const nlohmann::json& args,
                                                             std::string_view key);
/// An optional true or false: missing and null both mean "no value".
ArgRead<std::optional<bool>> read_optional_bool_arg(const nlohmann::json& args,
                                                    std::string_view key);
/// An optional number: missing and null both mean "no value".
ArgRead<std::optional<double>> read_optional_number_arg(const nlohmann::json& args,
                                                        std::string_view key);

}  // namespace shell
