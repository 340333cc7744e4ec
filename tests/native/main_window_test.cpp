// The main window's geometry on the headless shell: saving, restoring, showing
// and hiding, and keeping the preview window beside it.
#include "desktop/main_window.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "desktop/preview_placement.hpp"
#include "desktop/window_state.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace quillmere::desktop {
namespace {

namespace fs = std::filesystem;
using shell::headless::HeadlessApplication;
using shell::headless::HeadlessWindow;
using shell::headless::monitor;
using shell::headless::rect;
using Changes = std::vector<std::string>;

/// A headless application with a main window and its own data folder.
class MainWindow : public testing::Test {
protected:
    // m_main points into m_app's windows and stays valid until a test destroys the window.
    void SetUp() override { m_main = &m_app.add_window("main"); }

    fs::path state_file() const { return m_folder.data() / "window-state.json"; }
    std::string read_state_file() const {
        std::ifstream in(state_file(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write_state_file(const std::string& text) const {
        fs::create_directories(state_file().parent_path());
        // Creates the data folder first, so a test can place content before any save has made it.
        std::ofstream(state_file(), std::ios::binary) << text;
    }
    /// A data folder that cannot be created: its parent is a file.
    void break_data_folder() {
        // A plain file named blocker sits where a folder must be made, so creating data below it
        // fails.
        std::ofstream(m_root / "blocker") << "x";
        m_data = m_root / "blocker" / "data";
    }

    HeadlessWindow& add_preview() {
        shell::WindowDefinition preview;
        preview.label = "note-preview";
        preview.page = "preview-note.html";
        preview.size = {356, 500};
        preview.parent = "main";
        return m_app.add_window(preview);
    }

    testing_support::TempDataFolder m_folder;
    // These members are declared after m_folder, so they are initialised from it. m_data is a copy
    // that break_data_folder redirects and the loops reset from m_folder.data().
    const fs::path& m_root = m_folder.root();
    fs::path m_data = m_folder.data();
    HeadlessApplication m_app;
    HeadlessWindow* m_main = nullptr;
};

// --- saving ---

TEST_F(MainWindow, SaveWritesLogicalGeometryOfTheWindowsMonitor) {
    // Scale 2 halves every value: position 201,100 becomes 100.5,50, and size 1080×1441 becomes
    // 540×720.5. The exact text also fixes the key order, the two-space indent and the lack of a
    // final newline.
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 3024, 1964), rect(0, 50, 3024, 1830), 2.0)});
    m_main->set_outer_position({201, 100}).set_inner_size({1080, 1441}).set_maximized(true);

    ASSERT_TRUE(save_main_window_state(m_app, *m_main, m_data));
    EXPECT_EQ(read_state_file(),
              "{\n  \"x\": 100.5,\n  \"y\": 50.0,\n  \"width\": 540.0,\n  \"height\": 720.5,\n"
              "  \"maximized\": true\n}");
}

TEST_F(MainWindow, SaveFallsBackToPrimaryMonitorThenToScaleOne) {
    // With no monitor of its own, the window uses monitor A at scale 1.5: 30/1.5 = 20 and 900/1.5
    // = 600. After that, with no monitors at all, the physical values are saved unscaled.
    m_main->set_outer_position({-50, 30}).set_inner_size({900, 700}).set_monitor(std::nullopt);
    m_app.set_monitors({monitor("A", rect(0, 0, 1800, 1200), rect(0, 0, 1800, 1200), 1.5)});
    ASSERT_TRUE(save_main_window_state(m_app, *m_main, m_data));
    EXPECT_EQ(read_window_state(read_state_file()),
              (SavedWindowState{-50 / 1.5, 20, 600, 700 / 1.5, false}));

    m_app.set_monitors({});
    ASSERT_TRUE(save_main_window_state(m_app, *m_main, m_data));
    EXPECT_EQ(read_window_state(read_state_file()), (SavedWindowState{-50, 30, 900, 700, false}));
}

TEST_F(MainWindow, SaveReplacesTheWholeFile) {
    // The old text is longer than the new one, so exact equality shows no old bytes were left
    // behind.
    write_state_file(std::string(500, ' ') + "[1, 2, 3, 4, false]");
    m_main->set_outer_position({10, 20}).set_inner_size({600, 700});
    ASSERT_TRUE(save_main_window_state(m_app, *m_main, m_data));
    EXPECT_EQ(read_state_file(), write_window_state({10, 20, 600, 700, false}));
}

