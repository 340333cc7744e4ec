/*
 * Tests the global shortcut on a headless application. register_global_shortcut binds Ctrl+Alt
 * with the key code "KeyG", and the bound handler toggles the main window on a press and ignores a
 * release. A failed registration is written to stderr but still reported as success, so start-up
 * and the tray go on. shortcut_hint turns a hotkey into the per-platform text shown to the user,
 * and that same text is what the shell config passes to pages as shortcutHint.
 */
#include "desktop/shortcut.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/shell_config.hpp"
#include "desktop/tray.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace fs = std::filesystem;
using shell::HotkeyState;
using shell::headless::HeadlessApplication;
using shell::headless::HeadlessWindow;

namespace {

class Shortcut : public ::testing::Test {
protected:
    void SetUp() override { m_main = &m_app.add_window("main"); }

    quillmere::testing_support::TempDataFolder m_folder;
    fs::path m_data = m_folder.data();
    HeadlessApplication m_app;
    HeadlessWindow* m_main = nullptr;
};

}  // namespace

TEST_F(Shortcut, RegistersCtrlAltGByItsPlaceOnTheKeyboard) {
    ASSERT_TRUE(quillmere::desktop::register_global_shortcut(m_app, m_data));
    const auto& hotkey = m_app.hotkey();
    ASSERT_TRUE(hotkey.has_value());
    EXPECT_TRUE(hotkey->control);
    EXPECT_TRUE(hotkey->alt);
    EXPECT_FALSE(hotkey->super);
    EXPECT_FALSE(hotkey->shift);
    // A key code names a position on the keyboard, so the binding doesn't move with the layout.
    EXPECT_EQ(hotkey->key, "KeyG");
}

TEST(ShortcutHint, NamesTheKeysThatAreGrabbed) {
    using quillmere::desktop::global_shortcut;
    using quillmere::desktop::Platform;
    using quillmere::desktop::shortcut_hint;
    EXPECT_EQ(shortcut_hint(global_shortcut(Platform::Linux), Platform::Linux), "Ctrl + Alt + G");
    EXPECT_EQ(shortcut_hint(global_shortcut(Platform::MacOS), Platform::MacOS),
              "Command + Option + G");
    const shell::Hotkey odd{
        .super = true, .alt = false, .control = true, .shift = true, .key = "Digit5"};
    // Modifiers are named in the order Ctrl, Super, Shift, and "Digit5" is shown as its digit
    // alone.
    EXPECT_EQ(shortcut_hint(odd, Platform::Linux), "Ctrl + Super + Shift + 5");
}

TEST(ShortcutHint, ReachesThePagesFromTheSameDefinition) {
    const auto config = quillmere::desktop::shell_config();
    // page_constants_json is JSON text, so it is parsed here to reach the shortcutHint entry.
    const auto constants = nlohmann::json::parse(config.page_constants_json);
    EXPECT_EQ(constants.at("shortcutHint"),
              quillmere::desktop::shortcut_hint(quillmere::desktop::global_shortcut()));
}

TEST_F(Shortcut, PressTogglesReleaseDoesNothing) {
    ASSERT_TRUE(quillmere::desktop::register_global_shortcut(m_app, m_data));

    m_app.trigger_hotkey(HotkeyState::Released);
    // A release before any press changes nothing on the window.
    EXPECT_TRUE(m_main->changes().empty());

    m_app.trigger_hotkey(HotkeyState::Pressed);
    // The first press hides the window, which shows it started visible, and the release after it
    // leaves it hidden.
    EXPECT_FALSE(m_main->is_visible().value());
    m_app.trigger_hotkey(HotkeyState::Released);
    EXPECT_FALSE(m_main->is_visible().value());

    m_app.trigger_hotkey(HotkeyState::Pressed);
    EXPECT_TRUE(m_main->is_visible().value());
}

TEST_F(Shortcut, PressBringsBackAMinimisedWindow) {
    ASSERT_TRUE(quillmere::desktop::register_global_shortcut(m_app, m_data));
    // The window is visible but minimised and unfocused, so a press here must restore and focus it
    // rather than hide it.
    m_main->set_visible(true).set_minimized(true).set_focused(false);

    m_app.trigger_hotkey(HotkeyState::Pressed);
    EXPECT_FALSE(m_main->is_minimized().value());
    EXPECT_TRUE(m_main->is_visible().value());
    EXPECT_TRUE(m_main->is_focused().value());
}

TEST_F(Shortcut, RegistrationFailureIsLoggedAndStartGoesOn) {
    m_app.fail("register_hotkey", "the key combination is already taken by another program");

    ::testing::internal::CaptureStderr();
    auto registered = quillmere::desktop::register_global_shortcut(m_app, m_data);
    const std::string logged = ::testing::internal::GetCapturedStderr();

    // The failure is only logged, and the result stays true.
    EXPECT_TRUE(registered);
    EXPECT_EQ(logged,
              "failed to register global shortcut: the key combination is already taken by another "
              "program\n");
    // The next start-up step still runs and the tray keeps working.
    EXPECT_TRUE(quillmere::desktop::create_tray_icon(m_app, m_data));
    EXPECT_TRUE(m_app.tray().has_value());
}
