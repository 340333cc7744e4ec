// The tray's D-Bus pieces that need no bus: the menu's layout as hosts read
// it, the icon's pixel order, and the names a shortcut is grabbed by.
#include <gtest/gtest.h>

#include "shell/gtk/dbusmenu.hpp"
#include "shell/gtk/hotkey_x11.hpp"
#include "shell/gtk/instance.hpp"
#include "shell/gtk/status_notifier.hpp"

namespace shell::gtk {
namespace {

// Gives the text form of a possibly floating GVariant. The ref_sink takes ownership of a floating
// result so the unref frees it, and a null result prints as "(null)" so a refused layout shows up
// in the assertion message.
std::string printed(GVariant* value) {
    if (!value) return "(null)";
    g_variant_ref_sink(value);
    gchar* text = g_variant_print(value, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(value);
    return out;
}

// Two entries, which the expected layouts number 1 and 2 in order, with 0 as the root.
const std::vector<TrayMenuItem> menu{{"toggle", "显示或隐藏"}, {"quit", "退出 Quillmere"}};

TEST(DbusMenuLayout, TheWholeMenuUnderTheRoot) {
    // Parent 0, depth -1 (no limit) and no property filter give the whole menu; the last argument
    // comes back as the tuple's first member.
    EXPECT_EQ(printed(dbusmenu_layout(menu, 0, -1, {}, 1)),
              "(1, (0, {'children-display': <'submenu'>}, ["
              "<(1, {'type': <'standard'>, 'label': <'显示或隐藏'>, 'enabled': <true>, 'visible': "
              "<true>}, @av [])>, "
              "<(2, {'type': <'standard'>, 'label': <'退出 Quillmere'>, 'enabled': <true>, "
              "'visible': <true>}, @av [])>"
              "]))");
}

TEST(DbusMenuLayout, DepthParentAndPropertyFilters) {
    // Depth 0: the root alone.
    EXPECT_EQ(printed(dbusmenu_layout(menu, 0, 0, {}, 7)),
              "(7, (0, {'children-display': <'submenu'>}, []))");
    // One entry as the parent; only the asked properties.
    EXPECT_EQ(printed(dbusmenu_layout(menu, 2, -1, {"label"}, 1)),
              "(1, (2, {'label': <'退出 Quillmere'>}, []))");
    // Unknown ids.
    EXPECT_EQ(dbusmenu_layout(menu, 3, -1, {}, 1), nullptr);
    // Negative ids are refused just like ids past the last entry; they are never wrapped.
    EXPECT_EQ(dbusmenu_layout(menu, -1, -1, {}, 1), nullptr);
    EXPECT_EQ(dbusmenu_properties(menu, 9, {}), nullptr);
}

TEST(DbusMenuLayout, UnderscoresAreNotAccessKeys) {
    const std::vector<TrayMenuItem> odd{{"x", "a_b"}};
    // The underscore comes back doubled, so hosts do not read it as an access-key marker.
    EXPECT_EQ(printed(dbusmenu_properties(odd, 1, {"label"})), "{'label': <'a__b'>}");
}

TEST(StatusNotifierIcon, PixelsBecomeArgbInNetworkOrder) {
    // Two pixels: each keeps its red, green and blue bytes in order and has its alpha byte moved
    // to the front.
    const std::vector<std::uint8_t> rgba{0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};
    EXPECT_EQ(argb32_from_rgba(rgba),
              (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0xDD, 0xAA, 0xBB, 0xCC}));
}

// Key codes map to XKB key names by their place on the keyboard; function keys, plain key names
// and a bare "Key" have no such place and give an empty string.
TEST(HotkeyPlaces, KeysAreGrabbedWhereTheyAreOnTheKeyboard) {
    const std::pair<const char*, const char*> cases[] = {
        {"KeyG", "AC05"}, {"KeyQ", "AD01"},   {"KeyP", "AD10"},
        {"KeyM", "AB07"}, {"Digit1", "AE01"}, {"Digit0", "AE10"},
        {"F5", ""},       {"g", ""},          {"Key", ""},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(xkb_key_name(code), name) << code;
}

TEST(HotkeyPlaces, PortalTriggerOfTheProgramsShortcut) {
    const Hotkey ctrl_alt_g{
        .super = false, .alt = true, .control = true, .shift = false, .key = "KeyG"};
    // Modifiers are written in the fixed order CTRL, ALT, SHIFT, LOGO whatever the Hotkey's field
    // order, and the key code is reduced to its lower-case key.
    EXPECT_EQ(portal_trigger(ctrl_alt_g), "CTRL+ALT+g");
    const Hotkey all{.super = true, .alt = true, .control = true, .shift = true, .key = "Digit3"};
    EXPECT_EQ(portal_trigger(all), "CTRL+ALT+SHIFT+LOGO+3");
}

TEST(InstancePath, FollowsTheApplicationId) {
    // Dots become slashes and the dash, which a D-Bus object path cannot hold, becomes an
    // underscore.
    EXPECT_EQ(instance_object_path("app.quillmere.notes.d0123-ab"),
              "/app/quillmere/notes/d0123_ab");
}

}  // namespace
}  // namespace shell::gtk