TEST_F(MainWindow, SaveFailuresAnswerTheirTextAndWriteNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;  // empty: any message
    };
    // Each shell failure passes through as its own text. For the data folder only some failure is
    // required. After each case, failures are cleared and m_data is reset, so the cases do not add
    // up.
    const Case cases[] = {
        {"monitor query", [this] { m_main->fail("current_monitor", "no monitor query"); },
         "no monitor query"},
        {"position", [this] { m_main->fail("outer_position", "no position"); }, "no position"},
        {"size", [this] { m_main->fail("outer_size", "no size"); }, "no size"},
        {"maximised", [this] { m_main->fail("is_maximized", "no state"); }, "no state"},
        {"data folder", [this] { break_data_folder(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto saved = save_main_window_state(m_app, *m_main, m_data);
        ASSERT_FALSE(saved);
        if (!c.message.empty()) {
            EXPECT_EQ(saved.error(), c.message);
        }
        EXPECT_FALSE(fs::exists(state_file()));
        m_main->clear_failures();
        m_data = m_folder.data();
    }
}

TEST_F(MainWindow, SaveAnswersTheSystemTextWhenTheFileCannotBeWritten) {
    // A directory at the file's path makes the write fail, and the error carries the system's
    // text.
    fs::create_directories(state_file());  // a folder where the file belongs
    auto saved = save_main_window_state(m_app, *m_main, m_data);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("Is a directory"), std::string::npos) << saved.error();
}

/// The file is replaced whole through a new file renamed over it; what is not
/// a regular file in its place is left alone, is never written through, and
/// never holds the save up (a pipe with no reader would block an open for
/// writing for ever).
TEST_F(MainWindow, SaveReplacesOnlyARegularFileAndNeverFollowsALink) {
    write_state_file("[1, 2, 3, 4, false]");
    m_main->set_outer_position({10, 20}).set_inner_size({600, 700});
    ASSERT_TRUE(save_main_window_state(m_app, *m_main, m_data));
    EXPECT_EQ(read_state_file(), write_window_state({10, 20, 600, 700, false}));
    // After a normal save, only the state file is left in the data folder: the file written for
    // the rename is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_data), {}), 1)
        << "a temporary file was left behind";

    const fs::path outside = m_root / "outside.json";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"a link to a file outside", [&] { fs::create_symlink(outside, state_file()); },
         "symbolic link"},
        {"a dangling link", [&] { fs::create_symlink(m_root / "nowhere.json", state_file()); },
         "symbolic link"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(state_file().c_str(), 0644), 0); }, "named pipe"},
    };
    // Each case starts from an empty data folder and one save that works, so the failure after it
    // counts as new and is printed to stderr. outside gets known content before the link is made,
    // so any write through the link would show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A save that works comes first: a failure after it is told anew.
        fs::remove_all(m_data);
        ASSERT_TRUE(save_main_window_state(m_app, *m_main, m_data));
        fs::remove(state_file());
        std::ofstream(outside) << "not ours";
        c.make();
        testing::internal::CaptureStderr();
        auto saved = save_main_window_state(m_app, *m_main, m_data);
        const std::string told = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().find("cannot write " + state_file().string()), std::string::npos)
            << saved.error();
        EXPECT_NE(saved.error().find(c.why), std::string::npos) << saved.error();
        EXPECT_NE(told.find(saved.error()), std::string::npos) << told;
        // Told once: the next move's save fails alike without a word.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(save_main_window_state(m_app, *m_main, m_data));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        // After both failed saves, the link target is unchanged, the dangling target was never
        // created, the odd entry still stands, and no temporary file remains.
        EXPECT_EQ(testing_support::read_file(outside), "not ours");
        EXPECT_FALSE(fs::exists(m_root / "nowhere.json"));
        EXPECT_NE(fs::symlink_status(state_file()).type(), fs::file_type::regular);
        EXPECT_EQ(std::distance(fs::directory_iterator(m_data), {}), 1)
            << "a temporary file was left behind";
    }
}

