/*
 * Drives the tray icon that create_tray_icon installs on a headless application. It checks the
 * icon pixels, the tooltip and the two menu entries, and which clicks and entries show or hide the
 * main window. It also checks the order the quit entry keeps: page flush, then geometry save, then
 * exit. The fixture sets up one 1920×1080 monitor and a main window before installing the tray.
 * Tests fire events through trigger_tray and read the results back from the window's recorded
 * changes and the application's exit code.
 */
#include "desktop/tray.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "desktop/app_icon.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace fs = std::filesystem;
using shell::ButtonState;
using shell::MouseButton;
using shell::TrayEvent;
using shell::headless::HeadlessApplication;
using shell::headless::HeadlessWindow;

namespace {

// Builds a click event and leaves its menu id empty.
TrayEvent click(MouseButton button, ButtonState state) {
    return {TrayEvent::Kind::Click, button, state, {}};
}
// The button fields are Left and Up, the same as a toggling click. So the "settings" and empty-id
// cases show that a menu event is judged by its id alone.
TrayEvent menu(std::string id) {
    return {TrayEvent::Kind::MenuItem, MouseButton::Left, ButtonState::Up, std::move(id)};
}

/// A headless application with a visible main window, its tray icon installed,
/// and a temporary data folder for "window-state.json".
class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        m_app.set_monitors({shell::headless::monitor("A", shell::headless::rect(0, 0, 1920, 1080),
                                                     shell::headless::rect(0, 0, 1920, 1080))});
        m_main = &m_app.add_window("main");
        m_main->set_outer_position({100, 80});
        ASSERT_TRUE(quillmere::desktop::create_tray_icon(m_app, m_data));
    }
    fs::path state_file() const { return m_data / "window-state.json"; }

    quillmere::testing_support::TempDataFolder m_folder;
    // Member order matters here. m_folder is declared above, so it is built, with HOME and the XDG
    // variables redirected, before m_data copies its data path.
    fs::path m_data = m_folder.data();
    HeadlessApplication m_app;
    HeadlessWindow* m_main = nullptr;
};

}  // namespace

TEST_F(Tray, ShowsTheAppIconWithTooltipAndTwoEntryMenu) {
    const auto& tray = m_app.tray();
    ASSERT_TRUE(tray.has_value());
    EXPECT_EQ(tray->icon_width, 128u);
    EXPECT_EQ(tray->icon_height, 128u);
    // 128 × 128 pixels × 4 bytes of RGBA = 65536.
    EXPECT_EQ(tray->icon_rgba.size(), 65536u);
    EXPECT_EQ(tray->icon_rgba, quillmere::desktop::app_icon_rgba());
    EXPECT_EQ(tray->tooltip, "Quillmere");
    // The menu does not open on a left click, which leaves the left release free to toggle the
    // window.
    EXPECT_FALSE(tray->menu_on_left_click);
    ASSERT_EQ(tray->menu.size(), 2u);
    EXPECT_EQ(tray->menu[0].id, "toggle");
    EXPECT_EQ(tray->menu[0].text, "显示或隐藏");
    EXPECT_EQ(tray->menu[1].id, "quit");
    EXPECT_EQ(tray->menu[1].text, "退出 Quillmere");
}

TEST_F(Tray, OnlyLeftReleaseAndToggleEntryActOnTheWindow) {
    struct Case {
        const char* name;
        TrayEvent event;
        bool toggles;
    };
    const Case cases[] = {
        {"left release", click(MouseButton::Left, ButtonState::Up), true},
        {"left press", click(MouseButton::Left, ButtonState::Down), false},
        {"right press", click(MouseButton::Right, ButtonState::Down), false},
        {"right release", click(MouseButton::Right, ButtonState::Up), false},
        {"middle release", click(MouseButton::Middle, ButtonState::Up), false},
        {"menu toggle", menu("toggle"), true},
        {"menu unknown id", menu("settings"), false},
        {"menu empty id", menu(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a visible, unminimised window with an empty change log. That is
        // why a non-toggling event must leave visibility true and changes() empty.
        m_main->set_visible(true).set_minimized(false).clear_calls();
        m_app.trigger_tray(c.event);
        // A toggling event hides the visible window, so visibility ends as the opposite of
        // toggles.
        EXPECT_EQ(m_main->is_visible().value(), !c.toggles);
        if (!c.toggles) {
            EXPECT_TRUE(m_main->changes().empty());
        }
        EXPECT_FALSE(m_app.exit_code().has_value());
    }
}

TEST_F(Tray, LeftClicksHideThenShowAndFocus) {
    m_main->set_focused(false);
    const TrayEvent release = click(MouseButton::Left, ButtonState::Up);

    m_app.trigger_tray(release);
    EXPECT_FALSE(m_main->is_visible().value());
    EXPECT_TRUE(fs::exists(state_file()));  // hiding saves the geometry

    // The second release finds the window hidden and shows it again. Focus was cleared beforehand,
    // so is_focused proves that showing also focused it.
    m_app.trigger_tray(release);
    EXPECT_TRUE(m_main->is_visible().value());
    EXPECT_TRUE(m_main->is_focused().value());
}

TEST_F(Tray, ToggleFailuresAreIgnored) {
    // With hide failing, the left release changes nothing and the window stays visible.
    m_main->fail("hide", "cannot hide");
    m_app.trigger_tray(click(MouseButton::Left, ButtonState::Up));
    EXPECT_TRUE(m_main->is_visible().value());

    (void)m_main->destroy();  // no main window at all
    m_app.trigger_tray(menu("toggle"));
    EXPECT_FALSE(m_app.exit_code().has_value());
}

TEST_F(Tray, QuitEntryFlushesThePageSavesGeometryThenExitsWithZero) {
    // Queued mode holds posted work until run_posted. This lets the test look at the state between
    // the page's flush and the exit.
    m_app.set_post_mode(shell::headless::PostMode::Queued);
    bool flushed = false;
    m_main->on_page_call("quillmereFlushBeforeQuit",
                         [&](const nlohmann::json&) -> shell::Result<nlohmann::json> {
                             flushed = true;
                             EXPECT_FALSE(fs::exists(state_file()))
                                 << "the geometry is saved after the page has saved";
                             return nlohmann::json(nullptr);
                         });

    // The quit entry calls the page's flush function at once. During that call the state file must
    // not exist yet, and no exit code is set until the posted work runs.
    m_app.trigger_tray(menu("quit"));
    EXPECT_TRUE(flushed);
    EXPECT_FALSE(m_app.exit_code().has_value()) << "the program waits for the page's answer";

    m_app.run_posted();
    EXPECT_TRUE(fs::exists(state_file()));
    EXPECT_EQ(m_app.exit_code(), 0);
    // exit is called exactly once, with code 0, and only after the geometry file has been written.
    EXPECT_EQ(m_app.call_count("exit"), 1u);
}
