#include "core/json_text.hpp"

#include <array>
#include <charconv>

namespace quillmere::wire {
namespace {

/// Bytes that end a run copied as it is: controls, quote, backslash, and
/// every byte of a multi-byte sequence (checked as UTF-8 on its own).
constexpr auto kSpecial = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 0x20; ++byte) table[static_cast<std::size_t>(byte)] = true;
    for (int byte = 0x80; byte < 0x100; ++byte) table[static_cast<std::size_t>(byte)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

/// Length of the well-formed UTF-8 sequence at text[at] (2 to 4), or, when it
/// is ill-formed, 0 and in `taken` how many bytes its longest well-formed
/// start has: those are replaced by one U+FFFD and the next byte is read
/// again, as a start of its own (the usual "maximal subpart" rule).
std::size_t sequence_length(std::string_view text, std::size_t at, std::size_t& taken) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        taken = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < length && at + i < text.size(); ++i) {
        const bool fits = i == 1 ? is_continuation(byte(i), low, high) : is_continuation(byte(i));
        if (!fits) break;
    }
    if (i == length) return length;
    taken = i;
    return 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t run = at;
        while (run < text.size() && !kSpecial[static_cast<unsigned char>(text[run])]) ++run;
        out.append(text.data() + at, run - at);
        at = run;
        if (at == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            std::size_t taken = 0;
            if (const std::size_t length = sequence_length(text, at, taken); length != 0) {
                out.append(text.data() + at, length);
                at += length;
            } else {
                out += kReplacement;
                at += taken;
            }
            continue;
        }
        ++at;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
        }
    }
    out += '"';
}

void append_json_integer(std::string& out, std::int64_t value) {
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), written.ptr);
}

std::string json_integer_array(std::span<const std::int64_t> values) {
    std::string out;
    out.reserve(values.size() * 8 + 2);
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += ',';
        append_json_integer(out, values[i]);
    }
    out += ']';
    return out;
}

}  // namespace quillmere::wire