// --- restoring at start ---

TEST_F(MainWindow, RestoreWithoutFileAppliesDefaultGeometry) {
    // The default width is half the monitor: 1512/2 = 756, centred at (1512−756)/2 = 378. The
    // height leaves 85 above and below inside the work area 25..970: 25+85 = 110, and 110+775 =
    // 885. The size is set before the position, and nothing is written to the file.
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 1512, 982), rect(0, 25, 1512, 945))});
    m_main->set_outer_position({486, 131}).set_inner_size({540, 720});

    ASSERT_TRUE(restore_saved_or_default_window(m_app, *m_main, m_data));
    EXPECT_EQ(m_main->outer_rect(), rect(378, 110, 756, 775));
    EXPECT_EQ(m_main->changes(), (Changes{"set_size", "set_position"}));
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(MainWindow, RestoreWithNoMonitorAtAllUses420By720At120) {
    // With no monitor at all, a fixed 420×720 at 120,120 is used.
    ASSERT_TRUE(restore_saved_or_default_window(m_app, *m_main, m_data));
    EXPECT_EQ(m_main->outer_rect(), rect(120, 120, 420, 720));
}

TEST_F(MainWindow, RestoreDeletesAnUnreadableFileAndAppliesDefaultGeometry) {
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 1512, 982), rect(0, 25, 1512, 945))});
    m_main->set_outer_position({486, 131}).set_inner_size({540, 720});
    // Each text is refused: maximized given as a number, height missing, not JSON, and empty. The
    // file is deleted and the default geometry applied, and the start still succeeds.
    for (const char* text : {R"({"x":1,"y":2,"width":600,"height":700,"maximized":1})",
                             R"({"x":1,"y":2,"width":600,"maximized":false})", "not json", ""}) {
        SCOPED_TRACE(text);
        write_state_file(text);
        ASSERT_TRUE(restore_saved_or_default_window(m_app, *m_main, m_data));
        EXPECT_FALSE(fs::exists(state_file()));
        EXPECT_EQ(m_main->outer_rect(), rect(378, 110, 756, 775));
    }
}

/// Whatever stands in the file's place, the window gets its default geometry,
/// the start goes on, and what is there is left alone.
TEST_F(MainWindow, RestoreOfAFileThatCannotBeReadAppliesDefaultGeometry) {
    // symlink_status is used so that a link counts as present even when its target does not
    // resolve. This shows the restore left each entry where it was.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"an empty folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"a folder with a file", [](const fs::path& p) { fs::create_directories(p / "x"); }},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 1512, 982), rect(0, 25, 1512, 945))});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The root is wiped on each round so one case's entry cannot affect the next. Then the
        // parent folder is made again.
        fs::remove_all(m_root);
        fs::create_directories(state_file().parent_path());
        c.make(state_file());
        m_main->set_outer_position({486, 131}).set_inner_size({540, 720});
        testing::internal::CaptureStderr();
        ASSERT_TRUE(restore_saved_or_default_window(m_app, *m_main, m_data));
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find("cannot read " + state_file().string()), std::string::npos) << told;
        EXPECT_EQ(m_main->outer_rect(), rect(378, 110, 756, 775));
        EXPECT_TRUE(fs::symlink_status(state_file()).type() != fs::file_type::not_found);
    }
}

// The link leads to a valid file holding 10,40, yet the default geometry is applied. This shows
// the link was neither followed nor removed.
TEST_F(MainWindow, RestoreNeverReadsThroughALink) {
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 1512, 982), rect(0, 25, 1512, 945))});
    m_main->set_outer_position({486, 131}).set_inner_size({540, 720});
    std::ofstream(m_root / "outside.json") << write_window_state({10, 40, 600, 700, false});
    fs::create_directories(m_data);
    fs::create_symlink(m_root / "outside.json", state_file());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(restore_saved_or_default_window(m_app, *m_main, m_data));
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("cannot read " + state_file().string() + ": it is a symbolic link"),
              std::string::npos)
        << told;
    EXPECT_EQ(m_main->outer_rect(), rect(378, 110, 756, 775));
    EXPECT_TRUE(fs::is_symlink(state_file()));
}

