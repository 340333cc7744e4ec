// The plain parts of the GTK shell: the reply to a page, key names.
#include "shell/gtk/page_reply.hpp"

#include <gtest/gtest.h>

#include "shell/gtk/hotkey_x11.hpp"

namespace shell::gtk {
namespace {

using json = nlohmann::json;

TEST(ReplyText, OkValueOrErrorMessage) {
    EXPECT_EQ(json::parse(reply_text(json{{"a", 1}})),
              json::parse(R"({"ok":true,"value":{"a":1}})"));
    EXPECT_EQ(json::parse(reply_text(std::unexpected(std::string("图片数据为空")))),
              json::parse(R"({"ok":false,"error":"图片数据为空"})"));
    // A system message with broken UTF-8 still makes an answer.
    auto broken = json::parse(reply_text(std::unexpected(std::string("bad \xff byte"))));
    EXPECT_EQ(broken["ok"], false);
    EXPECT_EQ(broken["error"], "bad \xEF\xBF\xBD byte");
}

TEST(HotkeyNames, KeyNamesBecomeKeysyms) {
    const std::pair<const char*, const char*> cases[] = {
        {"g", "g"}, {"G", "g"}, {"KeyG", "g"}, {"Digit1", "1"}, {"F5", "F5"}, {"space", "space"},
    };
    for (const auto& [key, keysym] : cases) EXPECT_EQ(x11_keysym_name(key), keysym) << key;
}

TEST(HotkeyNames, ModifiersBecomeX11Masks) {
    Hotkey super_alt_g{.super = true, .alt = true, .control = false, .shift = false, .key = "g"};
    EXPECT_EQ(x11_modifier_mask(super_alt_g), (1u << 6) | (1u << 3));  // Mod4Mask | Mod1Mask
    Hotkey ctrl_shift{.super = false, .alt = false, .control = true, .shift = true, .key = "k"};
    EXPECT_EQ(x11_modifier_mask(ctrl_shift), (1u << 2) | 1u);  // ControlMask | ShiftMask
}

}  // namespace
}  // namespace shell::gtk
