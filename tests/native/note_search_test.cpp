// Summaries and search through the store's side tables: the answers follow the
// search rule exactly (title, a line feed and the plain-text reading,
// lowercased, one contiguous match) across every write, whoever wrote, and
// damaged or missing tables are built again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "content/lowercase.hpp"
#include "content/plain_text.hpp"
#include "store/database.hpp"
#include "store/migrations.hpp"
#include "temp_data_folder.hpp"

namespace db {
namespace {

using quillmere::testing_support::TempDataFolder;
using Ids = std::set<std::int64_t>;

/// A second connection, as another program would open the file.
class Raw {
public:
    // Opens a connection of its own, apart from the store's Database, so anything written through
    // it is a change the store did not make and can only learn of by reading the file again.
    explicit Raw(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &m_db); }
    ~Raw() { sqlite3_close(m_db); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    // Returns an empty string on success and otherwise SQLite's message, or "failed" when SQLite
    // gives none; the tests compare the result with "" so that a failing statement prints its own
    // error in the assertion.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
        std::string text = message ? message : "failed";
        sqlite3_free(message);
        return text;
    }
    // Answers the first column of the first row as text, and an empty string when the statement
    // does not prepare, yields no row, or that column is NULL.
    std::string scalar(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string answer;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return answer;
    }
    sqlite3* get() { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// One note as add_fixture saves it: the title as it stands and the content as stored HTML, which
// search reads only through plain_text.
struct Fixture {
    const char* title;
    const char* content;
};

// Ids 1..5 in this order.
constexpr Fixture kNotes[] = {
    {"会议纪要", "<p>今天讨论了<strong>项目</strong>进度。</p><p>Budget Review 2025</p>"},
    {"Shopping", "<p>买牛奶、面包</p><p>Apples &amp; Pears</p>"},
    {"", "<p>ΟΔΥΣΣΕΥΣ ταξίδι</p><p>STRASSE Straße</p>"},
    {"项目计划", ""},
    {"İstanbul", "<p><img src=\"quillmere-image://x.png\" alt=\"截图\"> 旅行</p>"},
};

struct QueryCase {
    const char* query;
    Ids ids;
};

// Expected ids for each query on the fixture notes. "\n" matches all five because every searched
// text holds the line feed, even note 3 with no title and note 4 with no content; "项目计划\n" is note
// 4's title followed by that line feed and nothing else; "&amp;" finds nothing because the answers
// follow the plain-text reading, not the stored HTML; a lone quote finds nothing and must not fail
// the search.
const QueryCase kQueries[] = {
    {"", {1, 2, 3, 4, 5}},
    {"项", {1, 4}},
    {"项目", {1, 4}},
    {"目进", {1}},  // across the end of a formatting tag
    {"项目进度", {1}},
    {"b", {1, 5}},  // "budget", "istanbul"
    {"BU", {1, 5}},
    {"review 2025", {1}},
    {"e", {1, 2, 3}},
    {"pea", {2}},
    {"Apples & Pears", {2}},
    {"&amp;", {}},
    {"\n", {1, 2, 3, 4, 5}},
    {"要\n今", {1}},
    {"纪要今天", {}},  // the line feed keeps title and text apart
    {"ς", {3}},
    {"ΟΔΥΣΣΕΥΣ", {3}},
    {"σσ", {3}},
    {"İ", {5}},
    {"i", {1, 2, 5}},
    {"ß", {3}},
    {"SS", {3}},
    {"截图", {5}},
    {"[图片]", {}},
    {"stanbul", {5}},
    {"项目计划\n", {4}},
    {"xyz", {}},
    {"\"", {}},
};

// Each test gets its own temporary data folder. db() opens the store on first use, and reopen()
// closes it before opening it again, so the store never holds two connections of its own at once.
class NoteSearch : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(m_folder.data()); }
    std::filesystem::path file() const { return m_folder.data() / "quillmere.db"; }
    // Resetting first closes the file, so the open that follows is a fresh start and runs whatever
    // checks and rebuilds a start performs.
    Database& reopen() {
        m_db.reset();
        auto opened = Database::open(file());
        EXPECT_TRUE(opened) << opened.error();
        if (opened) m_db = std::move(*opened);
        return *m_db;
    }
    Database& db() { return m_db ? *m_db : reopen(); }

