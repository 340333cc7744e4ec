// The bridge's text: scanning argument text without a JSON tree, and writing
// answers in the order the pages receive them.
#include "core/wire_format.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/raw_json.hpp"
#include "store/note.hpp"

namespace quillmere {
namespace {

using nlohmann::json;

TEST(RawJson, ScanByteArrayTakesOnlyPlainSmallIntegers) {
    // Whitespace around brackets, numbers and commas is accepted, but a byte must be a plain
    // decimal from 0 to 255 with no leading zero, sign, fraction or exponent.
    EXPECT_EQ(wire::scan_byte_array(" [ 1 ,2,\t255 ] "), (std::vector<std::uint8_t>{1, 2, 255}));
    EXPECT_EQ(wire::scan_byte_array("[]"), std::vector<std::uint8_t>{});
    EXPECT_EQ(wire::scan_byte_array("[0]"), std::vector<std::uint8_t>{0});
    // Each of these converts to false: an unclosed array, an empty slot, a value out of range or
    // in another number form, text after the closing bracket, a bare number, a string element, or
    // two values without a comma.
    for (const char* text : {"[", "[1", "[1,]", "[,1]", "[01]", "[256]", "[-1]", "[1.5]", "[1e1]",
                             "[1]x", "1", "[\"1\"]", "[1 2]"}) {
        EXPECT_FALSE(wire::scan_byte_array(text)) << text;
    }
}

TEST(RawJson, ForEachMemberHandsEachValueOverAsItsText) {
    std::map<std::string, std::string> members;
    // The key arrives as a std::string and the value as its raw text view, so nested objects and
    // arrays come through unparsed.
    const auto collect = [&](const std::string& key, std::string_view value) {
        members[key] = std::string(value);
        return true;
    };
    ASSERT_TRUE(wire::for_each_member(
        R"( {"kind":"command","name":"save_pasted_image","args":{"bytes":[1,2,3]}} )", collect));
    EXPECT_EQ(members["kind"], R"("command")");
    EXPECT_EQ(members["args"], R"({"bytes":[1,2,3]})");
    // Strings end at the first quote no backslash escapes, however long they are.
    members.clear();
    // A 100000-character string checks that long values, such as base64 image data, are passed
    // through whole.
    const std::string base64(100000, 'A');
    ASSERT_TRUE(wire::for_each_member(
        R"({"t":"a\"b\\","u":["\\\"]",{"v":"}"}],"b":")" + base64 + R"("})", collect));
    EXPECT_EQ(members["t"], R"("a\"b\\")");
    EXPECT_EQ(members["u"], R"(["\\\"]",{"v":"}"}])");
    EXPECT_EQ(members["b"], '"' + base64 + '"');
    // Each of these fails: an unclosed object, a top level that is not an object, a missing colon,
    // a trailing comma, or a string left open by an escaped quote or a trailing backslash.
    for (const char* text : {R"({"kind":"command")", "[1]", R"({"a" 1})", R"({"a":1,})",
                             R"({"a":"x\"})", R"({"a":"x\)", R"({"a\":1})", R"({"a":"x)"}) {
        EXPECT_FALSE(wire::for_each_member(text, collect)) << text;
    }
    // A callback returning false makes the whole scan report failure.
    EXPECT_FALSE(wire::for_each_member(R"({"a":1})",
                                       [](const std::string&, std::string_view) { return false; }));
}

TEST(ArgumentText, MalformedOrOutOfRangeTextNamesTheCommandAndArgument) {
    EXPECT_EQ(parse_command_args("save_note", R"({"id":1})")->at("id"), 1);
    // A number out of range inside a member names that argument, while out-of-range top-level text
    // names only the command.
    EXPECT_EQ(parse_command_args("delete_note", R"({"id":1e400})").error(),
              "invalid args `id` for command `delete_note`: the number is out of range");
    EXPECT_EQ(parse_command_args("create_note", "1e400").error(),
              "invalid args for command `create_note`: a number is out of range");
    // For syntax errors only the prefix is checked, since `rfind(prefix, 0) == 0` tests that the
    // message starts with it.
    EXPECT_EQ(parse_command_args("create_note", "{")
                  .error()
                  .rfind("invalid JSON arguments for command `create_note`: ", 0),
              0u);
}

TEST(AnswerText, NoteKeysInTheirOrderAndBrokenUtf8Replaced) {
    // The 0xFF byte is invalid UTF-8 and must come out as U+FFFD, the bytes EF BF BD.
    models::Note note{7, "t\xff", "c", "2025-01-02T03:04:05+00:00", "2025-01-02T03:04:05+00:00"};
    EXPECT_EQ(answer_to_json_text(Answer::array({note})),
              R"([{"id":7,"title":"t)"
              "\xEF\xBF\xBD"
              R"(","content":"c","createdAt":"2025-01-02T03:04:05+00:00",)"
              R"("updatedAt":"2025-01-02T03:04:05+00:00"}])");
    EXPECT_EQ(answer_to_json_text(nullptr), "null");
    EXPECT_EQ(answer_to_json_text("img-1.png"), R"("img-1.png")");
    // For each answer kind, the pieces the streaming writer hands over must join into exactly the
    // one-shot text.
    for (const Answer& answer : {Answer("data:image/png;base64,AA=="), Answer("a\"b\n\xff"),
                                 Answer(nullptr), Answer::array({note})}) {
        std::string pieces;
        ASSERT_TRUE(write_answer_json(answer, [&](std::string_view text) {
            pieces += text;
            return true;
        }));
        EXPECT_EQ(pieces, answer_to_json_text(answer));
    }
    EXPECT_EQ(answer_to_json_text("a\"b\n"), R"("a\"b\n")");
}

}  // namespace
}  // namespace quillmere
