// list_note_summaries, get_note and search_notes through the command handler,
// and the building of the search tables in steps with its progress events.
#include "core/note_query_commands.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/paths.hpp"
#include "shell/headless/headless_shell.hpp"
#include "store/database.hpp"
#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using nlohmann::json;

// Each test opens the app state in a temporary data folder. A headless application has a "main"
// window and a "note-preview" window, and commands are sent as either one.
class NoteQueryCommands : public testing::Test {
protected:
    void SetUp() override { open(); }
    // The handler is released before the state it was built on, then made again on the newly
    // opened state.
    void open() {
        m_handler.reset();
        m_state.reset();
        auto state = AppState::open(*app_data_dir());
        // ASSERT in a void helper returns only from open; the test goes on with m_state null.
        ASSERT_TRUE(state) << state.error();
        m_state = std::move(*state);
        m_handler = std::make_unique<CommandHandler>(*m_state);
    }
    // Failures come back as "error: " plus the message, so tests compare successes and refusals as
    // plain strings.
    std::string run(const std::string& name, const json& args, shell::Window& caller) {
        auto answer = m_handler->answer_text(m_app, caller, name, args.dump());
        return answer ? *answer : "error: " + answer.error();
    }
    std::string run(const std::string& name, const json& args = json::object()) {
        return run(name, args, m_main);
    }
    // Creates an empty note, then saves the title and content under its id; the save's answer is
    // not checked.
    std::int64_t add(const std::string& title, const std::string& content) {
        const json created = json::parse(run("create_note"));
        run("save_note", {{"id", created["id"]}, {"title", title}, {"content", content}});
        return created["id"];
    }
    // Collects the percent of every search-index progress event sent so far, in sending order, and
    // checks that each went to the main window.
    std::vector<int> progress() const {
        std::vector<int> percents;
        for (const auto& sent : m_app.emitted()) {
            if (sent.event != kSearchIndexProgressEvent) continue;
            EXPECT_EQ(sent.target, "main");
            percents.push_back(sent.payload.at("percent"));
        }
        return percents;
    }

    // Members are built in declaration order: the temp folder first, then the application, whose
    // windows the two references bind to.
    testing_support::TempDataFolder m_folder;
    shell::headless::HeadlessApplication m_app;
    shell::headless::HeadlessWindow& m_main = m_app.add_window("main");
    shell::headless::HeadlessWindow& m_preview = m_app.add_window("note-preview");
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<CommandHandler> m_handler;
};

// The second note is listed first, so the list puts the newer note first. ordered_json keeps key
// order, so the field order the page reads is checked, and excerpts have their tags stripped.
TEST_F(NoteQueryCommands, AnswerTheShapesThePageReads) {
    const auto first = add("第一", "<p>Hello <b>世界</b></p>");
    const auto second = add("", "");
    const auto summaries = nlohmann::ordered_json::parse(run("list_note_summaries"));
    ASSERT_EQ(summaries.size(), 2u) << summaries;
    std::vector<std::string> keys;
    for (const auto& [key, value] : summaries[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "excerpt", "createdAt", "updatedAt"}));
    EXPECT_EQ(summaries[0]["id"], second);
    EXPECT_EQ(summaries[0]["excerpt"], "");
    EXPECT_EQ(summaries[1]["excerpt"], "Hello 世界");

    // get_note answers exactly what list_notes holds for the note.
    const json listed = json::parse(run("list_notes"));
    const auto same =
        std::find_if(listed.begin(), listed.end(), [&](const json& n) { return n["id"] == first; });
    EXPECT_EQ(json::parse(run("get_note", {{"id", first}})), *same);
    // An unknown id fails get_note with the same message that save_note gives, the store's no-rows
    // error.
    EXPECT_EQ(run("get_note", {{"id", 999}}),
              run("save_note", {{"id", 999}, {"title", ""}, {"content", ""}}));
    EXPECT_EQ(run("get_note", {{"id", 999}}), "error: " + std::string(db::kNoRows));

    // Search matches CJK text and ignores Latin case; an empty query returns every note, in no
    // fixed order, so the ids are sorted before comparing.
    EXPECT_EQ(json::parse(run("search_notes", {{"query", "世界"}})), json::array({first}));
    EXPECT_EQ(json::parse(run("search_notes", {{"query", "HELLO"}})), json::array({first}));
    auto all = json::parse(run("search_notes", {{"query", ""}})).get<std::vector<std::int64_t>>();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::int64_t>{first, second}));
}

