// save_pasted_image's argument reader: the usual texts are decoded straight
// into bytes; anything else is parsed whole and decoded by the same reader of
// the parsed forms, which words the precise error.
#include "core/picture_args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere {
namespace {

using nlohmann::json;

TEST(PictureArgs, UsualTextsBecomeBinaryBytesWithoutAJsonValuePerByte) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
        json extension;  // what the object holds under "extension"; null: missing
    } cases[] = {
        {R"({"bytes":"AQID","extension":"png"})", {1, 2, 3}, "png"},
        {R"( { "extension" : null , "bytes" : [ 0 , 255 ] } )", {0, 255}, json()},
        {R"({"bytes":[7],"bytes":"CA=="})", {8}, json()},
        {R"({"b\u0079tes":[9]})", {9}, json()},
        {R"({"bytes":""})", {}, json()},
    };
    for (const auto& c : cases) {
        auto args = read_picture_args("save_pasted_image", c.text);
        ASSERT_TRUE(args) << c.text << ": " << args.error();
        ASSERT_TRUE(args->at("bytes").is_binary()) << c.text;
        EXPECT_EQ(args->value("extension", json()), c.extension) << c.text;
        std::vector<std::uint8_t> decoded;
        auto bytes = read_picture_bytes(*args, "save_pasted_image", decoded);
        ASSERT_TRUE(bytes) << c.text;
        EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), c.bytes) << c.text;
    }
}

TEST(PictureArgs, OtherTextsAreParsedWholeAndReadTheSlowWay) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::uint8_t>> bytes;  // nullopt: refused
        std::string error;                               // how the message starts
    } cases[] = {
        // An escape in the string, a fraction, a number out of range: valid JSON.
        {R"({"bytes":"\/w=="})", std::vector<std::uint8_t>{0xff}, ""},
        {R"({"bytes":[1.0]})", std::nullopt,
         "invalid args `bytes` for command `save_pasted_image`: element 0"},
        {R"({"bytes":[256]})", std::nullopt,
         "invalid args `bytes` for command `save_pasted_image`: element 0"},
        {R"({"bytes":"AQI"})", std::nullopt,
         "invalid args `bytes` for command `save_pasted_image`: the string is not Base64"},
        {R"({"bytes":{"0":1}})", std::nullopt,
         "invalid args `bytes` for command `save_pasted_image`: expected an array"},
        {R"({"extension":"png"})", std::nullopt,
         "invalid args `bytes` for command `save_pasted_image`: missing required key bytes"},
    };
    for (const auto& c : cases) {
        auto args = read_picture_args("save_pasted_image", c.text);
        ASSERT_TRUE(args) << c.text << ": " << args.error();
        EXPECT_FALSE(args->contains("bytes") && args->at("bytes").is_binary()) << c.text;
        std::vector<std::uint8_t> decoded;
        auto bytes = read_picture_bytes(*args, "save_pasted_image", decoded);
        if (c.bytes) {
            ASSERT_TRUE(bytes) << c.text << ": " << bytes.error();
            EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), *c.bytes) << c.text;
        } else {
            ASSERT_FALSE(bytes) << c.text;
            EXPECT_TRUE(bytes.error().starts_with(c.error)) << c.text << ": " << bytes.error();
        }
    }
    // Malformed JSON is refused by the parser, with its own message.
    auto malformed = read_picture_args("save_pasted_image", R"({"bytes":[1,]})");
    ASSERT_FALSE(malformed);
    EXPECT_TRUE(
        malformed.error().starts_with("invalid JSON arguments for command `save_pasted_image`: "));
}

}  // namespace
}  // namespace quillmere
