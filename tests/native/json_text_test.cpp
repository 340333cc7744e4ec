// The answers written straight as JSON text read exactly as the JSON library
// would have written them.
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace quillmere::wire {
namespace {

/// The library's text for `text`, as answer_to_json_text writes strings.
std::string library_text(const std::string& text) {
    // With indent -1, no ASCII forcing and the replace handler, there is no layout, non-ASCII
    // stays raw UTF-8, and invalid bytes become U+FFFD instead of throwing. append_json_string
    // must match this byte for byte.
    return nlohmann::ordered_json(text).dump(-1, ' ', false,
                                             nlohmann::ordered_json::error_handler_t::replace);
}

// Starts from an empty buffer, so the result is only the quoted string that append_json_string
// added.
std::string written(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

TEST(JsonText, StringsAreWrittenAsTheJsonLibraryWritesThem) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"empty", "", R"("")"},
        {"quotes and backslashes", R"(say "hi" \ C:\path)", R"("say \"hi\" \\ C:\\path")"},
        {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other controls", "\x01\x1f\x7f"s + "\0"s, "\"\\u0001\\u001f\x7f\\u0000\""},
        {"line and paragraph separators", "a\u2028b\u2029c", "\"a\u2028b\u2029c\""},
        {"Chinese and beyond the basic plane", "笔记 😀 𠀀", "\"笔记 😀 𠀀\""},
        {"a lone continuation byte", "a\x80z", "\"a\uFFFDz\""},
        {"a sequence cut short before ASCII", "\xE4\xB8z", "\"\uFFFDz\""},
        {"a sequence cut short at the end", "ok\xF0\x9F\x98", "\"ok\uFFFD\""},
        {"an overlong form", "\xC0\xAF", "\"\uFFFD\uFFFD\""},
        {"an encoded surrogate", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
        {"a lead byte followed by another lead", "\xE4\xE4\xB8\xAD", "\"\uFFFD中\""},
        {"bytes that never start a sequence", "\xFE\xFF", "\"\uFFFD\uFFFD\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.text), c.expected);
        EXPECT_EQ(written(c.text), library_text(c.text));
    }
}

TEST(JsonText, AnyBytesAreWrittenAsTheJsonLibraryWritesThem) {
    // Short strings drawn mostly from the bytes where UTF-8 goes wrong.
    std::mt19937 random(20260101);
    const std::string alphabet =
        "a\"\\\n\x01\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0\xe1\xec\xed\xee\xef\xf0"
        "\xf1\xf3\xf4\xf5\xff";
    // Lengths from 0 to 8 mix sequences that are cut short, overlong or too high with valid ones.
    // The fixed seed makes any failing round repeat.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 8);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) text += alphabet[pick(random)];
        // On a mismatch the input is printed as a JSON binary value so its raw bytes can be seen.
        // ASSERT stops at the first of the 20000 rounds that fails.
        ASSERT_EQ(written(text), library_text(text))
            << nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
    }
}

TEST(JsonText, IntegersAndArraysOfThem) {
    std::string out;
    // The most negative int64 has no positive counterpart, so this checks that its digits are
    // written without negating it.
    append_json_integer(out, std::numeric_limits<std::int64_t>::min());
    out += ' ';
    append_json_integer(out, 0);
    EXPECT_EQ(out, "-9223372036854775808 0");
    // 9007199254740993 is above 2^53, where a double no longer holds every integer. Matching the
    // library's dump shows the ids never pass through floating point.
    const std::vector<std::int64_t> ids = {3, -1, 9007199254740993};
    EXPECT_EQ(json_integer_array(ids), nlohmann::json(ids).dump());
    // An empty list still gives brackets, not an empty string.
    EXPECT_EQ(json_integer_array({}), "[]");
}

}  // namespace
}  // namespace quillmere::wire
