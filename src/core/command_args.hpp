// Reading a command's arguments from its parsed JSON object. Every reader
// answers the value or the one message the page sees:
// "invalid args `KEY` for command `NAME`: WHY".
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

template <typename T>
using Arg = std::expected<T, std::string>;

/// How a JSON value is named in a message: "null", "a string", "an integer"...
std::string type_name(const nlohmann::json& value);

/// "invalid args `KEY` for command `COMMAND`: WHY".
std::unexpected<std::string> arg_error(std::string_view key, std::string_view command,
                                       std::string_view why);

/// A required integer that fits a signed 64-bit integer.
Arg<std::int64_t> read_integer(const nlohmann::json& args, std::string_view key,
                               std::string_view command);

/// `id`: an integer that fits a signed 64-bit integer.
Arg<std::int64_t> read_id(const nlohmann::json& args, std::string_view command);

/// A required string.
Arg<std::string> read_string(const nlohmann::json& args, std::string_view key,
                             std::string_view command);

/// A file name or path: a string without NUL. A NUL would cut the path short at
/// the system call, so that another file than the one named would be used.
Arg<std::string> read_path(const nlohmann::json& args, std::string_view key,
                           std::string_view command);

/// An optional string: missing and null both mean "no value".
Arg<std::optional<std::string>> read_optional_string(const nlohmann::json& args,
                                                     std::string_view key,
                                                     std::string_view command);

}  // namespace quillmere
