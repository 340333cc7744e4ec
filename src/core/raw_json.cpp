#include "core/raw_json.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

namespace quillmere::wire {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t i) {
    while (i < text.size() && is_space(text[i])) ++i;
    return i;
}

/// End of the string that starts with the quote at text[i], or npos. A
/// picture's Base64 string is megabytes long: the quotes and backslashes are
/// found with memchr, and every byte is looked at once for each.
std::size_t skip_string(std::string_view text, std::size_t i) {
    const char* base = text.data();
    const std::size_t size = text.size();
    std::size_t quote = i;  // the first quote at or after i, once found
    for (++i; i < size;) {
        if (quote < i) {
            const void* found = std::memchr(base + i, '"', size - i);
            if (!found) return std::string_view::npos;
            quote = static_cast<std::size_t>(static_cast<const char*>(found) - base);
        }
        const void* escape = std::memchr(base + i, '\\', quote - i);
        if (!escape) return quote + 1;
        i = static_cast<std::size_t>(static_cast<const char*>(escape) - base) +
            2;  // past the escaped character
    }
    return std::string_view::npos;
}

/// Characters that matter to skip_value inside a container.
constexpr auto kStructural = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("\"[]{}")) table[c] = true;
    return table;
}();

/// End of the value that starts at text[i], found by its brackets and strings
/// only; the value's own validity is checked by whoever reads it.
std::size_t skip_value(std::string_view text, std::size_t i) {
    const char c = i < text.size() ? text[i] : '\0';
    if (c == '"') return skip_string(text, i);
    if (c != '[' && c != '{') {
        // A scalar ends at the next separator or closing bracket.
        while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
               !is_space(text[i])) {
            ++i;
        }
        return i;
    }
    std::size_t depth = 0;
    while (i < text.size()) {
        // Inside a container only quotes and brackets matter; a picture's bytes
        // are millions of digits and commas skipped by this one loop.
        while (i < text.size() && !kStructural[static_cast<unsigned char>(text[i])]) ++i;
        if (i == text.size()) break;
        const char here = text[i];
        if (here == '"') {
            i = skip_string(text, i);
            if (i == std::string_view::npos) return i;
            continue;
        }
        if (here == '[' || here == '{') {
            ++depth;
        } else if (--depth == 0) {
            return i + 1;
        }
        ++i;
    }
    return std::string_view::npos;
}

}  // namespace

bool for_each_member(std::string_view text,
                     const std::function<bool(const std::string&, std::string_view)>& member) {
    std::size_t i = skip_space(text, 0);
    if (i >= text.size() || text[i] != '{') return false;
    i = skip_space(text, i + 1);
    if (i < text.size() && text[i] == '}') return skip_space(text, i + 1) == text.size();
    for (;;) {
        if (i >= text.size() || text[i] != '"') return false;
        const std::size_t key_end = skip_string(text, i);
        if (key_end == std::string_view::npos) return false;
        // Keys are short; the JSON library decodes their escapes and checks them.
        const auto key = nlohmann::json::parse(text.substr(i, key_end - i), nullptr, false);
        if (!key.is_string()) return false;
        i = skip_space(text, key_end);
        if (i >= text.size() || text[i] != ':') return false;
        i = skip_space(text, i + 1);
        const std::size_t value_end = skip_value(text, i);
        if (value_end == std::string_view::npos || value_end == i) return false;
        if (!member(key.get_ref<const std::string&>(), text.substr(i, value_end - i))) return false;
        i = skip_space(text, value_end);
        if (i >= text.size()) return false;
        if (text[i] == '}') return skip_space(text, i + 1) == text.size();
        if (text[i] != ',') return false;
        i = skip_space(text, i + 1);
    }
}

std::optional<std::vector<std::uint8_t>> scan_byte_array(std::string_view value) {
    // A plain loop over raw pointers: this runs once per byte of a picture, and
    // writes through a byte pointer would otherwise force the compiler to reload
    // the cursor from memory after every element.
    const char* p = value.data();
    const char* const end = p + value.size();
    while (p < end && is_space(*p)) ++p;
    if (p == end || *p != '[') return std::nullopt;
    ++p;
    while (p < end && is_space(*p)) ++p;

    // One element more than there are commas: an exact size for valid input, so
    // that no page beyond the picture's own size is touched.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::count(p, end, ',')) + 1);
    std::uint8_t* out = bytes.data();
    bool closed = false;
    if (p < end && *p == ']') {
        ++p;
        closed = true;
    }
    while (!closed) {
        if (p == end || static_cast<unsigned char>(*p - '0') > 9) return std::nullopt;
        unsigned number = static_cast<unsigned>(*p++ - '0');
        if (number != 0) {
            if (p < end && static_cast<unsigned char>(*p - '0') <= 9) {
                number = number * 10 + static_cast<unsigned>(*p++ - '0');
                if (p < end && static_cast<unsigned char>(*p - '0') <= 9) {
                    number = number * 10 + static_cast<unsigned>(*p++ - '0');
                }
            }
        }
        // A leading zero, a fourth digit, a fraction or an exponent: not ours.
        if (number > 255) return std::nullopt;
        if (p < end &&
            (static_cast<unsigned char>(*p - '0') <= 9 || *p == '.' || *p == 'e' || *p == 'E')) {
            return std::nullopt;
        }
        if (out == bytes.data() + bytes.size()) return std::nullopt;  // never: at most commas + 1
        *out++ = static_cast<std::uint8_t>(number);
        while (p < end && is_space(*p)) ++p;
        if (p == end) return std::nullopt;
        if (*p == ',') {
            ++p;
            while (p < end && is_space(*p)) ++p;
        } else if (*p == ']') {
            ++p;
            closed = true;
        } else {
            return std::nullopt;
        }
    }
    while (p < end && is_space(*p)) ++p;
    if (p != end) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

}  // namespace quillmere::wire
