// The arguments of save_pasted_image: a picture's bytes, megabytes long, as a
// Base64 string (what the pages send) or as an array of numbers from 0 to 255
// (what a person or a script may write for quillmere-invoke). Both forms are
// read here and nowhere else.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "core/command_args.hpp"
#include "shell/shell.hpp"

namespace quillmere {

/// The command table's argument reader for save_pasted_image. The bytes are
/// decoded straight from the text into a binary JSON value, without a JSON
/// value per element; the other members are parsed by the JSON library. A text
/// out of the ordinary (an escape in the string, a fraction among the numbers,
/// malformed JSON) is parsed whole instead and keeps `bytes` as it was
/// written, so that read_picture_bytes reports the precise error.
shell::Result<nlohmann::json> read_picture_args(std::string_view command, std::string_view text);

/// `bytes` of a parsed argument object: the binary value read_picture_args
/// made, or a Base64 string or an array of integers from 0 to 255, decoded
/// into `decoded`. The span lives as long as `args` and `decoded` do.
Arg<std::span<const std::uint8_t>> read_picture_bytes(const nlohmann::json& args,
                                                      std::string_view command,
                                                      std::vector<std::uint8_t>& decoded);

}  // namespace quillmere
