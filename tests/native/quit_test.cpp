#include "desktop/quit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/paths.hpp"
#include "desktop/desktop.hpp"
#include "shell/headless/headless_shell.hpp"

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
        m_data = fs::temp_directory_path() /
                 ("quillmere-quit-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_data);
        quillmere::set_app_data_dir_override(m_data / "data");
        m_app.set_post_mode(PostMode::Queued);
        m_main = &m_app.add_window("main");
        m_main->on_page_call("quillmereFlushBeforeQuit",
                             [](const nlohmann::json&) -> shell::Result<nlohmann::json> {
                                 return nlohmann::json(nullptr);
                             });
    }
    void TearDown() override {
        quillmere::set_app_data_dir_override(std::nullopt);
        fs::remove_all(m_data);
    }
    fs::path state_file() const { return m_data / "data" / "window-state.json"; }

    fs::path m_data;
    HeadlessApplication m_app;
    HeadlessWindow* m_main = nullptr;
};

}  // namespace

TEST_F(Quit, AsksThePageWithATimeoutAndEndsAfterItsAnswer) {
    int done = 0;
    prepare_to_quit(m_app, [&] { ++done; });

    const auto calls = m_main->calls_of("call_page");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args["function"], "quillmereFlushBeforeQuit");
    EXPECT_GT(calls[0].args["timeout_ms"].get<unsigned>(), 0u);
    EXPECT_EQ(done, 0);

    m_app.run_posted();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(fs::exists(state_file()));
}

TEST_F(Quit, DeliversTheQueuedInputBeforeAskingThePage) {
    // Keys typed just before the quit must reach the page ahead of the request to save.
    std::size_t delivered_when_asked = 0;
    m_main->on_page_call("quillmereFlushBeforeQuit", [this, &delivered_when_asked](const nlohmann::json&) {
        delivered_when_asked = m_app.calls_of("deliver_pending_input").size();
        return shell::Result<nlohmann::json>(nlohmann::json(nullptr));
    });
    prepare_to_quit(m_app, [] {});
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
        HeadlessApplication app;
        app.set_post_mode(PostMode::Queued);
        c.arrange(app.add_window("main"));
        fs::remove(state_file());

        int done = 0;
        prepare_to_quit(app, [&] { ++done; });
        app.run_posted();
        EXPECT_EQ(done, 1);
        EXPECT_TRUE(fs::exists(state_file()));
    }
}

TEST_F(Quit, WithoutMainWindowEndsAtOnce) {
    (void)m_main->destroy();
    int done = 0;
    prepare_to_quit(m_app, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(Quit, GeometryThatCannotBeSavedDoesNotStopTheEnd) {
    std::ofstream(m_data.string() + "-file") << "x";
    quillmere::set_app_data_dir_override(fs::path(m_data.string() + "-file") / "data");
    int done = 0;
    prepare_to_quit(m_app, [&] { ++done; });
    m_app.run_posted();
    EXPECT_EQ(done, 1);
    fs::remove(m_data.string() + "-file");
}

TEST_F(Quit, SecondRequestWhileSavingIsIgnored) {
    int first = 0;
    int second = 0;
    prepare_to_quit(m_app, [&] { ++first; });
    prepare_to_quit(m_app, [&] { ++second; });  // e.g. SIGTERM after the tray's quit
    EXPECT_EQ(m_main->call_count("call_page"), 1u);

    m_app.run_posted();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // Once a quit has run to its end, asking again is heard again.
    prepare_to_quit(m_app, [&] { ++second; });
    m_app.run_posted();
    EXPECT_EQ(second, 1);
}
