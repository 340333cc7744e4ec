// Base64 as RFC 4648 gives it: the standard alphabet, "=" padding, no line breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::images {

std::string base64_encode(std::span<const std::uint8_t> bytes);
/// Appends the encoding to `out` (large pictures are encoded in place).
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);
/// The bytes of a strict encoding (standard alphabet, length a multiple of
/// four, "=" only as the last one or two characters); nullopt for anything else.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quillmere::images
