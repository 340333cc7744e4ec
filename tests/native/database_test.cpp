// The note store against real database files in a temporary folder.
#include "store/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

#include "temp_data_folder.hpp"

namespace db {
namespace {

using namespace std::chrono;
using quillmere::testing_support::TempDataFolder;

/// A clock the test moves by hand.
struct FakeClock {
    system_clock::time_point now = sys_days{2025y / 1 / 2} + 3h + 4min + 5s;
    Clock clock() {
        return [this] { return now; };
    }
};

class DatabaseTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_folder.data());
        auto opened = Database::open(file(), m_clock.clock());
        ASSERT_TRUE(opened) << opened.error();
        m_db = std::move(*opened);
    }
    std::filesystem::path file() const { return m_folder.data() / "quillmere.db"; }

    /// Runs SQL on a second connection, as another program would.
    std::string query_scalar(const std::string& sql) {
        sqlite3* raw = nullptr;
        sqlite3_open(file().c_str(), &raw);
        sqlite3_stmt* statement = nullptr;
        std::string answer;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        return answer;
    }

    std::vector<std::int64_t> ids(std::optional<std::string_view> query = std::nullopt) {
        auto notes = m_db->list_notes(query);
        EXPECT_TRUE(notes) << notes.error();
        std::vector<std::int64_t> out;
        for (const auto& note : notes.value_or(std::vector<models::Note>{})) out.push_back(note.id);
        return out;
    }

    models::Note create(std::string title, std::string content) {
        auto note = m_db->create_note();
        EXPECT_TRUE(note) << note.error();
        auto saved = m_db->save_note(note->id, title, content);
        EXPECT_TRUE(saved) << saved.error();
        return *saved;
    }

    TempDataFolder m_folder;
    FakeClock m_clock;
    std::unique_ptr<Database> m_db;
};

TEST_F(DatabaseTest, FirstOpenCreatesTableIndexAndWal) {
    EXPECT_EQ(
        query_scalar("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'notes'"),
        "notes");
    EXPECT_EQ(query_scalar("SELECT name FROM sqlite_master WHERE type = 'index'"),
              "idx_notes_updated_at");
    EXPECT_EQ(query_scalar("PRAGMA journal_mode"), "wal");
    EXPECT_TRUE(ids().empty());
}

TEST_F(DatabaseTest, CreateNoteStartsEmptyWithOneStamp) {
    auto note = m_db->create_note();
    ASSERT_TRUE(note) << note.error();
    EXPECT_EQ(note->id, 1);
    EXPECT_EQ(note->title, "");
    EXPECT_EQ(note->content, "");
    EXPECT_EQ(note->created_at, "2025-01-02T03:04:05+00:00");
    EXPECT_EQ(note->updated_at, note->created_at);
}

TEST_F(DatabaseTest, IdsAreNeverReusedAfterDeletingTheHighest) {
    ASSERT_TRUE(m_db->create_note());
    ASSERT_TRUE(m_db->create_note());
    ASSERT_TRUE(m_db->delete_note(2));
    auto next = m_db->create_note();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, 3);
}

TEST_F(DatabaseTest, ListsNewestFirstThenLargerIdOnEqualStamps) {
    create("a", "");  // id 1
    create("b", "");  // id 2, same stamp
    m_clock.now += 1ms;
    create("c", "");  // id 3, newer
    m_clock.now += 1ms;
    ASSERT_TRUE(m_db->save_note(1, "a2", ""));  // id 1 newest
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 3, 2}));
}

TEST_F(DatabaseTest, SaveStampsUpdatedAtOnlyEvenWhenNothingChanged) {
    const auto created = create("t", "c");
    m_clock.now += 678901us;
    auto saved = m_db->save_note(created.id, "t", "c");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->created_at, created.created_at);
    EXPECT_EQ(saved->updated_at, "2025-01-02T03:04:05.678901+00:00");
    EXPECT_EQ(saved->title, "t");
}

TEST_F(DatabaseTest, SaveOfUnknownIdWritesNothing) {
    const auto existing = create("keep", "me");
    auto saved = m_db->save_note(99, "x", "y");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Query returned no rows");
    EXPECT_EQ(query_scalar("SELECT count(*) FROM notes"), "1");
    EXPECT_EQ(m_db->get_note(existing.id).value(), existing);
}

TEST_F(DatabaseTest, DeleteOfUnknownIdSucceeds) {
    EXPECT_TRUE(m_db->delete_note(42));
    EXPECT_EQ(m_db->get_note(42).error(), "Query returned no rows");
}

TEST_F(DatabaseTest, TitlesAndContentAreStoredUnchanged) {
    const std::string odd = std::string("  \xE4\xB8\xAD\0x ", 7) + "'); DROP TABLE notes; --";
    const auto note = create(odd, odd);
    EXPECT_EQ(m_db->get_note(note.id)->title, odd);
    EXPECT_EQ(m_db->get_note(note.id)->content, odd);
}

TEST_F(DatabaseTest, SearchUsesLikeWithTheQueryAsGiven) {
    create("Shopping ABC", "");     // 1
    create("", "<p>会议记录</p>");  // 2
    create("会议", "");             // 3
    create("", "");                 // 4: empty title and content
    create("100% sure", "x");       // 5
    struct Case {
        std::string query;
        std::vector<std::int64_t> expected;  // ids, newest first (all share one stamp)
    } cases[] = {
        {"abc", {1}},           {"会议记录", {2}},     {"会议", {3, 2}}, {"_", {5, 3, 2, 1}},
        {"%", {5, 4, 3, 2, 1}}, {"", {5, 4, 3, 2, 1}}, {"0%", {5}},      {" abc", {1}},
        {"abc ", {}},           {"<p>", {2}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.expected) << "query: " << c.query;
}

TEST(DatabaseOpen, FileThatIsNotADatabaseFailsWithTheEnginesText) {
    TempDataFolder folder;
    quillmere::testing_support::write_file(folder.data() / "quillmere.db", std::string(4096, 'x'));
    auto opened = Database::open(folder.data() / "quillmere.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "file is not a database");
}

TEST(DatabaseOpen, MissingFolderFailsWithTheEnginesText) {
    TempDataFolder folder;
    auto opened = Database::open(folder.root() / "no" / "such" / "quillmere.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unable to open database file");
}

TEST(DatabaseOpen, ExistingTableIsUsedUnchangedAndBadRowsAreErrors) {
    TempDataFolder folder;
    std::filesystem::create_directories(folder.data());
    const auto file = folder.data() / "quillmere.db";
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    sqlite3_exec(raw,
                 "CREATE TABLE notes (id, title, content, created_at, updated_at);"
                 "INSERT INTO notes VALUES (1, 7, '', 'a', 'a');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);

    auto opened = Database::open(file);
    ASSERT_TRUE(opened) << opened.error();
    auto listed = (*opened)->list_notes(std::nullopt);
    ASSERT_FALSE(listed);
    EXPECT_NE(listed.error().find("title"), std::string::npos) << listed.error();
}

}  // namespace
}  // namespace db