TEST_F(MainWindow, RestoreFailsWhenTheDataFolderCannotBeCreated) {
    break_data_folder();
    // Creating the folder fails before the window is touched, so no change is recorded.
    EXPECT_FALSE(restore_saved_or_default_window(m_app, *m_main, m_data));
    EXPECT_TRUE(m_main->changes().empty());
}

TEST_F(MainWindow, RestoreHoldsTheSavedGeometryInsideTheMonitorHoldingItsCentre) {
    // The second monitor, right of the first, has scale 2: logical work area
    // 1512, 0, 1280 × 800.
    m_app.set_monitors(
        {monitor("Built-in", rect(0, 0, 1512, 982), rect(0, 25, 1512, 945)),
         monitor("External", rect(3024, 0, 2560, 1600), rect(3024, 0, 2560, 1600), 2.0)});
    m_main->set_outer_position({100, 100}).set_inner_size({540, 720});
    write_state_file(R"({"x":2000,"y":-500,"width":300,"height":2000,"maximized":false})");

    ASSERT_TRUE(restore_saved_or_default_window(m_app, *m_main, m_data));
    // Centre 2150, 500. Width 300 → 420, height 2000 → 800; x fits, y → 0.
    const auto sizes = m_main->calls_of("set_size");
    const auto positions = m_main->calls_of("set_position");
    ASSERT_EQ(sizes.size(), 1u);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(sizes[0].args, (nlohmann::json{{"width", 420.0}, {"height", 800.0}}));
    EXPECT_EQ(positions[0].args, (nlohmann::json{{"x", 2000.0}, {"y", 0.0}}));
}

TEST_F(MainWindow, RestoreOfACentreOnNoMonitorUsesTheWindowsCurrentMonitor) {
    // The display the window was saved on is gone; the window now stands on B.
    const auto b = monitor("B", rect(2000, 0, 1000, 900), rect(2000, 0, 1000, 900));
    m_app.set_monitors({monitor("A", rect(0, 0, 1512, 982), rect(0, 25, 1512, 945)), b});
    m_main->set_monitor(b);
    // The file may also be an array in the order x, y, width, height, maximized. The saved centre,
    // x −4700, lies on no monitor, so B bounds the window: x is pulled to B's left edge 2000 and y
    // 40.5 fits.
    write_state_file("[-5000, 40.5, 600, 700, false]");

    ASSERT_TRUE(restore_saved_or_default_window(m_app, *m_main, m_data));
    EXPECT_EQ(m_main->calls_of("set_position").at(0).args,
              (nlohmann::json{{"x", 2000.0}, {"y", 40.5}}));
}

TEST_F(MainWindow, RestoreOfAMaximisedWindowPlacesItFirstThenMaximises) {
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 1512, 982), rect(0, 25, 1512, 945))});
    m_main->set_maximized(true);
    write_state_file("[100, 100, 600, 700, true]");

    ASSERT_TRUE(restore_saved_or_default_window(m_app, *m_main, m_data));
    // Unmaximising first lets the saved size and position apply to the normal geometry. Maximising
    // comes last and keeps that rect as the one to return to.
    EXPECT_EQ(m_main->changes(), (Changes{"unmaximize", "set_size", "set_position", "maximize"}));
    EXPECT_EQ(m_main->outer_rect(), rect(100, 100, 600, 700));
    EXPECT_TRUE(*m_main->is_maximized());
}

TEST_F(MainWindow, RestoreStopsAtTheFirstShellFailure) {
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 1512, 982), rect(0, 25, 1512, 945))});
    write_state_file("[100, 100, 600, 700, true]");
    // The set_size failure stops the restore before set_position and maximize. Next, a failure of
    // the application-level available_monitors query is passed through the same way.
    m_main->fail("set_size", "cannot resize");
    auto restored = restore_saved_or_default_window(m_app, *m_main, m_data);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "cannot resize");
    EXPECT_FALSE(m_main->called("set_position"));
    EXPECT_FALSE(m_main->called("maximize"));

    m_main->clear_failures();
    m_app.fail("available_monitors", "no monitors");
    restored = restore_saved_or_default_window(m_app, *m_main, m_data);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "no monitors");
}