    // On a fresh file the notes get ids 1 to 5 in kNotes order, which kQueries and the later tests
    // rely on.
    void add_fixture() {
        for (const Fixture& note : kNotes) {
            auto created = db().create_note();
            ASSERT_TRUE(created) << created.error();
            ASSERT_TRUE(db().save_note(created->id, note.title, note.content));
        }
    }
    // Turns the answer into a set so that order does not matter; if the set is smaller than the
    // list, some id came back twice.
    Ids search(const std::string& query) {
        auto ids = db().search_note_ids(query);
        EXPECT_TRUE(ids) << ids.error();
        const std::vector<std::int64_t> list = ids.value_or(std::vector<std::int64_t>{});
        Ids found(list.begin(), list.end());
        EXPECT_EQ(found.size(), list.size()) << "an id answered twice";
        return found;
    }
    /// The rule itself, read from the whole notes.
    Ids by_the_rule(const std::string& query) {
        Ids ids;
        // The query goes through the same to_lower as the text, so case is folded on both sides;
        // an empty query stays empty, and find("") is 0, so it matches every note.
        const std::string lower = quillmere::content::to_lower(query);
        const std::vector<models::Note> notes = db().list_notes(std::nullopt).value();
        for (const auto& note : notes) {
            const std::string text = quillmere::content::to_lower(
                note.title + "\n" + quillmere::content::plain_text(note.content));
            if (text.find(lower) != std::string::npos) ids.insert(note.id);
        }
        return ids;
    }
    // Fixed answers from kQueries; this holds only while the notes are the untouched fixture.
    void expect_table() {
        for (const QueryCase& c : kQueries)
            EXPECT_EQ(search(c.query), c.ids) << "query: " << c.query;
    }
    // Compares against by_the_rule instead of fixed ids, so it stays right after a test has
    // edited, deleted or added notes.
    void expect_rule(const std::vector<std::string>& queries) {
        for (const std::string& query : queries)
            EXPECT_EQ(search(query), by_the_rule(query)) << "query: " << query;
    }
    // A failed count reads as -1, so it can pass neither EXPECT_GT(…, 0) nor EXPECT_EQ(…, 0).
    std::int64_t waiting() { return db().notes_waiting_for_index().value_or(-1); }

