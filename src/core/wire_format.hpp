// The text the bridge carries: a command's arguments as the page wrote them,
// and its answer as the page (or standard output) receives it.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/command_table.hpp"
#include "shell/shell.hpp"

namespace quillmere {

/// Parses the text of command `command`'s argument object. Malformed JSON
/// answers "invalid JSON arguments for command `NAME`: ..."; a number beyond
/// the range of a double is reported against the argument it stands in
/// ("invalid args `KEY` for command `NAME`: the number is out of range").
shell::Result<nlohmann::json> parse_command_args(std::string_view command,
                                                 std::string_view args_json);

/// The JSON text of an answer: compact, keys in the order the answer holds
/// them, ill-formed UTF-8 replaced by U+FFFD; an answer made by
/// raw_json_answer is its text as it is.
std::string answer_to_json_text(const Answer& answer);

/// The same text handed to `write` in pieces, so that a long string answer is
/// never copied whole; false as soon as `write` answers false.
bool write_answer_json(const Answer& answer, const std::function<bool(std::string_view)>& write);

}  // namespace quillmere
