// Base64 as RFC 4648 gives it: the standard alphabet, "=" padding, no line breaks.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillmere::images {

std::string base64_encode(std::span<const std::uint8_t> bytes);
/// Appends the encoding to `out` (large pictures are encoded in place).
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace quillmere::images