    TempDataFolder m_folder;
    std::unique_ptr<Database> m_db;
};

// Queries checked against by_the_rule after the notes have changed; they mix CJK, Latin, Greek and
// single letters so that the answers reach most notes.
const std::vector<std::string> kRuleQueries = {"项目", "牛奶", "apples", "pears", "e", "p",
                                               "面包", "旅行", "项",     "目",    "a", "ss",
                                               "σ",    "i̇",    "2025",   "budget"};

// The first expect_table runs while notes are still queued and the second runs once the searches
// have indexed them, so each answer is checked in both states.
TEST_F(NoteSearch, AnswersTheTableFromTheIndexAndFromQueuedNotes) {
    add_fixture();
    // Written through the store, the notes wait in the queue until a search
    // indexes them: the answers are the same either way.
    EXPECT_GT(waiting(), 0);
    expect_table();
    EXPECT_EQ(waiting(), 0);
    expect_table();
}

// Starts from the fixture, then edits, deletes, restores and creates notes, checking the answers
// after each step.
TEST_F(NoteSearch, FollowsSavesDeletesAndRestores) {
    add_fixture();
    expect_table();
    // Two saves before the next search: the index drops the text it held.
    ASSERT_TRUE(db().save_note(2, "Shopping", "<p>牛奶 first</p>"));
    ASSERT_TRUE(db().save_note(2, "Shopping", "<p>牛奶</p>"));
    EXPECT_EQ(search("first"), Ids{});
    EXPECT_EQ(search("apples"), Ids{});
    EXPECT_EQ(search("牛奶"), Ids{2});
    ASSERT_TRUE(db().delete_note(1));
    EXPECT_EQ(search("项目"), Ids{4});
    EXPECT_EQ(search("budget"), Ids{});
    ASSERT_TRUE(db().restore_deleted_note(1));
    EXPECT_EQ(search("项目"), (Ids{1, 4}));
    auto versions = db().list_note_versions(2);
    ASSERT_TRUE(versions && !versions->empty());
    // The test expects the front entry of note 2's versions to hold text with "Apples", so
    // restoring it brings that word back into search.
    ASSERT_TRUE(db().restore_note_version(2, versions->front().version));
    EXPECT_EQ(search("apples"), Ids{2});
    const auto created = db().create_note();
    ASSERT_TRUE(created);
    // A new empty note is found by the empty query even though it has no text of its own.
    EXPECT_EQ(search(""), (Ids{1, 2, 3, 4, 5, created->id}));
    expect_rule(kRuleQueries);
    // The queue is worked off by the searches themselves.
    EXPECT_EQ(waiting(), 0);
}

// Edits, deletes and inserts through another connection, which the store learns of only from the
// file itself.
TEST_F(NoteSearch, SeesWhatAnotherProgramWroteToTheNotes) {
    add_fixture();
    expect_table();
    {
        Raw other(file());
        ASSERT_EQ(other.exec("UPDATE notes SET content = '<p>外部修改 Outside</p>' WHERE id = 1"),
                  "");
        ASSERT_EQ(other.exec("DELETE FROM notes WHERE id = 4"), "");
        ASSERT_EQ(other.exec("INSERT INTO notes (title, content, created_at, updated_at) VALUES "
                             "('新', '<p>外部新笔记</p>', '2030-01-01T00:00:00+00:00', "
                             "'2030-01-01T00:00:00+00:00')"),
                  "");
    }
    // The inserted note gets id 6. "项目" is gone because note 1's content was replaced and note 4
    // was deleted, and the title 会议纪要 does not contain it.
    EXPECT_EQ(search("外部"), (Ids{1, 6}));
    EXPECT_EQ(search("项目"), Ids{});
    EXPECT_EQ(search("outside"), Ids{1});
    expect_rule(kRuleQueries);
}

// Summaries come in the same order as list_notes, and each excerpt is cut_excerpt of the plain
// text.
TEST_F(NoteSearch, SummariesCarryTheCutReadingNewestFirst) {
    add_fixture();
    std::string long_text;
    // 130 copies of 长 are more than the excerpt keeps; it holds the first 120 characters and adds
    // "…". Each 长 is 3 bytes in UTF-8, hence substr(0, 120 * 3).
    for (int i = 0; i < 130; ++i) long_text += "长";
    ASSERT_TRUE(db().save_note(3, "长文", "<p>" + long_text + "</p>"));
    auto summaries = db().list_note_summaries();
    ASSERT_TRUE(summaries) << summaries.error();
    auto notes = db().list_notes(std::nullopt);
    ASSERT_TRUE(notes);
    ASSERT_EQ(summaries->size(), notes->size());
    for (std::size_t i = 0; i < notes->size(); ++i) {
        const auto& note = (*notes)[i];
        const auto& summary = (*summaries)[i];
        EXPECT_EQ(summary.id, note.id);
        EXPECT_EQ(summary.title, note.title);
        EXPECT_EQ(summary.created_at, note.created_at);
        EXPECT_EQ(summary.updated_at, note.updated_at);
        EXPECT_EQ(summary.excerpt,
                  quillmere::content::cut_excerpt(quillmere::content::plain_text(note.content)));
    }
    const auto three =
        std::find_if(summaries->begin(), summaries->end(), [](const auto& s) { return s.id == 3; });
    EXPECT_EQ(three->excerpt, long_text.substr(0, 120 * 3) + "…");
    const auto four =
        std::find_if(summaries->begin(), summaries->end(), [](const auto& s) { return s.id == 4; });
    // Note 4 has empty content, so its excerpt is empty, with no ellipsis.
    EXPECT_EQ(four->excerpt, "");
}

// Each damage starts from a fresh folder and fixture, is made while the store is closed, and must
// be repaired by the next open: all searches right, five summaries, and later writes still
// indexed.
TEST_F(NoteSearch, DamagedTablesAreBuiltAgainAtOpen) {
    struct Damage {
        const char* name;
        const char* sql;
    } damages[] = {
        {"a summary lost", "DELETE FROM note_summaries WHERE id = 2"},
        {"a summary of a note that is gone",
         "INSERT INTO note_summaries VALUES (99, 't', 'e', 'c', 'u')"},
        {"a note's size lost from the index", "DELETE FROM note_search_index_docsize WHERE id = 3"},
        {"the index's blocks gone", "DELETE FROM note_search_index_data WHERE id > 10"},
        {"the index's structure garbled",
         "UPDATE note_search_index_data SET block = x'ffffffff' WHERE id = 10"},
        {"the index's own table dropped", "DROP TABLE note_search_index_data"},
        {"a trigger dropped", "DROP TRIGGER note_search_on_update"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        m_db.reset();
        std::filesystem::remove_all(m_folder.data());
        std::filesystem::create_directories(m_folder.data());
        add_fixture();
        expect_table();
        m_db.reset();
        {
            Raw other(file());
            ASSERT_EQ(other.exec(damage.sql), "");
        }
        reopen();
        expect_table();
        auto summaries = db().list_note_summaries();
        ASSERT_TRUE(summaries);
        EXPECT_EQ(summaries->size(), 5u);
        // Writes still reach the rebuilt tables.
        ASSERT_TRUE(db().save_note(4, "项目计划", "<p>新的 Plan</p>"));
        EXPECT_EQ(search("plan"), Ids{4});
    }
}

// Corrupts one whole page of a search-side table on disk. The store must still open with every
// note intact and answer searches from the notes while the index is rebuilt. seen_at_open tells
// whether the open already repaired it or whether only the first check_search_pages call finds it.
TEST_F(NoteSearch, ADamagedPageOfTheSearchTablesNeverKeepsTheStoreShut) {
    struct Damage {
        const char* table;
        bool root;          // the table's root page, or its last page past the root
        bool seen_at_open;  // the light check at open finds it, not only the pages' check
    } damages[] = {
        {"note_search_index_data", true, true}, {"note_search_index_data", false, false},
        {"note_search_chars_data", true, true}, {"note_search_index_idx", true, true},
        {"note_summaries", false, true},        {"note_search_pending", true, true},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(std::string(damage.table) + (damage.root ? " root" : " past the root"));
        m_db.reset();
        std::filesystem::remove_all(m_folder.data());
        std::filesystem::create_directories(m_folder.data());
        add_fixture();
        // Enough notes that each table spans several pages.
        for (int i = 0; i < 120; ++i) {
            auto created = db().create_note();
            ASSERT_TRUE(created);
            std::string content = "<p>";
            for (int j = 0; j < 40; ++j) content += "第" + std::to_string(i * 40 + j) + "段 word ";
            ASSERT_TRUE(db().save_note(created->id, "记录 " + std::to_string(i), content + "</p>"));
        }
        while (waiting() > 0) ASSERT_TRUE(db().index_queued_notes(1000));
        const std::vector<models::Note> before = db().list_notes(std::nullopt).value();
        m_db.reset();
        std::int64_t page = 0, page_size = 0;
        {
            Raw raw(file());
            // The TRUNCATE checkpoint copies the WAL into the main file and empties it. Without
            // it, a newer copy of the page could still sit in the WAL and be read in place of the
            // bytes overwritten below.
            ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "");
            const std::string name = std::string("'") + damage.table + "'";
            // Either the table's root page from sqlite_schema, or through dbstat the highest page
            // it owns other than the root; 0 means none was found, which the ASSERT_GT below
            // rejects.
            page = std::stoll(raw.scalar(
                damage.root ? "SELECT rootpage FROM sqlite_schema WHERE name = " + name
                            : "SELECT coalesce(max(pageno), 0) FROM dbstat WHERE name = " + name +
                                  " AND pageno <> (SELECT rootpage FROM sqlite_schema WHERE "
                                  "name = " +
                                  name + ")"));
            page_size = std::stoll(raw.scalar("PRAGMA page_size"));
        }
        ASSERT_GT(page, 0);
        {
            std::fstream bytes(file(), std::ios::in | std::ios::out | std::ios::binary);
            // Page numbers start at 1, so page N begins at byte (N - 1) * page_size. The whole
            // page is then overwritten with a byte pattern.
            bytes.seekp((page - 1) * page_size);
            for (std::int64_t i = 0; i < page_size; ++i) bytes.put(static_cast<char>(0xA5 ^ i));
        }

        reopen();
        ASSERT_TRUE(m_db);
        auto found = db().check_search_pages();
        ASSERT_TRUE(found) << found.error();
        // When the light check at open already rebuilt the tables, this check finds nothing;
        // otherwise this call finds the damage and repairs it, and the second call must find
        // nothing.
        EXPECT_EQ(*found, !damage.seen_at_open);
        auto again = db().check_search_pages();
        ASSERT_TRUE(again) << again.error();
        EXPECT_FALSE(*again);
        // Every note as it was; every search right, first from the notes
        // themselves, then from the index built anew.
        const std::vector<models::Note> after = db().list_notes(std::nullopt).value();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].id, before[i].id);
            EXPECT_EQ(after[i].title, before[i].title);
            EXPECT_EQ(after[i].content, before[i].content);
        }
        // After a rebuild every note is queued again, and expect_rule then checks that the answers
        // stay right before any of them is indexed.
        EXPECT_EQ(waiting(), static_cast<std::int64_t>(before.size()));
        expect_rule(kRuleQueries);
        while (waiting() > 0) ASSERT_TRUE(db().index_queued_notes(1000));
        // Queries that reach the 120 added notes as well as the fixture.
        expect_rule({"word", "第1", "段", "记录 7", "项目", "e"});
        EXPECT_EQ(db().list_note_summaries().value().size(), before.size());
        ASSERT_TRUE(db().save_note(4, "项目计划", "<p>新的 Plan</p>"));
        EXPECT_EQ(search("plan"), Ids{4});
        // A later start finds nothing left to build.
        reopen();
        EXPECT_EQ(waiting(), 0);
        EXPECT_FALSE(db().check_search_pages().value_or(true));
    }
}