// The preview window may run none of these commands. The arguments are valid, so the refusal comes
// from the window and not from parsing.
TEST_F(NoteQueryCommands, RefuseOtherWindowsAndBadArguments) {
    add("t", "<p>x</p>");
    for (const char* name : {"list_note_summaries", "get_note", "search_notes"}) {
        const json args = std::string(name) == "get_note" ? json{{"id", 1}} : json{{"query", "x"}};
        EXPECT_EQ(
            run(name, std::string(name) == "list_note_summaries" ? json::object() : args,
                m_preview),
            "error: command `" + std::string(name) + "` is not allowed for window note-preview");
    }
    // A missing query and a query that is not a string are both rejected as invalid query
    // arguments; so is a string id.
    EXPECT_NE(run("search_notes", json::object()).find("invalid args `query`"), std::string::npos);
    EXPECT_NE(run("search_notes", {{"query", 3}}).find("invalid args `query`"), std::string::npos);
    EXPECT_NE(run("get_note", {{"id", "1"}}).find("invalid args `id`"), std::string::npos);
}

TEST_F(NoteQueryCommands, AFirstStartBuildsInStepsAndTellsThePage) {
    // Six full steps plus 50 notes, so the build ends with a part step.
    const int count = static_cast<int>(kIndexStepNotes) * 6 + 50;
    {
        // The rows are inserted with raw SQL, bypassing the handler, so none is indexed; the
        // waiting count proves all of them wait.
        sqlite3* connection = nullptr;
        std::int64_t waiting = -1;
        (void)m_state->with_store([&](db::Database& db) {
            connection = db.connection();
            return 0;
        });
        // The recursive CTE yields i from 1 to count, so one statement inserts every note.
        const std::string insert =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(count) +
            ") INSERT INTO notes (title, content, created_at, updated_at) "
            "SELECT 'Note ' || i, '<p>内容 ' || i || '</p>', '2025-01-01T00:00:00+00:00', "
            "'2025-01-01T00:00:00+00:00' FROM n";
        ASSERT_EQ(sqlite3_exec(connection, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        (void)m_state->with_store([&](db::Database& db) {
            waiting = db.notes_waiting_for_index().value_or(0);
            return 0;
        });
        ASSERT_EQ(waiting, count);
    }
    // In queued mode, posted steps run only when the test drains them. The second start must not
    // begin another build, so only the opening 0 is sent.
    m_app.set_post_mode(shell::headless::PostMode::Queued);
    start_search_index(m_app, *m_state);
    start_search_index(m_app, *m_state);  // one build at a time
    ASSERT_EQ(progress(), std::vector<int>{0});
    // The list and the search asked meanwhile are answered, in full, once it ends.
    std::optional<std::string> list;
    std::optional<std::string> found;
    // Both answers are held while the build runs and come through the callbacks once it ends.
    m_handler->answer_later(
        m_app, m_main, "list_note_summaries", "{}",
        [&](shell::Result<std::string> answer) { list = answer ? *answer : answer.error(); });
    m_handler->answer_later(
        m_app, m_main, "search_notes", R"({"query":"note 64"})",
        [&](shell::Result<std::string> answer) { found = answer ? *answer : answer.error(); });
    EXPECT_FALSE(list || found);
    // get_note and get_note_excerpts are never held back; notes not indexed
    // yet are read themselves.
    EXPECT_EQ(json::parse(run("get_note", {{"id", 1}}))["title"], "Note 1");
    // Excerpts come straight from the notes even though none is indexed yet; note 1 and the last
    // note are both answered.
    EXPECT_EQ(run("get_note_excerpts", {{"ids", {1, count}}}),
              R"([{"id":1,"excerpt":"内容 1"},{"id":)" + std::to_string(count) +
                  R"(,"excerpt":"内容 )" + std::to_string(count) + R"("}])");
    // Drains posted work until a pass runs nothing, which lets the whole build and the held
    // answers finish.
    while (m_app.run_posted() > 0) {
    }
    ASSERT_TRUE(list && found);
    EXPECT_EQ(json::parse(*list).size(), static_cast<std::size_t>(count));
    EXPECT_EQ(json::parse(*found).size(), 11u);  // 64, 640..649 (650 notes)
    const std::vector<int> sent = progress();
    ASSERT_GE(sent.size(), 3u);
    // Progress never goes back and reaches 100 exactly once, at the end.
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    EXPECT_EQ(sent.back(), 100);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 100), 1);
    auto waiting =
        m_state->with_store([](db::Database& db) { return db.notes_waiting_for_index(); });
    ASSERT_TRUE(waiting);
    EXPECT_EQ(*waiting, 0);
}

