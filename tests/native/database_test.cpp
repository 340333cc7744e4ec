// The note store against real database files in a temporary folder.
#include "store/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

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

TEST(DatabaseOpen, MissingFolderFailsWithTheEnginesText) {
    TempDataFolder folder;
    auto opened = Database::open(folder.root() / "no" / "such" / "quillmere.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unable to open database file");
}

/// Runs SQL on its own connection to `file`, as another program would.
void exec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    char* error = nullptr;
    const int code = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(code, SQLITE_OK) << (error ? error : "") << " in " << sql;
    sqlite3_free(error);
    sqlite3_close(raw);
}

/// A note store written by an earlier run, in rollback-journal mode, large
/// enough that its rows fill many pages.
void write_notes_file(const std::filesystem::path& file) {
    std::string sql =
        "PRAGMA page_size = 4096;"
        "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL DEFAULT '',"
        " content TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
        "CREATE INDEX idx_notes_updated_at ON notes (updated_at DESC);";
    for (int i = 1; i <= 60; ++i) {
        sql += "INSERT INTO notes (title, content, created_at, updated_at) VALUES ('t" +
               std::to_string(i) + "', printf('%.1500c', 'x'), 'a', 'a');";
    }
    exec(file, sql);
}

/// Overwrites one page of 4096 bytes (numbered from 1) with garbage.
void damage_page(const std::filesystem::path& file, int page) {
    std::string bytes = quillmere::testing_support::read_file(file);
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(page) * 4096);
    for (std::size_t i = 0; i < 4096; ++i) bytes[(page - 1) * 4096 + i] = static_cast<char>(0xA5 ^ i);
    quillmere::testing_support::write_file(file, bytes);
}

/// Files the store finds at start-up. A refused file is left byte for byte as
/// it was: no switch to WAL, no table created, no journal files beside it.
TEST(DatabaseOpen, RefusesForeignOrDamagedFilesWithoutTouchingThem) {
    using quillmere::testing_support::read_file;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* error;  // nullptr: opens
    } cases[] = {
        {"not a database",
         [](const auto& f) { quillmere::testing_support::write_file(f, std::string(4096, 'x')); },
         "它不是 Quillmere 的笔记数据库（file is not a database）"},
        {"another program's tables",
         [](const auto& f) { exec(f, "CREATE TABLE places (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO places VALUES (1, 'x');"); },
         "它属于别的程序"},
        {"a notes table with other columns",
         [](const auto& f) { exec(f, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"); },
         "它属于别的程序"},
        {"notes is a view",
         [](const auto& f) { exec(f, "CREATE TABLE t (a); CREATE VIEW notes AS SELECT a AS id, a AS title, a AS content, a AS created_at, a AS updated_at FROM t;"); },
         "它属于别的程序"},
        {"a damaged page of the table",
         [](const auto& f) { write_notes_file(f); damage_page(f, 12); },
         "文件已损坏"},
        {"a damaged root page",
         [](const auto& f) { write_notes_file(f); damage_page(f, 2); },
         "文件已损坏"},
        {"cut short",
         [](const auto& f) {
             write_notes_file(f);
             std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2);
         },
         "文件已损坏"},
        {"an empty file", [](const auto& f) { quillmere::testing_support::write_file(f, ""); }, nullptr},
        {"an empty database", [](const auto& f) { exec(f, "PRAGMA user_version = 0;"); }, nullptr},
        {"this program's store", [](const auto& f) { write_notes_file(f); }, nullptr},
        {"an older store with untyped columns",
         [](const auto& f) { exec(f, "CREATE TABLE notes (id, title, content, created_at, updated_at);"); },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        std::filesystem::create_directories(folder.data());
        const auto file = folder.data() / "quillmere.db";
        c.make(file);
        const std::string before = read_file(file);

        auto opened = Database::open(file);
        if (!c.error) {
            ASSERT_TRUE(opened) << opened.error();
            EXPECT_TRUE((*opened)->list_notes(std::nullopt));
            continue;
        }
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().find(c.error), std::string::npos) << opened.error();
        EXPECT_NE(opened.error().find(file.string()), std::string::npos) << opened.error();
        EXPECT_NE(opened.error().find("文件未做任何改动"), std::string::npos) << opened.error();
        EXPECT_TRUE(read_file(file) == before);
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
    }
}

TEST(DatabaseOpen, UnreadableRowsAreLeftOutAndToldOnceOnStandardError) {
    TempDataFolder folder;
    std::filesystem::create_directories(folder.data());
    const auto file = folder.data() / "quillmere.db";
    exec(file,
         "CREATE TABLE notes (id, title, content, created_at, updated_at);"
         "INSERT INTO notes VALUES (1, 'one', 'x', 'a', 'a');"
         "INSERT INTO notes VALUES (2, 7, 'x', 'b', 'b');"            // title not text
         "INSERT INTO notes VALUES (3, 'three', X'00ff', 'c', 'c');"  // content a blob
         "INSERT INTO notes VALUES ('4', 'four', 'x', 'd', 'd');"     // id not an integer
         "INSERT INTO notes VALUES (5, 'five', 'x', NULL, 'e');"      // no creation stamp
         "INSERT INTO notes VALUES (6, 'six', 'x', 'f', 'f');");

    auto opened = Database::open(file);
    ASSERT_TRUE(opened) << opened.error();
    const auto listed_ids = [&](std::optional<std::string_view> query) {
        auto notes = (*opened)->list_notes(query);
        EXPECT_TRUE(notes) << notes.error();
        std::vector<std::int64_t> out;
        for (const auto& note : notes.value_or(std::vector<models::Note>{})) out.push_back(note.id);
        return out;
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(listed_ids(std::nullopt), (std::vector<std::int64_t>{6, 1}));
    const std::string told = testing::internal::GetCapturedStderr();
    for (const char* line : {"note 2 left out of the list: Invalid column type at index 1 (title)",
                             "note 3 left out of the list: Invalid column type at index 2 (content)",
                             "note 4 left out of the list: Invalid column type at index 0 (id)",
                             "note 5 left out of the list: Invalid column type at index 3 (created_at)"}) {
        EXPECT_NE(told.find(line), std::string::npos) << line << "\n" << told;
    }
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 4) << told;

    testing::internal::CaptureStderr();
    EXPECT_EQ(listed_ids("o"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(listed_ids(std::nullopt), (std::vector<std::int64_t>{6, 1}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The one row is still an error where it is asked for by itself.
    EXPECT_FALSE((*opened)->get_note(2));
}

/// A save waits for a lock another connection holds instead of failing at once.
TEST_F(DatabaseTest, SaveWaitsForAnotherWritersLock) {
    const auto note = create("a", "b");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE notes SET title = 'other';", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::thread releaser([other] {
        std::this_thread::sleep_for(milliseconds(300));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    auto saved = m_db->save_note(note.id, "mine", "c");
    releaser.join();
    sqlite3_close(other);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(query_scalar("SELECT title FROM notes WHERE id = " + std::to_string(note.id)), "mine");
}

}  // namespace
}  // namespace db
