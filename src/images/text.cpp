/*
 * Decodes, trims and repairs UTF-8 by hand. sequence_length reads one well-formed sequence using
 * the standard's byte ranges for each lead byte, and the public helpers build on it.
 * trim_white_space walks sequences in from both ends and stops at the first one that is either not
 * white space or not well formed. to_valid_utf8 copies well-formed sequences and replaces each
 * maximal ill-formed prefix, as measured by ill_formed_length, with one U+FFFD.
 */
#include "images/text.hpp"

#include <cstdint>

namespace quillmere::images {
namespace {

// Code points with the Unicode White_Space property; 0x09..0x0D covers tab, line feed, vertical
// tab, form feed and carriage return.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

/// Length of the well-formed UTF-8 sequence at text[i], 0 when ill-formed.
std::size_t sequence_length(std::string_view text, std::size_t i, char32_t* out = nullptr) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length;
    char32_t value;
    // These are the second-byte bounds: E0 needs A0..BF (no overlong forms), ED needs 80..9F (no
    // surrogates), F0 needs 90..BF (no overlong forms), and F4 needs 80..8F (nothing above
    // U+10FFFF). C0, C1 and F5..FF fall to the else branch and are refused.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead < 0x80) {
        if (out) *out = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) return 0;
        const std::uint8_t b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
        // Example: E2 80 83 builds 0x02, then 0x80, then 0x2003, which is EM SPACE.
        value = (value << 6) | (b & 0x3F);
    }
    if (out) *out = value;
    return length;
}

/// How many bytes a maximal ill-formed prefix at text[i] covers (at least 1),
/// so that each one becomes one replacement character.
std::size_t ill_formed_length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t expected = lead >= 0xF0 && lead <= 0xF4   ? 4
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                                                          : 1;
    // Example: in ED A0 80, the A0 is above 9F, so ED alone is one replacement and A0 and 80 each
    // become another, three in all. E2 80 at the end of the text is a single replacement for both
    // bytes.
    std::size_t valid = 1;
    // Continuation bytes belong to the broken sequence while it could still have
    // become valid; only the second byte has narrower ranges.
    while (valid < expected && i + valid < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i + valid]);
        std::uint8_t low = 0x80, high = 0xBF;
        if (valid == 1) {
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (b < low || b > high) break;
        ++valid;
    }
    return valid;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        const std::size_t length = sequence_length(text, begin, &c);
        if (length == 0 || !is_white_space(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence (at most 4 bytes).
        std::size_t start = end - 1;
        // Continuation bytes at the end that do not complete a sequence leave length unequal to
        // end - start, which stops the trimming like any other ill-formed tail.
        while (start > begin && end - start < 4 &&
               (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        char32_t c = 0;
        const std::size_t length = sequence_length(text, start, &c);
        if (length != end - start || !is_white_space(c)) break;
        end = start;
    }
    // A view into the caller's text, valid only while that text lives.
    return text.substr(begin, end - begin);
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = sequence_length(bytes, i);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            i += ill_formed_length(bytes, i);
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Bytes 0x80 and up are left alone, so multibyte UTF-8 is never altered.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace quillmere::images