// Unreadable stamps are read in this check by parsing to the millisecond. By creation, notes 3, 5
// and 6 all read as 05.000, and the higher id breaks the tie: 6, then 5. Note 3 misses both the
// top two created (6 and 5) and the top two updated (1 and 2). Blank titles are listed whatever
// their place.
TEST(ExcerptsListed, FirstInEitherOrderAndBlankTitles) {
    // Two per order. Stamps are read to the millisecond, as the page sorts:
    // notes 3, 5 and 6 were created within the same millisecond, so the higher
    // ids come first; a stamp that cannot be read sorts as the oldest.
    const auto at = [](const char* time) { return std::string("2025-01-01T") + time + "+00:00"; };
    struct Case {
        std::int64_t id;
        std::string title;
        std::string created;
        std::string updated;
        bool listed;
        const char* why;
    };
    const std::vector<Case> cases = {
        {1, "a", at("00:00:01"), at("00:00:09"), true, "newest update"},
        {2, "b", at("00:00:02"), at("00:00:08"), true, "second newest update"},
        {3, "c", at("00:00:05.0009"), at("00:00:07"), false, "same millisecond, lowest id"},
        {4, "d", "not a stamp", "not a stamp", false, "unreadable stamps sort oldest"},
        {5, "e", at("00:00:05.0001"), at("00:00:06"), true, "same millisecond, higher id"},
        {6, "f", at("00:00:05.0002"), at("00:00:05"), true, "same millisecond, highest id"},
        {7, " \t\n\u00a0\u3000\ufeff\u2028", at("00:00:00"), at("00:00:00"), true, "blank title"},
        {8, "", at("00:00:00"), at("00:00:00"), true, "empty title"},
        {9, "\u200b", at("00:00:00"), at("00:00:00"), false, "a zero-width space is not trimmed"},
        {10, "\u0085", at("00:00:00"), at("00:00:00"), false, "nor is U+0085"},
        {11, "\xff", at("00:00:00"), at("00:00:00"), false, "a byte that is not UTF-8"},
    };
    std::vector<db::NoteSummary> summaries;
    // Summaries carry an empty excerpt; only the ordering and the titles decide the result.
    for (const Case& c : cases) summaries.push_back({c.id, c.title, "", c.created, c.updated});
    const std::vector<bool> listed = excerpts_listed(summaries, 2);
    ASSERT_EQ(listed.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(listed[i], cases[i].listed) << "note " << cases[i].id << ": " << cases[i].why;
    }
    // Fewer notes than a screen: every one carries its excerpt.
    EXPECT_EQ(excerpts_listed({summaries[2], summaries[3]}, 2), (std::vector<bool>{true, true}));
}

// The summaries table is swapped for one of the wrong shape. The list must still answer with
// correct excerpts, newest first, and search must still find the note.
TEST_F(NoteQueryCommands, SummariesThatCannotBeReadAreBuiltAgainAndTheListStillAnswers) {
    const std::int64_t first = add("甲", "<p>one</p>");
    const std::int64_t second = add("", "<p>two</p>");
    // Changed behind the program's back after the store was opened.
    ASSERT_TRUE(m_state->with_store([](db::Database& db) -> shell::Result<void> {
        // A nonzero result from sqlite3_exec is returned as the error, so the ASSERT fails with
        // SQLite's message.
        if (sqlite3_exec(db.connection(),
                         "DROP TABLE note_summaries; CREATE TABLE note_summaries (x)", nullptr,
                         nullptr, nullptr))
            return std::unexpected(std::string(sqlite3_errmsg(db.connection())));
        return {};
    }));
    const json listed = json::parse(run("list_note_summaries"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], second);
    EXPECT_EQ(listed[0]["excerpt"], "two");
    EXPECT_EQ(listed[1]["id"], first);
    EXPECT_EQ(json::parse(run("search_notes", {{"query", "two"}})), json({second}));
}