// At scale 2 this saves 150.5,100 and 600×700. The new application shares the monitors, so the
// restore gives back the same physical rect.
TEST_F(MainWindow, SavedGeometryComesBackAfterARestart) {
    m_app.set_monitors({monitor("External", rect(0, 0, 2560, 1600), rect(0, 0, 2560, 1600), 2.0)});
    m_main->set_outer_position({301, 200}).set_inner_size({1200, 1400});
    ASSERT_TRUE(save_main_window_state(m_app, *m_main, m_data));

    HeadlessApplication restarted;
    restarted.set_monitors(m_app.monitors());
    auto& main = restarted.add_window("main");
    main.set_outer_position({0, 0}).set_inner_size({1080, 1440});
    ASSERT_TRUE(restore_saved_or_default_window(restarted, main, m_data));
    EXPECT_EQ(main.outer_rect(), rect(301, 200, 1200, 1400));
}

// --- showing and hiding ---

TEST_F(MainWindow, ToggleHidesAVisibleWindowAfterClosingThePreviewAndSaving) {
    auto& preview = add_preview();
    // Hiding closes the preview and saves before the only change to main, which is hide.
    ASSERT_TRUE(toggle_main_window(m_app, m_data));
    EXPECT_TRUE(preview.destroyed());
    EXPECT_TRUE(fs::exists(state_file()));
    EXPECT_EQ(m_main->changes(), (Changes{"hide"}));
    EXPECT_FALSE(*m_main->is_visible());
}

TEST_F(MainWindow, ToggleShowsAndFocusesAHiddenOrMinimisedWindowWithoutSaving) {
    struct Case {
        bool visible;
        bool minimized;
        Changes expected;
    };
    // The three cases are hidden, minimised while visible, and both. A minimised window is
    // unminimised first. A visible window that is not minimised is absent here because it would be
    // hidden instead.
    const Case cases[] = {
        {false, false, {"show", "set_focus"}},
        {true, true, {"unminimize", "show", "set_focus"}},
        {false, true, {"unminimize", "show", "set_focus"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "visible " << c.visible << " minimized " << c.minimized);
        m_main->set_visible(c.visible).set_minimized(c.minimized).set_focused(false);
        // Clearing the calls leaves only this case's changes to compare.
        m_main->clear_calls();
        ASSERT_TRUE(toggle_main_window(m_app, m_data));
        EXPECT_EQ(m_main->changes(), c.expected);
        EXPECT_TRUE(*m_main->is_visible());
        EXPECT_FALSE(*m_main->is_minimized());
        EXPECT_TRUE(*m_main->is_focused());
        EXPECT_FALSE(fs::exists(state_file()));
    }
}

TEST_F(MainWindow, ToggleThatCannotSaveLeavesTheWindowVisible) {
    // The preview is destroyed even though the save then fails. This shows closing the preview
    // comes before saving, and a failed save keeps hide from running.
    auto& preview = add_preview();
    fs::create_directories(state_file());
    auto toggled = toggle_main_window(m_app, m_data);
    ASSERT_FALSE(toggled);
    EXPECT_NE(toggled.error().find("Is a directory"), std::string::npos) << toggled.error();
    EXPECT_TRUE(*m_main->is_visible());
    EXPECT_FALSE(m_main->called("hide"));
    EXPECT_TRUE(preview.destroyed());
}

TEST_F(MainWindow, ToggleAnswersShellFailuresAndStops) {
    // A failed query stops the toggle before any change. Next, a failed show stops it before
    // set_focus.
    m_main->fail("is_minimized", "cannot ask");
    auto toggled = toggle_main_window(m_app, m_data);
    ASSERT_FALSE(toggled);
    EXPECT_EQ(toggled.error(), "cannot ask");
    EXPECT_TRUE(m_main->changes().empty());

    m_main->clear_failures();
    m_main->set_visible(false).fail("show", "cannot show");
    toggled = toggle_main_window(m_app, m_data);
    ASSERT_FALSE(toggled);
    EXPECT_EQ(toggled.error(), "cannot show");
    EXPECT_FALSE(m_main->called("set_focus"));
}

TEST_F(MainWindow, ToggleWithoutMainWindowAnswersItsMessage) {
    ASSERT_TRUE(m_main->destroy());
    auto toggled = toggle_main_window(m_app, m_data);
    ASSERT_FALSE(toggled);
    EXPECT_EQ(toggled.error(), "找不到主窗口。");
}

// --- the preview window ---

TEST_F(MainWindow, RepositionMovesThePreviewBesideTheMainWindowInPhysicalPixels) {
    // Scale 2 turns the 8-pixel logical gap into 16 physical: main's right edge 200+1080 = 1280,
    // plus 16, gives x 1296. Only the preview moves, and main is not touched.
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 3024, 1964), rect(0, 50, 3024, 1830), 2.0)});
    m_main->set_outer_position({200, 100}).set_inner_size({1080, 1440});
    auto& preview = add_preview();
    preview.set_outer_position({0, 0}).set_inner_size({712, 1000});

    ASSERT_TRUE(reposition_note_preview_window(m_app));
    EXPECT_EQ(preview.changes(), (Changes{"set_physical_position"}));
    EXPECT_EQ(*preview.outer_position(), (shell::PhysicalPosition{1296, 236}));
    EXPECT_TRUE(m_main->changes().empty());
}

