// SHA-256 of a byte string, as lower-case hexadecimal: pictures in the sync
// folder are named by it, and conflict copies take their uid from it.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::sync {

/// The 64 hex digits of the SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

}  // namespace quillmere::sync
