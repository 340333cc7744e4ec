// The native plain-text reading and lowercasing, held against the tables the
// page's own readings are checked with (tests/cases), so both sides agree.
#include "content/plain_text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "content/lowercase.hpp"

#ifndef QUILLMERE_TEST_CASES
#error "QUILLMERE_TEST_CASES names tests/cases"
#endif

namespace quillmere::content {
namespace {

// The folder comes from QUILLMERE_TEST_CASES at build time. Parsing with exceptions off turns a
// missing or broken file into a discarded value, which then fails the is_array check instead of
// throwing.
nlohmann::json read_cases(const std::string& name) {
    std::ifstream in(std::string(QUILLMERE_TEST_CASES) + "/" + name);
    return nlohmann::json::parse(in, nullptr, false);
}

TEST(PlainText, ReadsEveryCaseAsThePageDoes) {
    const nlohmann::json cases = read_cases("plain_text.json");
    ASSERT_TRUE(cases.is_array() && !cases.empty());
    for (const auto& item : cases) {
        EXPECT_EQ(plain_text(item.at("content").get<std::string>()),
                  item.at("plain").get<std::string>())
            << item.at("name").get<std::string>();
    }
}

TEST(PlainText, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
    // Replacement characters come out as their UTF-8 bytes EF BF BD. The sequence cut short before
    // "</p>" yields two of them here.
    EXPECT_EQ(plain_text("<p>a\xFF"
                         "b\xE4\xB8</p>"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD");
    // The explicit length of 10 keeps the NUL inside the string, and plain_text drops it from the
    // text.
    EXPECT_EQ(plain_text(std::string("<p>a\0b</p>", 10)), "ab");
}

TEST(PlainText, ExcerptKeepsAtMost120CodePoints) {
    const std::string han = "字";
    std::string exactly;
    // The text is 120 copies of a three-byte character, so the limit is counted in code points,
    // not bytes.
    for (int i = 0; i < 120; ++i) exactly += han;
    struct Case {
        std::string text;
        std::string excerpt;
    } cases[] = {
        {"", ""},
        {"short text", "short text"},
        {exactly, exactly},
        {exactly + "x", exactly + "…"},
        {std::string(119, 'a') + " b", std::string(119, 'a') + " …"},
        {std::string(118, 'a') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         std::string(118, 'a') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80…"},
    };
    // Past 120 code points, the first 120 are kept and "…" is appended, a trailing space included.
    // A four-byte emoji counts as one code point and is never split.
    for (const Case& c : cases) EXPECT_EQ(cut_excerpt(c.text), c.excerpt) << c.text;
}

TEST(Lowercase, EveryCaseAsTheScriptEngineLowercases) {
    const nlohmann::json cases = read_cases("lowercase.json");
    ASSERT_TRUE(cases.is_array() && !cases.empty());
    for (const auto& item : cases) {
        // to_lower must match the script engine's lowercasing for every case, and the case's name
        // is shown on a mismatch.
        EXPECT_EQ(to_lower(item.at("text").get<std::string>()), item.at("lower").get<std::string>())
            << item.at("name").get<std::string>();
    }
}

}  // namespace
}  // namespace quillmere::content