TEST_F(MainWindow, RepositionUsesThePrimaryMonitorWhenTheWindowHasNone) {
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 1000, 1000), rect(0, 0, 1000, 1000))});
    // The main window spans x 300..840 on the primary monitor at scale 1. A preview on the right
    // would end at 840+8+356 = 1204, and one on the left would start at 300−8−356 = −64.
    m_main->set_outer_position({300, 900}).set_inner_size({540, 720}).set_monitor(std::nullopt);
    auto& preview = add_preview();
    preview.set_inner_size({356, 500});

    ASSERT_TRUE(reposition_note_preview_window(m_app));
    // Neither side fits: held at 1000 − 8 − 356 = 636; y held at 1000 − 500 − 8 = 492.
    EXPECT_EQ(*preview.outer_position(), (shell::PhysicalPosition{636, 492}));
}

TEST_F(MainWindow, RepositionWithoutPreviewOrMonitorMovesNothing) {
    // A missing preview and a missing monitor are both successes that move nothing.
    ASSERT_TRUE(reposition_note_preview_window(m_app));  // no preview window
    EXPECT_TRUE(m_main->calls().empty());

    auto& preview = add_preview();  // no monitor at all
    ASSERT_TRUE(reposition_note_preview_window(m_app));
    EXPECT_TRUE(preview.changes().empty());
}

TEST_F(MainWindow, RepositionAnswersMissingMainWindowAndShellFailures) {
    auto& preview = add_preview();
    m_app.set_monitors({monitor("Built-in", rect(0, 0, 1000, 1000), rect(0, 0, 1000, 1000))});
    // A failure reading the preview's size passes through, then a failed move does too. Last, with
    // main destroyed, its own message is answered.
    preview.fail("outer_size", "preview gone");
    auto placed = reposition_note_preview_window(m_app);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "preview gone");

    preview.clear_failures();
    preview.fail("set_physical_position", "cannot move");
    placed = reposition_note_preview_window(m_app);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "cannot move");

    ASSERT_TRUE(m_main->destroy());
    placed = reposition_note_preview_window(m_app);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "找不到主窗口。");
}

TEST_F(MainWindow, CloseDestroysThePreviewAndIgnoresFailures) {
    // A failed destroy is ignored and leaves the preview open. The next close tries again and
    // succeeds, and afterwards the application no longer finds the window. Main is never
    // destroyed.
    close_note_preview_window(m_app);  // none open: nothing happens
    EXPECT_TRUE(m_main->changes().empty());

    auto& stubborn = add_preview();
    stubborn.fail("destroy", "busy");
    close_note_preview_window(m_app);
    EXPECT_FALSE(stubborn.destroyed());
    stubborn.clear_failures();

    close_note_preview_window(m_app);
    EXPECT_TRUE(stubborn.destroyed());
    EXPECT_EQ(stubborn.changes(), (Changes{"destroy", "destroy"}));
    EXPECT_EQ(m_app.window("note-preview"), nullptr);
    EXPECT_FALSE(m_main->called("destroy"));
}

}  // namespace
}  // namespace quillmere::desktop