// Corrupts the index's root page while the store stays open; the write through a second connection
// makes the store read the file again.
TEST_F(NoteSearch, AnIndexStepThatMeetsADamagedPageBuildsTheTablesAgain) {
    add_fixture();
    expect_table();
    std::int64_t page = 0, page_size = 0;
    {
        Raw raw(file());
        ASSERT_EQ(raw.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "");
        page = std::stoll(
            raw.scalar("SELECT rootpage FROM sqlite_schema WHERE name = 'note_search_index_data'"));
        page_size = std::stoll(raw.scalar("PRAGMA page_size"));
    }
    {
        std::fstream bytes(file(), std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp((page - 1) * page_size);
        for (std::int64_t i = 0; i < page_size; ++i) bytes.put(static_cast<char>(0xA5 ^ i));
    }
    {
        // Another program's write makes the open store read the file again.
        Raw raw(file());
        ASSERT_EQ(raw.exec("UPDATE notes SET title = '会议' WHERE id = 1"), "");
    }
    // Returns the number still waiting. The step meets the damage and rebuilds, and 5 means all
    // five notes were queued again, note 1 with its new title.
    auto waiting_now = db().index_queued_notes(2);
    ASSERT_TRUE(waiting_now) << waiting_now.error();
    EXPECT_EQ(*waiting_now, 5);
    EXPECT_EQ(search("会议"), Ids{1});
    // The old title is no longer found once the title changed outside the store.
    EXPECT_EQ(search("纪要"), Ids{});
    while (waiting() > 0) ASSERT_TRUE(db().index_queued_notes(2));
    EXPECT_FALSE(db().check_search_pages().value_or(true));
    EXPECT_EQ(search("会议"), Ids{1});
    EXPECT_EQ(search("项目"), (Ids{1, 4}));
}

// Drops a table under the open store; the next searches must rebuild it and index everything,
// leaving nothing queued.
TEST_F(NoteSearch, AnIndexDamagedWhileOpenIsBuiltAgainByTheSearch) {
    add_fixture();
    expect_table();
    {
        Raw other(file());
        ASSERT_EQ(other.exec("DROP TABLE note_search_index_data"), "");
    }
    expect_table();
    EXPECT_EQ(waiting(), 0);
    expect_table();
}

// Builds a store at user_version 1 with only the first migration step applied, puts notes in it,
// and checks that opening it migrates the file, keeps a backup, and indexes the notes in steps.
TEST_F(NoteSearch, AStoreWithoutTheTablesIsMigratedAndIndexedInSteps) {
    {
        // A store of the version before the search tables, with notes in it.
        Raw older(file());
        const std::span<const migrations::Step> steps = migrations::steps();
        ASSERT_EQ(older.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT "
                             "NOT NULL DEFAULT '', "
                             "content TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, "
                             "updated_at TEXT NOT NULL);"),
                  "");
        // steps.first(1) applies only the first step, so the file is left at the version the
        // assertion below expects.
        ASSERT_TRUE(migrations::migrate(older.get(), file(), false, steps.first(1)));
        for (const Fixture& note : kNotes) {
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(older.get(),
                               "INSERT INTO notes (title, content, created_at, updated_at) VALUES "
                               "(?1, ?2, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
                               -1, &insert, nullptr);
            // SQLITE_STATIC is enough here because the fixture strings are constant for the whole
            // run.
            sqlite3_bind_text(insert, 1, note.title, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, note.content, -1, SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_finalize(insert);
        }
        ASSERT_EQ(older.scalar("PRAGMA user_version"), "1");
    }
    reopen();
    EXPECT_TRUE(std::filesystem::exists(migrations::backup_path(file(), 1)));
    {
        Raw raw(file());
        EXPECT_EQ(raw.scalar("PRAGMA user_version"), std::to_string(migrations::current_version()));
        // The migration queues every existing note instead of indexing them during the migration.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM note_search_pending"), "5");
    }
    // Before any note is indexed, the answers come from the notes themselves.
    auto summaries = db().list_note_summaries();
    ASSERT_TRUE(summaries);
    EXPECT_EQ(summaries->size(), 5u);
    m_db.reset();
    {
        Raw raw(file());
        // Queues every note again while the store is closed, so the stepped loop below starts with
        // all of them waiting.
        ASSERT_EQ(raw.exec("INSERT INTO note_search_pending (id) SELECT id FROM notes"), "");
    }
    reopen();
    // Indexed two at a time: every answer is right at every step.
    for (std::int64_t left = waiting(); left > 0;) {
        auto next = db().index_queued_notes(2);
        ASSERT_TRUE(next) << next.error();
        // Each step of at most two notes must shrink what is left, and the answers must follow the
        // rule after every step.
        EXPECT_LT(*next, left);
        left = *next;
        for (const char* query : {"项目", "e", "ß", "截图"})
            EXPECT_EQ(search(query), by_the_rule(query)) << query;
    }
    {
        Raw raw(file());
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM note_summaries"), "5");
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM notes"), "5");
    }
    expect_table();
    // The copy goes once a start finds the file up to date.
    reopen();
    EXPECT_FALSE(std::filesystem::exists(migrations::backup_path(file(), 1)));
}

}  // namespace
}  // namespace db