// Note 0 has a blank title, so it keeps its excerpt even though it is oldest. Notes 1 and 2 fall
// outside the newest kListedExcerpts in both orders, so they have none.
TEST_F(NoteQueryCommands, TheListCarriesTheFirstExcerptsAndTheRestAreAskedFor) {
    // Created in order, so both orders agree: the newest kListedExcerpts carry
    // their excerpt, and the untitled old note too.
    const std::size_t count = kListedExcerpts + 3;
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < count; ++i) {
        ids.push_back(
            add(i == 0 ? " " : "t" + std::to_string(i), "<p>body " + std::to_string(i) + "</p>"));
    }
    const auto summaries = nlohmann::ordered_json::parse(run("list_note_summaries"));
    ASSERT_EQ(summaries.size(), count);
    std::vector<std::int64_t> without;
    for (const auto& summary : summaries) {
        // A summary without an excerpt omits the key entirely; it does not carry an empty string.
        if (!summary.contains("excerpt")) {
            without.push_back(summary["id"]);
            std::vector<std::string> keys;
            for (const auto& [key, value] : summary.items()) keys.push_back(key);
            EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "createdAt", "updatedAt"}));
        }
    }
    // Newest first puts note 2 before note 1 among those left out.
    EXPECT_EQ(without, (std::vector<std::int64_t>{ids[2], ids[1]}));
    EXPECT_EQ(summaries.back()["id"], ids[0]);
    EXPECT_EQ(summaries.back()["excerpt"], "body 0");
    EXPECT_EQ(summaries.front()["excerpt"], "body " + std::to_string(count - 1));

    // Asked for, each once, in the order asked; unknown ids are left out.
    EXPECT_EQ(json::parse(run("get_note_excerpts", {{"ids", {ids[2], 999, ids[1], ids[2]}}})),
              json::parse(R"([{"id":)" + std::to_string(ids[2]) + R"(,"excerpt":"body 2"},{"id":)" +
                          std::to_string(ids[1]) + R"(,"excerpt":"body 1"}])"));
    EXPECT_EQ(run("get_note_excerpts", {{"ids", json::array()}}), "[]");

    // A note changed behind the index (another program, a sync) is read itself.
    (void)m_state->with_store([&](db::Database& db) {
        // The raw update skips whatever keeps the index in step, so the excerpt must come from the
        // note row itself.
        return sqlite3_exec(
            db.connection(),
            ("UPDATE notes SET content = '<p>changed</p>' WHERE id = " + std::to_string(ids[1]))
                .c_str(),
            nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(json::parse(run("get_note_excerpts", {{"ids", {ids[1]}}}))[0]["excerpt"], "changed");

    // One id over the limit is refused with a count in the message, not cut short.
    const json too_many(std::vector<int>(kMaxExcerptIds + 1, 1));
    EXPECT_EQ(run("get_note_excerpts", {{"ids", too_many}}),
              "error: invalid args `ids` for command `get_note_excerpts`: at most 1000 ids per "
              "call, got 1001");
    // A string among the ids fails the whole call, even though the other ids are valid.
    EXPECT_EQ(run("get_note_excerpts", {{"ids", {1, "2"}}}),
              "error: invalid args `ids` for command `get_note_excerpts`: expected integers that "
              "fit a signed 64-bit integer, got a string");
    // The preview window is refused before its arguments are looked at.
    EXPECT_EQ(run("get_note_excerpts", {{"ids", {1}}}, m_preview),
              "error: command `get_note_excerpts` is not allowed for window note-preview");
}

}  // namespace
}  // namespace quillmere
