/*
 * Drives prepare_to_quit on a headless shell, which asks the main window's page to run
 * quillmereFlushBeforeQuit with a timeout. Once run_posted has delivered the answer, a rejection
 * or a failed call, window-state.json exists in the data folder and the finishing callback has run
 * once. Pending input is delivered before the page is asked, and a missing main window ends at
 * once without saving. A data path that can't be written still ends, and a second request while
 * one is pending is dropped until the first has finished.
 */
#include "desktop/quit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace fs = std::filesystem;
using quillmere::desktop::prepare_to_quit;
using shell::headless::HeadlessApplication;
using shell::headless::HeadlessWindow;
using shell::headless::PostMode;

namespace {

/// Page answers are queued, so each test decides when the page has answered.
class Quit : public ::testing::Test {
protected:
    void SetUp() override {
        // Queued answers wait for run_posted, so a test can check what happened before the page
        // replied.
        m_app.set_post_mode(PostMode::Queued);
        m_main = &m_app.add_window("main");
        // The default page handler answers null, which stands for a successful save.
        m_main->on_page_call("quillmereFlushBeforeQuit",
                             [](const nlohmann::json&) -> shell::Result<nlohmann::json> {
                                 return nlohmann::json(nullptr);
                             });
    }
    fs::path state_file() const { return m_folder.data() / "window-state.json"; }

    quillmere::testing_support::TempDataFolder m_folder;
    // m_data is initialised from m_folder, which is declared above it. Swapping the two would read
    // a folder that isn't built yet.
    fs::path m_data = m_folder.data();
    HeadlessApplication m_app;
    HeadlessWindow* m_main = nullptr;
};

}  // namespace

TEST_F(Quit, AsksThePageWithATimeoutAndEndsAfterItsAnswer) {
    int done = 0;
    prepare_to_quit(m_app, m_data, [&] { ++done; });

    const auto calls = m_main->calls_of("call_page");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args["function"], "quillmereFlushBeforeQuit");
    // The test requires only a positive timeout, not any particular value.
    EXPECT_GT(calls[0].args["timeout_ms"].get<unsigned>(), 0u);
    EXPECT_EQ(done, 0);

    m_app.run_posted();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(fs::exists(state_file()));
}

TEST_F(Quit, DeliversTheQueuedInputBeforeAskingThePage) {
    // Keys typed just before the quit must reach the page ahead of the request to save.
    std::size_t delivered_when_asked = 0;
    m_main->on_page_call("quillmereFlushBeforeQuit",
                         [this, &delivered_when_asked](const nlohmann::json&) {
                             // Counts deliver_pending_input calls on the application at the moment
                             // the page is asked. A count of one means the input was delivered
                             // first.
                             delivered_when_asked = m_app.calls_of("deliver_pending_input").size();
                             return shell::Result<nlohmann::json>(nlohmann::json(nullptr));
                         });
    prepare_to_quit(m_app, m_data, [] {});
    m_app.run_posted();
    EXPECT_EQ(delivered_when_asked, 1u);
}

TEST_F(Quit, EndsEvenWhenThePageCannotSave) {
    struct Case {
        const char* name;
        void (*arrange)(HeadlessWindow&);
    };
    const Case cases[] = {
        {"page rejects",
         [](HeadlessWindow& w) {
             w.on_page_call("quillmereFlushBeforeQuit",
                            [](const nlohmann::json&) -> shell::Result<nlohmann::json> {
                                return std::unexpected(std::string("自动保存失败。"));
                            });
         }},
        {"page call fails (no such function, timeout)",
         [](HeadlessWindow& w) { w.fail("call_page", "timed out"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh application per case keeps the first case's finished quit from affecting the
        // next. Removing the state file makes the later check prove that this case wrote it.
        HeadlessApplication app;
        app.set_post_mode(PostMode::Queued);
        c.arrange(app.add_window("main"));
        fs::remove(state_file());

        int done = 0;
        prepare_to_quit(app, m_data, [&] { ++done; });
        app.run_posted();
        EXPECT_EQ(done, 1);
        EXPECT_TRUE(fs::exists(state_file()));
    }
}

TEST_F(Quit, WithoutMainWindowEndsAtOnce) {
    (void)m_main->destroy();
    int done = 0;
    prepare_to_quit(m_app, m_data, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(Quit, GeometryThatCannotBeSavedDoesNotStopTheEnd) {
    // A plain file stands where a folder would be, so the data path under it can't be created and
    // saving geometry fails.
    std::ofstream(m_folder.root() / "file") << "x";
    m_data = m_folder.root() / "file" / "data";
    int done = 0;
    prepare_to_quit(m_app, m_data, [&] { ++done; });
    m_app.run_posted();
    EXPECT_EQ(done, 1);
}

TEST_F(Quit, SecondRequestWhileSavingIsIgnored) {
    int first = 0;
    int second = 0;
    prepare_to_quit(m_app, m_data, [&] { ++first; });
    prepare_to_quit(m_app, m_data, [&] { ++second; });  // e.g. SIGTERM after the tray's quit
    // The second call neither asks the page again nor keeps its callback.
    EXPECT_EQ(m_main->call_count("call_page"), 1u);

    m_app.run_posted();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // Once a quit has run to its end, asking again is heard again.
    prepare_to_quit(m_app, m_data, [&] { ++second; });
    m_app.run_posted();
    EXPECT_EQ(second, 1);
}
