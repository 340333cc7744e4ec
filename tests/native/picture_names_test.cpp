// The pure pieces of pictures: extension and media-type tables, the name check,
// file names, Base64 and the text helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "images/base64.hpp"
#include "images/pasted_images.hpp"
#include "images/text.hpp"

namespace quillmere::images {
namespace {

using namespace std::chrono;

// Surrounding white space, including the ideographic space, and letter case are ignored, and
// "jpeg" folds to "jpg". An unknown type, an empty or absent argument, a leading dot or a space
// inside all fall back to "png".
TEST(PictureNames, ExtensionOfANewFile) {
    struct Case {
        std::optional<std::string_view> argument;
        const char* expected;
    } cases[] = {
        {"jpeg", "jpg"}, {"JPEG ", "jpg"}, {"jpg", "jpg"},   {" Jpg\n", "jpg"},
        {"gif", "gif"},  {"BMP", "bmp"},   {"webp", "webp"}, {"\u3000webp\u3000", "webp"},
        {"png", "png"},  {"tiff", "png"},  {"", "png"},      {std::nullopt, "png"},
        {".jpg", "png"}, {"jp g", "png"},
    };
    for (const auto& c : cases) {
        // value_or prints "(none)" for the absent case, which has no text of its own to show.
        EXPECT_EQ(extension_for_new_image(c.argument), c.expected)
            << "argument: " << c.argument.value_or("(none)");
    }
}

TEST(PictureNames, MediaTypeOfAStoredFile) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"a.jpg", "image/jpeg"},  {"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"},
        {"a.webp", "image/webp"}, {"a.gif", "image/gif"},  {"a.BMP", "image/bmp"},
        {"a.png", "image/png"},   {"a.tiff", "image/png"}, {"noext", "image/png"},
        {".jpg", "image/png"},    {"a.", "image/png"},     {"a.png.jpg", "image/jpeg"},
        {"a.jpg ", "image/jpeg"}, {"..jpg", "image/jpeg"},
    };
    // Only the text after the last dot counts, without regard to case and with trailing white
    // space ignored. So "a.png.jpg" and "..jpg" are JPEG, while ".jpg" and "a." count as having no
    // extension and, like "tiff", fall back to image/png.
    for (const auto& c : cases) EXPECT_EQ(media_type_for_image(c.name), c.expected) << c.name;
}

// The check trims Unicode white space and returns what is left. It refuses an empty result, ".",
// "..", and any name holding a slash, while "..." passes as an ordinary name.
TEST(PictureNames, NameCheckAcceptsOneComponentOnly) {
    struct Case {
        const char* name;
        const char* accepted;  // nullptr: refused
    } cases[] = {
        {"img-1.png", "img-1.png"},
        {"  img-1.png\t", "img-1.png"},
        {"\u3000a b.png\u00a0", "a b.png"},
        {"...", "..."},
        {"..", nullptr},
        {".", nullptr},
        {" .. ", nullptr},
        {"a/b.png", nullptr},
        {"/a.png", nullptr},
        {"a.png/", nullptr},
        {"../a.png", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        auto checked = sanitize_image_filename(c.name);
        if (c.accepted) {
            ASSERT_TRUE(checked) << c.name;
            EXPECT_EQ(*checked, c.accepted);
        } else {
            ASSERT_FALSE(checked) << c.name;
            // Every refusal carries the same error text, so the test checks the message as well as
            // the refusal.
            EXPECT_EQ(checked.error(), "图片标记无效");
        }
    }
}

TEST(PictureNames, FileNameCarriesAStampWithNineDigitsOfNanoseconds) {
    // 2025-01-02 03:04:05 plus 7 ns gives the stamp 20250102-030405 and a fraction padded to nine
    // digits, 000000007.
    const auto instant = sys_days{2025y / 1 / 2} + 3h + 4min + 5s + 7ns;
    EXPECT_EQ(image_file_name(time_point_cast<system_clock::duration>(instant), "jpg"),
              "img-20250102-030405-000000007.jpg");
    const std::string now = image_file_name(system_clock::now(), "png");
    // The live clock can't be predicted, so only the shape is matched: eight date digits, six time
    // digits and nine fraction digits.
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(img-\d{8}-\d{6}-\d{9}\.png)"))) << now;
}

TEST(Base64, MatchesRfc4648) {
    struct Case {
        std::string input;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
        {std::string(57 * 2, '\0'), nullptr},  // longer than a MIME line: no breaks
    };
    for (const auto& c : cases) {
        // base64_encode takes bytes, so the test string's chars are viewed as uint8_t together
        // with the string's size.
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.input.data());
        const std::string encoded = base64_encode({data, c.input.size()});
        if (c.expected) {
            EXPECT_EQ(encoded, c.expected);
        } else {
            // The 114 zero bytes are 38 groups of three, and each group encodes to "AAAA". That
            // makes 152 characters with no padding and no line break after 76.
            EXPECT_EQ(encoded, std::string(152, 'A'));
        }
    }
}

// Removal follows Unicode white space, so ASCII controls, no-break, em and ideographic spaces, the
// line separator and NEL all go. A zero-width space stays, and trimming from a side stops at a
// byte that is not UTF-8.
TEST(PictureText, TrimRemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {" \t\r\n x \v\f", "x"},
        {"\u3000\u00a0\u2003x\u2028\u0085", "x"},
        {"\u200bx", "\u200bx"},  // zero-width space is not white space
        {"  ", ""},
        {"a b", "a b"},
        {"\xff x ", "\xff x"},  // bytes that are not UTF-8 stop the trimming
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.input), c.expected);
}

TEST(PictureText, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"/home/ü/x", "/home/ü/x"},
        {"a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"\xe4\xb8", "\uFFFD"},                  // a truncated sequence is one replacement
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is not UTF-8
        {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong
    };
    // The expected output has one U+FFFD per stray byte, one for a sequence cut short, three for
    // an encoded surrogate and two for an overlong form.
    for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.input), c.expected);
}

}  // namespace
}  // namespace quillmere::images
