// The history and trash commands through the command handler: the shapes the
// page reads, the main window as their only caller, and the trash excerpt.
#include "core/history_commands.hpp"

#include <gtest/gtest.h>

#include "content/excerpt.hpp"
#include "core/commands.hpp"
#include "core/paths.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using nlohmann::json;

// Each test opens a fresh AppState and handler in SetUp. Members are built in declaration order,
// so m_app already exists when m_main binds to the window it adds under the label "main".
class HistoryCommands : public testing::Test {
protected:
    void SetUp() override {
        auto state = AppState::open(*app_data_dir());
        ASSERT_TRUE(state) << state.error();
        m_state = std::move(*state);
        m_handler = std::make_unique<CommandHandler>(*m_state);
    }
    /// The answer as the page receives it: JSON text, keys in their order.
    std::string run(const std::string& name, const json& args, shell::Window& caller) {
        // Success gives the handler's JSON text, and a failure becomes "error: " plus its message,
        // so each test compares one string either way.
        auto answer = m_handler->answer_text(m_app, caller, name, args.dump());
        return answer ? *answer : "error: " + answer.error();
    }
    std::string run(const std::string& name, const json& args = json::object()) {
        return run(name, args, m_main);
    }

    testing_support::TempDataFolder m_folder;
    shell::headless::HeadlessApplication m_app;
    shell::headless::HeadlessWindow& m_main = m_app.add_window("main");
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<CommandHandler> m_handler;
};

// The first save only replaces an empty note and keeps nothing. Each later save that follows
// end_note_session keeps the text it replaces, so two versions exist, newest first.
TEST_F(HistoryCommands, AnswerTheShapesThePageReads) {
    run("create_note");
    run("save_note", {{"id", 1}, {"title", "T"}, {"content", "<p>abc</p>"}});
    run("end_note_session", {{"id", 1}});
    run("save_note", {{"id", 1}, {"title", "T"}, {"content", "<p>abcdef</p>"}});
    run("end_note_session", {{"id", 1}});
    run("save_note", {{"id", 1}, {"title", "T"}, {"content", "<p>a</p>"}});

    const json versions = json::parse(run("list_note_versions", {{"id", 1}}));
    ASSERT_EQ(versions.size(), 2u) << versions;
    // Size counts title and content, 14 bytes against 11; the same title "T" on both leaves a
    // delta of 3.
    EXPECT_EQ(versions[0]["sizeDelta"], 3);  // "<p>abcdef</p>" after "<p>abc</p>"
    EXPECT_TRUE(versions[1]["sizeDelta"].is_null()) << "the oldest has nothing to compare with";
    // ordered_json keeps keys in the order they appear in the text, where json would sort them, so
    // only it can check the order the page receives.
    const auto ordered = nlohmann::ordered_json::parse(run("list_note_versions", {{"id", 1}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : ordered[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "savedAt", "title", "size", "sizeDelta"}));

    const int version = versions[1]["version"];
    const json one = json::parse(run("get_note_version", {{"id", 1}, {"version", version}}));
    EXPECT_EQ(one["content"], "<p>abc</p>");
    const json restored =
        json::parse(run("restore_note_version", {{"id", 1}, {"version", version}}));
    EXPECT_EQ(restored["content"], "<p>abc</p>");
    // No save produced version 999, so the answer is the error text for an unknown version.
    EXPECT_EQ(run("get_note_version", {{"id", 1}, {"version", 999}}),
              "error: 找不到这个历史版本。");

    EXPECT_EQ(run("delete_note", {{"id", 1}}), "null");
    const std::string trash = run("list_deleted_notes");
    // The restored "<p>abc</p>" is what went to the trash, and its excerpt drops the tags.
    EXPECT_EQ(json::parse(trash)[0]["excerpt"], "abc");
    // Matching at position 0 proves the row opens with id, title and deletedAt in that order.
    EXPECT_EQ(trash.find("[{\"id\":1,\"title\":\"T\",\"deletedAt\":"), 0u) << trash;
    EXPECT_EQ(json::parse(run("restore_deleted_note", {{"id", 1}}))["id"], 1);
    // The first restore took the note out of the trash, so a second one is refused.
    EXPECT_EQ(run("restore_deleted_note", {{"id", 1}}), "error: 最近删除中没有这条笔记。");
    EXPECT_EQ(run("erase_deleted_note", {{"id", 1}}), "null");
}

// Every command gets both id and version, so a refusal cannot come from missing arguments; the
// message names the command and the window's label.
TEST_F(HistoryCommands, OnlyTheMainWindowMayUseThem) {
    auto& preview = m_app.add_window("note-preview");
    for (const char* name :
         {"list_note_versions", "get_note_version", "restore_note_version", "end_note_session",
          "list_deleted_notes", "restore_deleted_note", "erase_deleted_note"}) {
        EXPECT_EQ(
            run(name, {{"id", 1}, {"version", 1}}, preview),
            std::string("error: command `") + name + "` is not allowed for window note-preview");
    }
}

// Tags are dropped, blocks are joined by one space, &amp; is decoded, and whitespace is collapsed
// and trimmed. The limit counts characters, not bytes, and "…" is added only when text is cut: six
// characters under a limit of 4 keep four, while exactly four stay whole.
TEST(Excerpt, ReadsTheTextOfStoredContent) {
    struct Case {
        const char* content;
        std::size_t limit;
        const char* excerpt;
    };
    const Case cases[] = {
        {"<p>第一段</p><p>第二段 <a href=\"quillmere-note://2\">链接</a></p>", 80,
         "第一段 第二段 链接"},
        {"<p>图：</p><img data-image-name=\"img-1.png\" "
         "src=\"quillmere-image://img-1.png\"><p>&amp; 后文</p>",
         80, "图： & 后文"},
        {"  plain\n\n text  ", 80, "plain text"},
        {"<p>一二三四五六</p>", 4, "一二三四…"},
        {"<p>一二三四</p>", 4, "一二三四"},
        {"<p></p>", 80, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content::excerpt(c.content, c.limit), c.excerpt) << c.content;
    }
}

}  // namespace
}  // namespace quillmere
