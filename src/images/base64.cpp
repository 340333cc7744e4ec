/*
 * Converts bytes to and from standard Base64. Encoding sizes the output once and writes four
 * characters for every three input bytes, leaving in place the "=" padding that the resize filled
 * in. Decoding looks each character up in a table built at compile time, where every byte outside
 * the alphabet maps to a value that fails the same bit test as the real values pass.
 */
#include "images/base64.hpp"

#include <array>

namespace quillmere::images {
namespace {

// Its top two bits are set, while every real alphabet value (0 to 63) has them clear, so one mask
// test catches any foreign character.
constexpr std::uint8_t kNotInAlphabet = 0xff;

constexpr std::array<std::uint8_t, 256> decoding_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNotInAlphabet);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto kDecoding = decoding_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t start = out.size();
    // Rounded up to whole groups and pre-filled with "=": 4 bytes give 8 characters, one full
    // group and then two characters for the last byte, leaving "==" untouched.
    out.resize(start + (bytes.size() + 2) / 3 * 4, '=');
    char* o = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *o++ = kAlphabet[(n >> 18) & 63];
        *o++ = kAlphabet[(n >> 12) & 63];
        *o++ = kAlphabet[(n >> 6) & 63];
        *o++ = kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
        *o++ = kAlphabet[(n >> 18) & 63];
        *o++ = kAlphabet[(n >> 12) & 63];
        if (rest == 2) *o++ = kAlphabet[(n >> 6) & 63];
    }
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Only the last two characters are taken as padding; an "=" anywhere else misses the table and
    // fails the bit test.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    // Example: "TWE=" is one group with one pad, so 4 / 4 * 3 - 1 = 2 bytes.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 - padding);
    std::uint8_t* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // The padded last group is decoded on its own, so the loop only ever sees four real characters
    // per group.
    const std::size_t full = padding ? text.size() - 4 : text.size();
    for (std::size_t i = 0; i < full; i += 4) {
        const std::uint8_t a = kDecoding[in[i]], b = kDecoding[in[i + 1]], c = kDecoding[in[i + 2]],
                           d = kDecoding[in[i + 3]];
        if (((a | b | c | d) & 0xc0) != 0) return std::nullopt;  // kNotInAlphabet has them set
        const std::uint32_t n =
            (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        *o++ = static_cast<std::uint8_t>(n >> 16);
        *o++ = static_cast<std::uint8_t>(n >> 8);
        *o++ = static_cast<std::uint8_t>(n);
    }
    if (padding) {
        const std::size_t i = full;
        const std::uint8_t a = kDecoding[in[i]], b = kDecoding[in[i + 1]];
        // With two pads c stays zero, so it neither fails the test nor adds bits.
        const std::uint8_t c = padding == 1 ? kDecoding[in[i + 2]] : 0;
        if (((a | b | c) & 0xc0) != 0) return std::nullopt;
        // The bits below the last byte must be zero: one encoding per byte string.
        if (padding == 2 ? (b & 0x0f) != 0 : (c & 0x03) != 0) return std::nullopt;
        const std::uint32_t n =
            (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
        *o++ = static_cast<std::uint8_t>(n >> 16);
        if (padding == 1) *o++ = static_cast<std::uint8_t>(n >> 8);
    }
    return out;
}

}  // namespace quillmere::images
