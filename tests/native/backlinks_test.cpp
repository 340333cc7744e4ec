// "Referenced by": which notes link to a note, through the list_backlinks command.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "content/note_links.hpp"
#include "core/commands.hpp"
#include "core/paths.hpp"
#include "core/wire_format.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

#ifndef QUILLMERE_TEST_CASES
#error "QUILLMERE_TEST_CASES names the folder tests/cases"
#endif

namespace quillmere {
namespace {

using nlohmann::json;
using testing_support::TempDataFolder;

// Builds a paragraph holding one anchor in the editor's form, with class, href and data-link-kind.
// The non-ASCII link text checks that parsing copes with multi-byte characters.
std::string note_link(const std::string& href, const std::string& kind = "note") {
    return "<p>see <a class=\"editor-link\" href=\"" + href + "\" data-link-kind=\"" + kind +
           "\">笔记</a></p>";
}

json note_link_cases() {
    std::ifstream in(std::string(QUILLMERE_TEST_CASES) + "/note_links.json");
    // Parsing with exceptions off returns a discarded value on malformed input, which the test
    // checks before using the table.
    return json::parse(in, nullptr, false);
}

// The pages read the same table (ui/src/content/content.test.ts): a target names
// the same note on both sides, and a note link with that target links to it.
TEST(NoteLinks, TargetsNameTheNotesTheEditorReads) {
    const json cases = note_link_cases();
    ASSERT_FALSE(cases.is_discarded()) << "tests/cases/note_links.json is not JSON";
    ASSERT_FALSE(cases.at("hrefs").empty());
    for (const auto& c : cases.at("hrefs")) {
        const auto href = c.at("href").get<std::string>();
        // A null id in the table means the href names no note, so the content built from it must
        // link to nothing.
        const auto expected = c.at("id").is_null() ? std::optional<std::int64_t>()
                                                   : std::optional(c.at("id").get<std::int64_t>());
        EXPECT_EQ(content::note_id_from_href(href), expected) << c.dump();
        const auto ids =
            expected ? std::vector<std::int64_t>{*expected} : std::vector<std::int64_t>{};
        EXPECT_EQ(content::linked_note_ids(note_link(href)), ids) << c.dump();
    }
}

TEST(NoteLinks, OnlyNoteLinksInTagsCount) {
    struct Case {
        std::string content;
        std::vector<std::int64_t> ids;
    };
    // The largest signed 64-bit id is accepted, and one above it or any wider number yields
    // nothing. A link of kind web, text outside any tag, and a tag cut off before its end all
    // count for nothing. Single-quoted and unquoted attribute values, an upper-case attribute name
    // and the entity &#58; standing for the colon still count.
    const Case cases[] = {
        // An id that does not fit a signed 64-bit integer names no note here.
        {note_link("quillmere-note://9223372036854775807"), {9223372036854775807}},
        {note_link("quillmere-note://9223372036854775808"), {}},
        {note_link("quillmere-note://99999999999999999999"), {}},
        {note_link("quillmere-note://5", "web"), {}},  // opened as an address, not a note
        {"<p>plain quillmere-note://5 in text</p>", {}},
        {"quillmere-note://5 without any tag", {}},
        {"<p><a href='quillmere-note://2' data-link-kind=note>a</a><a "
         "href=\"quillmere-note&#58;//3\" "
         "DATA-LINK-KIND=\"note\">b</a></p>",
         {2, 3}},
        {"<p><a href=\"quillmere-note://4\" data-link-kind=\"note\"", {}},  // cut off
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content::linked_note_ids(c.content), c.ids) << c.content;
    }
}

class Backlinks : public testing::Test {
protected:
    // Opens the application state in the data folder and builds the command handler on it.
    void SetUp() override {
        auto state = AppState::open(*app_data_dir());
        ASSERT_TRUE(state) << state.error();
        m_state = std::move(*state);
        m_handler = std::make_unique<CommandHandler>(*m_state);
    }

    // The caller window decides which commands are allowed. The shorter overload always passes the
    // main window.
    shell::Result<json> run(const std::string& name, const json& args, shell::Window& caller) {
        return m_handler->handle(m_app, CommandRequest{name, args, caller});
    }
    shell::Result<json> run(const std::string& name, const json& args = json::object()) {
        return run(name, args, m_main);
    }
    // Creates an empty note, then saves the title and content into it. EXPECT is used rather than
    // ASSERT so a failed save still returns the id.
    std::int64_t create(const std::string& title, const std::string& content) {
        const auto id = (*run("create_note"))["id"].get<std::int64_t>();
        EXPECT_TRUE(run("save_note", {{"id", id}, {"title", title}, {"content", content}}));
        return id;
    }
    std::vector<std::int64_t> backlink_ids(std::int64_t id) {
        auto answer = run("list_backlinks", {{"id", id}});
        EXPECT_TRUE(answer) << answer.error();
        std::vector<std::int64_t> ids;
        // Keeps the command's order, so the tests can check the newest-first sorting.
        for (const auto& entry : *answer) ids.push_back(entry["id"].get<std::int64_t>());
        return ids;
    }

