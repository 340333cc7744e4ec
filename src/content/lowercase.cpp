#include "content/lowercase.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace quillmere::content {
namespace {

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
    // Most of a note's Latin text is ASCII, where the mapping is A-Z only.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    // ICU's root-locale mapping is the one the script engines use for
    // toLowerCase (no Turkish or Lithuanian tailoring).
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> source(text.size() + 1);
    int32_t source_length = 0;
    u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &source_length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    // A lowercased string is at most three times as long (U+0130 takes two units).
    std::vector<UChar> lower(static_cast<std::size_t>(source_length) * 3 + 1);
    status = U_ZERO_ERROR;
    const int32_t lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                              source.data(), source_length, "", &status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out(static_cast<std::size_t>(lower_length) * 3, '\0');
    int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &out_length, lower.data(),
                       lower_length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}

}  // namespace quillmere::content
