// The note list read during start-up and kept for the main page's first request.
#include "core/early_list.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/paths.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using nlohmann::json;
using testing_support::TempDataFolder;

class EarlyListTest : public testing::Test {
protected:
    void SetUp() override {
        auto state = AppState::open(*app_data_dir());
        ASSERT_TRUE(state) << state.error();
        m_state = std::move(*state);
        m_handler = std::make_unique<CommandHandler>(*m_state);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(run("create_note"));
    }
    shell::Result<std::string> run(const std::string& name, const std::string& args = "{}") {
        return m_handler->answer_text(m_app, m_main, name, args);
    }
    /// The text a page receives for a fresh read of every summary.
    std::string fresh_list() { return *run("list_note_summaries"); }

    TempDataFolder m_folder;
    shell::headless::HeadlessApplication m_app;
    shell::headless::HeadlessWindow& m_main = m_app.add_window("main");
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<CommandHandler> m_handler;
};

TEST_F(EarlyListTest, WholeListIsAnsweredOnceAsAFreshReadWritesIt) {
    EarlyList early;
    early.read(*m_handler, m_app, m_main);
    // Searches, whole notes, a picture lookup and the backlinks only read: the list stays kept.
    EXPECT_FALSE(early.take("list_notes", R"({"query":"x"})"));
    EXPECT_FALSE(early.take("list_notes", "{}"));
    EXPECT_FALSE(early.take("search_notes", R"({"query":"x"})"));
    EXPECT_FALSE(early.take("get_note", R"({"id":1})"));
    EXPECT_FALSE(early.take("resolve_pasted_image", R"({"filename":"a.png"})"));
    EXPECT_FALSE(early.take("list_backlinks", R"({"id":1})"));
    auto answer = early.take("list_note_summaries", "{}");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, fresh_list());
    EXPECT_EQ(json::parse(*answer).size(), 3u);
    EXPECT_EQ(json::parse(*answer)[0].contains("content"), false);
    // Only once: a later request reads the store again.
    EXPECT_FALSE(early.take("list_note_summaries", "{}"));
    EXPECT_FALSE(early.holds());
}

TEST_F(EarlyListTest, ACommandThatMayChangeTheNotesDropsIt) {
    for (const char* writer : {"create_note", "save_note", "delete_note", "save_pasted_image",
                               "something_new", "List_notes"}) {
        EarlyList early;
        early.read(*m_handler, m_app, m_main);
        ASSERT_TRUE(early.holds());
        EXPECT_FALSE(early.take(writer, "{}")) << writer;
        EXPECT_FALSE(early.take("list_note_summaries", "{}")) << writer;
    }
}

TEST_F(EarlyListTest, ReadOnceAndOnlyBeforeThePageAsked) {
    EarlyList early;
    early.read(*m_handler, m_app, m_main);
    ASSERT_TRUE(early.take("list_note_summaries", "{}"));
    // A second load of the page reads nothing more: the list is taken.
    early.read(*m_handler, m_app, m_main);
    EXPECT_FALSE(early.holds());

    // A page that asked before the read: the read would never be taken.
    EarlyList late;
    EXPECT_FALSE(late.take("list_note_summaries", "{}"));
    late.read(*m_handler, m_app, m_main);
    EXPECT_FALSE(late.holds());
}

TEST_F(EarlyListTest, AFailedReadKeepsNothing) {
    poison_store_lock_for_testing(*m_state);
    EarlyList early;
    early.read(*m_handler, m_app, m_main);
    EXPECT_FALSE(early.holds());
    EXPECT_FALSE(early.take("list_note_summaries", "{}"));
}

TEST(EarlyListArgs, OnlyTheWholeListCounts) {
    for (const char* whole : {"{}", R"({"query":null})", " { } "})
        EXPECT_TRUE(asks_for_whole_list(whole)) << whole;
    for (const char* other : {R"({"query":""})", R"({"query":"a"})", R"({"query":null,"x":1})",
                              "[]", "{", "null", ""}) {
        EXPECT_FALSE(asks_for_whole_list(other)) << other;
    }
}

}  // namespace
}  // namespace quillmere