    // m_folder comes first, so the temporary data folder exists before SetUp opens the state
    // there. m_handler is declared after m_state, so it is destroyed first and never outlives the
    // state it was built on.
    TempDataFolder m_folder;
    shell::headless::HeadlessApplication m_app;
    // Refers to m_app, so it must stay declared after it.
    shell::headless::HeadlessWindow& m_main = m_app.add_window("main");
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<CommandHandler> m_handler;
};

TEST_F(Backlinks, ListsExactlyTheLinkingNotesNewestFirst) {
    // Ids 1..12 exist so that a link to 12 could be mistaken for one to 1.
    for (int i = 0; i < 12; ++i) create("filler", "<p></p>");
    // On a fresh store the fillers take ids 1 to 12. The next notes are then 13, 14, 15 and 16,
    // which is why the self link uses 13 + 3.
    const auto older = create("旧的", note_link("quillmere-note://1"));
    const auto to_twelve = create("指向十二", note_link("quillmere-note://12"));
    const auto newer =
        create("", "<p>a</p>" + note_link("quillmere-note://1") + note_link("quillmere-note://1"));
    const auto self = create("self", note_link("quillmere-note://" + std::to_string(13 + 3)));

    // The newer note links to 1 twice but is listed once, and a note linking to itself counts as
    // its own backlink.
    EXPECT_EQ(backlink_ids(1), (std::vector<std::int64_t>{newer, older}));
    EXPECT_EQ(backlink_ids(12), (std::vector<std::int64_t>{to_twelve}));
    EXPECT_EQ(backlink_ids(self), (std::vector<std::int64_t>{self}));
    EXPECT_TRUE(backlink_ids(2).empty());
    EXPECT_TRUE(backlink_ids(999).empty());

    // Saving the older note again makes it the newest.
    ASSERT_TRUE(
        run("save_note",
            {{"id", older}, {"title", "旧的"}, {"content", note_link("quillmere-note://1")}}));
    EXPECT_EQ(backlink_ids(1), (std::vector<std::int64_t>{older, newer}));

    const auto answer = *run("list_backlinks", {{"id", 1}});
    // An entry carries exactly id, title and updatedAt. Its serialised text starts with the id
    // key.
    EXPECT_EQ(answer[1],
              (json{{"id", newer}, {"title", ""}, {"updatedAt", answer[1]["updatedAt"]}}));
    EXPECT_EQ(answer_to_json_text(answer[1]).rfind("{\"id\":", 0), 0u);

    // A deleted linking note no longer counts; removing the link neither.
    ASSERT_TRUE(run("delete_note", {{"id", newer}}));
    ASSERT_TRUE(
        run("save_note", {{"id", older}, {"title", "旧的"}, {"content", "<p>no link</p>"}}));
    EXPECT_TRUE(backlink_ids(1).empty());
}

TEST_F(Backlinks, BadArgumentsAndOtherWindowsAreRefused) {
    struct Case {
        json args;
        std::string message;
    };
    // Each bad id must give exactly this text: a missing key, a string, or a non-integer number.
    const Case cases[] = {
        {json::object(), "invalid args `id` for command `list_backlinks`: missing required key id"},
        {{{"id", "1"}},
         "invalid args `id` for command `list_backlinks`: expected an integer that fits a signed "
         "64-bit integer, got a string"},
        {{{"id", 1.5}},
         "invalid args `id` for command `list_backlinks`: expected an integer that fits a signed "
         "64-bit integer, got 1.5"},
    };
    for (const auto& c : cases) {
        const auto answer = run("list_backlinks", c.args);
        ASSERT_FALSE(answer) << c.args.dump();
        EXPECT_EQ(answer.error(), c.message);
    }
    // Arguments that are not complete JSON are refused before the command runs.
    EXPECT_FALSE(m_handler->handle_text(m_app, m_main, "list_backlinks", "{\"id\":"));

    auto& preview = m_app.add_window("note-preview");
    // A note-preview window may not call this command, even with valid arguments.
    const auto refused = run("list_backlinks", {{"id", 1}}, preview);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "command `list_backlinks` is not allowed for window note-preview");
}

}  // namespace
}  // namespace quillmere
