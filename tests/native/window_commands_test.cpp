// The window commands on the headless shell, as a page sends them.
#include "core/window_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/app_state.hpp"
#include "desktop/window_state.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::headless::HeadlessApplication;
using shell::headless::HeadlessWindow;
using shell::headless::monitor;
using shell::headless::rect;
using Changes = std::vector<std::string>;
using desktop::read_window_state;
using desktop::SavedWindowState;

// The fixture fills a command table with add_window_commands and adds one monitor whose work area
// starts 25 down and is 945 high. It also adds a main window at (100, 100) with a 540×720 inner
// size, which is the state the hide test expects to find saved.
class WindowCommands : public testing::Test {
protected:
    void SetUp() override {
        add_window_commands(m_table);
        m_app.set_monitors({monitor("Built-in", rect(0, 0, 1512, 982), rect(0, 25, 1512, 945))});
        m_main = &m_app.add_window("main");
        m_main->set_outer_position({100, 100}).set_inner_size({540, 720});
    }
    // Looks up the command by name and calls it as a page would: with empty object arguments and
    // the given window as caller. An unknown name comes back as an error value.
    shell::Result<json> send(const std::string& name, shell::Window& caller) {
        const CommandFn* command = m_table.find(name);
        if (command == nullptr) return std::unexpected("no command " + name);
        const json args = json::object();
        return (*command)(m_app, m_state, CommandRequest{name, args, caller});
    }
    shell::Result<json> send(const std::string& name) { return send(name, *m_main); }

    // The preview is 356 wide. The restore test uses that width to check that the placed preview
    // still fits inside the monitor's right edge.
    HeadlessWindow& add_preview() {
        shell::WindowDefinition preview;
        preview.label = "note-preview";
        preview.size = {356, 500};
        preview.parent = "main";
        return m_app.add_window(preview);
    }
    fs::path state_file() const { return m_folder.data() / "window-state.json"; }

    testing_support::TempDataFolder m_folder;
    CommandTable m_table;
    AppState m_state{m_folder.data(), nullptr};  // the window commands never touch the store
    HeadlessApplication m_app;
    HeadlessWindow* m_main = nullptr;
};

TEST_F(WindowCommands, HideClosesThePreviewSavesAndHides) {
    auto& preview = add_preview();
    EXPECT_EQ(send("hide_main_window"), json(nullptr));
    EXPECT_TRUE(preview.destroyed());
    EXPECT_EQ(m_main->changes(), (Changes{"hide"}));
    ASSERT_TRUE(fs::exists(state_file()));
    std::ifstream file(state_file(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    // The saved state holds the main window's outer position and inner size, with maximised false.
    EXPECT_EQ(read_window_state(text), (SavedWindowState{100, 100, 540, 720, false}));
}

TEST_F(WindowCommands, HideThatCannotSaveKeepsTheWindowVisible) {
    auto& preview = add_preview();
    // A directory sitting where the state file belongs makes the write fail with the system's "Is
    // a directory" text.
    fs::create_directories(state_file());
    auto answer = send("hide_main_window");
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("Is a directory"), std::string::npos) << answer.error();
    EXPECT_TRUE(preview.destroyed());  // closed first in any case
    // The failed save stops the command before it hides the main window, so the main window
    // records no change and stays visible.
    EXPECT_TRUE(m_main->changes().empty());
    EXPECT_TRUE(*m_main->is_visible());
}

TEST_F(WindowCommands, HideAnswersTheShellsTextWhenTheWindowCannotHide) {
    // The shell's own failure text is passed through unchanged as the command's error.
    m_main->fail("hide", "cannot hide");
    auto answer = send("hide_main_window");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "cannot hide");
}

TEST_F(WindowCommands, MinimizeOnlyMinimises) {
    auto& preview = add_preview();
    EXPECT_EQ(send("minimize_main_window"), json(nullptr));
    EXPECT_EQ(m_main->changes(), (Changes{"minimize"}));
    EXPECT_FALSE(preview.destroyed());
    // Minimising neither closes the preview nor writes the state file.
    EXPECT_FALSE(fs::exists(state_file()));

    m_main->fail("minimize", "cannot minimise");
    EXPECT_EQ(send("minimize_main_window"),
              (shell::Result<json>(std::unexpected("cannot minimise"))));
}

