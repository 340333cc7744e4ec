// SHA-256 of byte strings: the export tells by it whether a file still holds
// what it wrote, and the sync folder names pictures by it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::images {

/// An incremental SHA-256: feed bytes with update, read the digest once with hex.
class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    /// The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string hex();

private:
    void block(const unsigned char* data);

    std::array<std::uint32_t, 8> m_state;
    std::array<unsigned char, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0;  // bytes fed so far
};

/// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace quillmere::images