TEST_F(WindowCommands, ToggleMaximizeFlipsTheState) {
    EXPECT_EQ(send("toggle_maximize_main_window"), json(nullptr));
    EXPECT_TRUE(*m_main->is_maximized());
    EXPECT_EQ(send("toggle_maximize_main_window"), json(nullptr));
    EXPECT_FALSE(*m_main->is_maximized());
    EXPECT_EQ(m_main->changes(), (Changes{"maximize", "unmaximize"}));

    // When the maximised state cannot be read, the toggle stops before changing anything, so the
    // change log keeps only its two earlier entries.
    m_main->fail("is_maximized", "cannot ask");
    EXPECT_EQ(send("toggle_maximize_main_window"),
              (shell::Result<json>(std::unexpected("cannot ask"))));
    EXPECT_EQ(m_main->changes().size(), 2u);
}

TEST_F(WindowCommands, RestoreDefaultUnmaximisesAppliesDefaultSavesAndReplacesThePreview) {
    m_main->set_maximized(true);
    auto& preview = add_preview();
    EXPECT_EQ(send("restore_default_window"), json(nullptr));
    // Unmaximising comes first so that the default size and position apply to the normal window.
    // When the window is not maximised, as in the next test, that step is absent.
    EXPECT_EQ(m_main->changes(), (Changes{"unmaximize", "set_size", "set_position"}));
    // This is the default geometry for work area 0, 25, 1512 × 945: x 378, y 110, width 756,
    // height 775.
    EXPECT_EQ(m_main->outer_rect(), rect(378, 110, 756, 775));
    EXPECT_TRUE(fs::exists(state_file()));
    // Right of the main window: 378 + 756 + 8 = 1142 (+ 356 ≤ 1512); 110 + 68.
    EXPECT_EQ(preview.changes(), (Changes{"set_physical_position"}));
    EXPECT_EQ(*preview.outer_position(), (shell::PhysicalPosition{1142, 178}));
}

TEST_F(WindowCommands, RestoreDefaultWithoutPreviewAnswersNull) {
    EXPECT_EQ(send("restore_default_window"), json(nullptr));
    EXPECT_EQ(m_main->changes(), (Changes{"set_size", "set_position"}));
}

TEST_F(WindowCommands, RestoreDefaultStopsAtTheFirstFailure) {
    auto& preview = add_preview();
    fs::create_directories(state_file());
    auto answer = send("restore_default_window");
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("Is a directory"), std::string::npos) << answer.error();
    // The failing save ends the command after the window was resized and placed, but before the
    // preview step.
    EXPECT_EQ(m_main->outer_rect(), rect(378, 110, 756, 775));  // applied before the save
    EXPECT_TRUE(preview.changes().empty());                     // not re-placed

    // With the directory removed the save succeeds. The next failure then comes from moving the
    // preview, and its text is what the command answers.
    fs::remove(state_file());
    preview.fail("set_physical_position", "cannot move");
    EXPECT_EQ(send("restore_default_window"),
              (shell::Result<json>(std::unexpected("cannot move"))));
}

TEST_F(WindowCommands, EffectsAndDismissNeverFail) {
    auto& preview = add_preview();
    EXPECT_EQ(send("apply_current_window_effects"), json(nullptr));
    EXPECT_EQ(send("apply_current_window_effects", preview), json(nullptr));

    // A refused destroy leaves the preview open but still answers null. After clear_failures, the
    // same command closes it.
    preview.fail("destroy", "busy");
    EXPECT_EQ(send("dismiss_note_preview_window", preview), json(nullptr));
    EXPECT_FALSE(preview.destroyed());
    preview.clear_failures();
    EXPECT_EQ(send("dismiss_note_preview_window", preview), json(nullptr));
    EXPECT_TRUE(preview.destroyed());
    // With no preview open, dismissing from the main window answers null and records nothing on
    // the main window.
    EXPECT_EQ(send("dismiss_note_preview_window"), json(nullptr));  // none open
    EXPECT_TRUE(m_main->changes().empty());
}

TEST_F(WindowCommands, CommandsActOnTheCallingWindow) {
    // The preview page sends them too (apply_current_window_effects); whatever
    // window sends a command is the one it changes.
    auto& preview = add_preview();
    // The command name says "main", but the calling preview is what gets minimised.
    EXPECT_EQ(send("minimize_main_window", preview), json(nullptr));
    EXPECT_EQ(preview.changes(), (Changes{"minimize"}));
    EXPECT_TRUE(m_main->changes().empty());
}

}  // namespace
}  // namespace quillmere
