// The note store against real database files in a temporary folder.
#include "store/database.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "temp_data_folder.hpp"

namespace db {
namespace {

using namespace std::chrono;
using quillmere::testing_support::TempDataFolder;

/// A clock the test moves by hand.
struct FakeClock {
    // Whole seconds with no fraction, so a stamp taken before a test moves the clock has no
    // fractional part; tests then add durations such as 1ms or 678901us to `now` to decide each
    // later stamp.
    system_clock::time_point now = sys_days{2025y / 1 / 2} + 3h + 4min + 5s;
    // The lambda captures `this`, so each time the store asks for the time it reads the current
    // `now`; advancing `now` changes the next stamp without reopening the store, and this
    // FakeClock must outlive any Database holding the Clock.
    Clock clock() {
        return [this] { return now; };
    }
};

// Each test gets a fresh temporary folder, a fake clock and a store opened on one file; helpers
// either go through the store or open a second raw SQLite connection on that file to see what
// another program would see.
class DatabaseTest : public testing::Test {
protected:
    // The data folder is made first because open fails when the folder is missing (see
    // MissingFolderFailsWithTheEnginesText); a fatal assertion in SetUp keeps the test body from
    // running with a null m_db.
    void SetUp() override {
        std::filesystem::create_directories(m_folder.data());
        auto opened = Database::open(file(), m_clock.clock());
        ASSERT_TRUE(opened) << opened.error();
        m_db = std::move(*opened);
    }
    // Every helper takes the path from this one function, so the raw connections and the store
    // always touch the same file.
    std::filesystem::path file() const { return m_folder.data() / "quillmere.db"; }

    /// Runs SQL on a second connection, as another program would.
    std::string query_scalar(const std::string& sql) {
        sqlite3* raw = nullptr;
        sqlite3_open(file().c_str(), &raw);
        sqlite3_stmt* statement = nullptr;
        std::string answer;
        // Only the first column of the first row is read. The answer stays empty when preparing
        // fails, no row comes back or the value is NULL, so a missing table or index shows as a
        // mismatch with "" rather than a crash; an integer such as count(*) comes back as its
        // text, "1".
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        // sqlite3_finalize accepts a null statement, so this cleanup also runs when preparing
        // failed.
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        return answer;
    }

    // Returns the ids in the order list_notes gives them, which is what the ordering tests
    // compare; a failed listing records a non-fatal failure and yields an empty vector, so the
    // test goes on and reports its own mismatch as well.
    std::vector<std::int64_t> ids(std::optional<std::string_view> query = std::nullopt) {
        auto notes = m_db->list_notes(query);
        EXPECT_TRUE(notes) << notes.error();
        std::vector<std::int64_t> out;
        for (const auto& note : notes.value_or(std::vector<models::Note>{})) out.push_back(note.id);
        return out;
    }

    // Goes through create_note and then save_note, so the note's stamps come from the fake clock
    // as it stands now; with the clock unmoved between the two calls, created_at and updated_at
    // are equal.
    models::Note create(std::string title, std::string content) {
        auto note = m_db->create_note();
        EXPECT_TRUE(note) << note.error();
        auto saved = m_db->save_note(note->id, title, content);
        EXPECT_TRUE(saved) << saved.error();
        return *saved;
    }

    // Members are destroyed in reverse order: m_db goes first, so the store is closed while the
    // clock its Clock lambda points at and the folder holding its file still exist.
    TempDataFolder m_folder;
    FakeClock m_clock;
    std::unique_ptr<Database> m_db;
};

// query_scalar answers only the first matching row, so the index check compares the first index
// listed in sqlite_master; journal_mode is read on a second connection, which reports wal because
// WAL mode is recorded in the file itself.
TEST_F(DatabaseTest, FirstOpenCreatesTableIndexAndWal) {
    EXPECT_EQ(
        query_scalar("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'notes'"),
        "notes");
    EXPECT_EQ(query_scalar("SELECT name FROM sqlite_master WHERE type = 'index'"),
              "idx_notes_updated_at");
    EXPECT_EQ(query_scalar("PRAGMA journal_mode"), "wal");
    EXPECT_TRUE(ids().empty());
}

// In an empty table the first id is 1, and with the clock on a whole second the stamp carries no
// fraction; both stamps come from one reading, so they are equal.
TEST_F(DatabaseTest, CreateNoteStartsEmptyWithOneStamp) {
    auto note = m_db->create_note();
    ASSERT_TRUE(note) << note.error();
    EXPECT_EQ(note->id, 1);
    EXPECT_EQ(note->title, "");
    EXPECT_EQ(note->content, "");
    EXPECT_EQ(note->created_at, "2025-01-02T03:04:05+00:00");
    EXPECT_EQ(note->updated_at, note->created_at);
}

// Trace: ids 1 and 2 are created, 2, the highest, is deleted, and the next note gets 3. A key that
// took the highest id in use plus one would hand out 2 again, so the store must count past deleted
// rows.
TEST_F(DatabaseTest, IdsAreNeverReusedAfterDeletingTheHighest) {
    ASSERT_TRUE(m_db->create_note());
    ASSERT_TRUE(m_db->create_note());
    ASSERT_TRUE(m_db->delete_note(2));
    auto next = m_db->create_note();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, 3);
}

// Trace with T as the starting time: notes 1 and 2 at T, note 3 at T+1ms, then note 1 saved at
// T+2ms. Sorting by updated_at, newest first, gives 1 (T+2ms), 3 (T+1ms), 2 (T); the
// larger-id-first rule on equal stamps is what orders the search cases below, where every note
// shares one stamp.
TEST_F(DatabaseTest, ListsNewestFirstThenLargerIdOnEqualStamps) {
    create("a", "");  // id 1
    create("b", "");  // id 2, same stamp
    m_clock.now += 1ms;
    create("c", "");  // id 3, newer
    m_clock.now += 1ms;
    ASSERT_TRUE(m_db->save_note(1, "a2", ""));  // id 1 newest
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 3, 2}));
}

// Moving the clock by 678901 microseconds makes the saved stamp carry the six-digit fraction
// .678901, while created_at keeps the first reading; the save stamps updated_at although title and
// content are written with the values they already had.
TEST_F(DatabaseTest, SaveStampsUpdatedAtOnlyEvenWhenNothingChanged) {
    const auto created = create("t", "c");
    m_clock.now += 678901us;
    auto saved = m_db->save_note(created.id, "t", "c");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->created_at, created.created_at);
    EXPECT_EQ(saved->updated_at, "2025-01-02T03:04:05.678901+00:00");
    EXPECT_EQ(saved->title, "t");
}

// Saving an id no row has fails with the text the store gives for an empty result; the count read
// on a second connection shows no row was inserted for 99, and the existing note still equals what
// create returned, field by field.
TEST_F(DatabaseTest, SaveOfUnknownIdWritesNothing) {
    const auto existing = create("keep", "me");
    auto saved = m_db->save_note(99, "x", "y");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Query returned no rows");
    EXPECT_EQ(query_scalar("SELECT count(*) FROM notes"), "1");
    EXPECT_EQ(m_db->get_note(existing.id).value(), existing);
}

// Deleting an id that was never created is not an error, while reading it is.
TEST_F(DatabaseTest, DeleteOfUnknownIdSucceeds) {
    EXPECT_TRUE(m_db->delete_note(42));
    EXPECT_EQ(m_db->get_note(42).error(), "Query returned no rows");
}

TEST_F(DatabaseTest, TitlesAndContentAreStoredUnchanged) {
    // Seven bytes are taken: two spaces, three UTF-8 bytes, a NUL and 'x'; giving the length keeps
    // the NUL, where the C-string constructor would stop before it. Title and content must come
    // back byte for byte, SQL-like tail included.
    const std::string odd = std::string("  \xE4\xB8\xAD\0x ", 7) + "'); DROP TABLE notes; --";
    const auto note = create(odd, odd);
    EXPECT_EQ(m_db->get_note(note.id)->title, odd);
    EXPECT_EQ(m_db->get_note(note.id)->content, odd);
}

// Each query is matched against title and content as given: "_" needs one character, so only note
// 4, empty in both, is missing; "%" and "" match every note; "0%" finds "100% sure" with % as a
// wildcard; "abc" finds "ABC"; " abc" matches through the space before ABC while "abc " finds
// nothing; "<p>" finds the markup in note 2. Equal stamps put larger ids first, hence {3, 2}.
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
    // The failing query is printed with the mismatch, since one test runs every case.
    for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.expected) << "query: " << c.query;
}

// A path whose folders do not exist fails, and the engine's own message is passed on unchanged.
TEST(DatabaseOpen, MissingFolderFailsWithTheEnginesText) {
    TempDataFolder folder;
    auto opened = Database::open(folder.root() / "no" / "such" / "quillmere.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unable to open database file");
}

/// Runs SQL on its own connection to `file`, as another program would.
void exec(const std::filesystem::path& file, const std::string& sql) {
    // ASSERT_EQ in a void helper only returns from this helper, so the caller keeps running after
    // a failed open; the failure is still recorded against the test.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    char* error = nullptr;
    // sqlite3_exec runs the statements in `sql` one after another and stops at the first that
    // fails, putting its message in `error`, which is freed below.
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

/// The number of a page that `table` uses past its root, read with `dbstat`.
int page_past_root(const std::filesystem::path& file, const std::string& table) {
    // Returns 0 when the statement cannot be prepared, for instance when the engine has no dbstat
    // table, and when no page qualifies, since max() of no rows is NULL and reads as 0; callers
    // assert a positive page. Both uses of ?1 take the one bound name, so a name with quotes or
    // spaces needs no escaping here.
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT max(pageno) FROM dbstat WHERE name = ?1 AND pageno <> (SELECT "
                       "rootpage FROM sqlite_schema WHERE name = ?1)",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    const int page = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    return page;
}

/// Overwrites one page of 4096 bytes (numbered from 1) with garbage.
void damage_page(const std::filesystem::path& file, int page) {
    std::string bytes = quillmere::testing_support::read_file(file);
    // The file must reach the end of the page: page n spans bytes (n-1)*4096 through n*4096-1, so
    // page 12 is bytes 45056 to 49151.
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(page) * 4096);
    for (std::size_t i = 0; i < 4096; ++i)
        bytes[(page - 1) * 4096 + i] = static_cast<char>(0xA5 ^ i);
    quillmere::testing_support::write_file(file, bytes);
}

/// Files the store finds at start-up. A refused file is left byte for byte as
/// it was: no switch to WAL, no table created, no journal files beside it.
TEST(DatabaseOpen, RefusesForeignOrDamagedFilesWithoutTouchingThem) {
    using quillmere::testing_support::read_file;
    // A case makes the file; with `error` set, open must fail with a message containing it, and
    // with a null `error` the file must open and list.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* error;  // nullptr: opens
    } cases[] = {
        {"not a database",
         [](const auto& f) { quillmere::testing_support::write_file(f, std::string(4096, 'x')); },
         "它不是 Quillmere 的笔记数据库（file is not a database）"},
        {"another program's tables",
         [](const auto& f) {
             exec(f,
                  "CREATE TABLE places (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO places "
                  "VALUES (1, 'x');");
         },
         "它属于别的程序"},
        {"a notes table with other columns",
         [](const auto& f) { exec(f, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"); },
         "它属于别的程序"},
        {"notes is a view",
         [](const auto& f) {
             exec(f,
                  "CREATE TABLE t (a); CREATE VIEW notes AS SELECT a AS id, a AS title, a AS "
                  "content, a AS created_at, a AS updated_at FROM t;");
         },
         "它属于别的程序"},
        {"a damaged page of the table",
         [](const auto& f) {
             write_notes_file(f);
             damage_page(f, 12);
         },
         "文件已损坏"},
        {"a damaged root page",
         [](const auto& f) {
             write_notes_file(f);
             damage_page(f, 2);
         },
         "文件已损坏"},
        {"a damaged page of another table that holds the user's data",
         [](const auto& f) {
             write_notes_file(f);
             // The table is named kept "notes", with a space and double quotes written doubled
             // inside the quoted identifier; its 60 rows of 3000 characters fill pages of their
             // own past its root, and one of those is damaged.
             exec(f,
                  "CREATE TABLE \"kept \"\"notes\"\"\" (body TEXT); INSERT INTO \"kept "
                  "\"\"notes\"\"\" SELECT printf('%.3000c', 'y') FROM notes;");
             const int page = page_past_root(f, "kept \"notes\"");
             ASSERT_GT(page, 0);
             damage_page(f, page);
         },
         "文件已损坏"},
        {"a damaged page of the list of free pages",
         [](const auto& f) {
             write_notes_file(f);
             // Filling and then dropping a table gives its pages to the free list rather than
             // shrinking the file, since auto_vacuum is off by default; the first page of that
             // list is then damaged.
             exec(f,
                  "CREATE TABLE scratch (body TEXT); INSERT INTO scratch SELECT printf('%.3000c', "
                  "'z') FROM notes; DROP TABLE scratch;");
             // The header names the first page of the list at byte 32.
             const std::string bytes = quillmere::testing_support::read_file(f);
             const auto byte = [&](int at) { return static_cast<unsigned char>(bytes[at]); };
             // The four bytes form a big-endian number: bytes 0, 0, 0, 40 give page 40. Zero means
             // the list is empty, which the assertion below rules out.
             const int trunk = (byte(32) << 24) | (byte(33) << 16) | (byte(34) << 8) | byte(35);
             ASSERT_GT(trunk, 0);
             damage_page(f, trunk);
         },
         "文件已损坏"},
        {"cut short",
         [](const auto& f) {
             write_notes_file(f);
             // Halving the size drops later pages that the header and the table still count on.
             std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2);
         },
         "文件已损坏"},
        {"an empty file", [](const auto& f) { quillmere::testing_support::write_file(f, ""); },
         nullptr},
        {"an empty database", [](const auto& f) { exec(f, "PRAGMA user_version = 0;"); }, nullptr},
        {"this program's store", [](const auto& f) { write_notes_file(f); }, nullptr},
        {"an older store with untyped columns",
         [](const auto& f) {
             // Columns declared without types; such a file still opens, and each of its rows is
             // checked when listed, as the next test shows.
             exec(f, "CREATE TABLE notes (id, title, content, created_at, updated_at);");
         },
         nullptr},
    };
    // Each case gets its own temporary folder, so a journal or log left by one case cannot be
    // taken for another's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        std::filesystem::create_directories(folder.data());
        const auto file = folder.data() / "quillmere.db";
        c.make(file);
        // Read after `make`, so the comparison below checks only what open did to the file.
        const std::string before = read_file(file);

        auto opened = Database::open(file);
        if (!c.error) {
            ASSERT_TRUE(opened) << opened.error();
            // Opening is not enough: the listing must succeed too.
            EXPECT_TRUE((*opened)->list_notes(std::nullopt));
            continue;
        }
        ASSERT_FALSE(opened);
        // A refusal must name the reason, the file's path and the notice that the file was left
        // unchanged.
        EXPECT_NE(opened.error().find(c.error), std::string::npos) << opened.error();
        EXPECT_NE(opened.error().find(file.string()), std::string::npos) << opened.error();
        EXPECT_NE(opened.error().find("文件未做任何改动"), std::string::npos) << opened.error();
        // Compared with == inside EXPECT_TRUE so a failure does not print the whole file twice.
        EXPECT_TRUE(read_file(file) == before);
        // Neither a write-ahead log nor a rollback journal may be left beside a refused file.
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
    }
}

TEST(DatabaseOpen, UnreadableRowsAreLeftOutAndToldOnceOnStandardError) {
    TempDataFolder folder;
    std::filesystem::create_directories(folder.data());
    const auto file = folder.data() / "quillmere.db";
    // Without declared types the columns have no affinity: 7 stays an integer, X'00ff' a blob and
    // '4' text, so each bad row reaches the store exactly as written.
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
    // Trace: rows 2 to 5 each hold one value of the wrong kind and are left out; rows 1 and 6
    // remain, and updated_at 'f' sorts above 'a', so 6 comes before 1.
    EXPECT_EQ(listed_ids(std::nullopt), (std::vector<std::int64_t>{6, 1}));
    const std::string told = testing::internal::GetCapturedStderr();
    for (const char* line :
         {"note 2 left out of the list: Invalid column type at index 1 (title)",
          "note 3 left out of the list: Invalid column type at index 2 (content)",
          "note 4 left out of the list: Invalid column type at index 0 (id)",
          "note 5 left out of the list: Invalid column type at index 3 (created_at)"}) {
        EXPECT_NE(told.find(line), std::string::npos) << line << "\n" << told;
    }
    // Exactly four lines: one report for each left-out row and nothing else on standard error.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 4) << told;

    testing::internal::CaptureStderr();
    // Among readable rows only note 1 has an "o"; row 4's "four" is left out. Neither this search
    // nor listing again prints anything, so a bad row is reported only the first time.
    EXPECT_EQ(listed_ids("o"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(listed_ids(std::nullopt), (std::vector<std::int64_t>{6, 1}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The one row is still an error where it is asked for by itself.
    EXPECT_FALSE((*opened)->get_note(2));
}

/// A lock another program holds makes a save answer at once (the program must
/// not stall its main loop) with a message that says so; the notes still read,
/// and the same save goes through once the lock is let go.
TEST_F(DatabaseTest, SaveAgainstAnotherWritersLockAnswersBusyAndWorksAfterwards) {
    // BEGIN EXCLUSIVE with an uncommitted update keeps the write lock on this second connection
    // until the COMMIT below.
    const auto note = create("a", "b");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE notes SET content = 'other';", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // The wait is measured and printed for whoever runs the test; no bound on it is asserted.
    const auto started = steady_clock::now();
    auto refused = m_db->save_note(note.id, "mine", "c");
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - started);
    std::printf("a save against a held lock answered after %lld ms\n",
                static_cast<long long>(waited.count()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kStoreBusy);
    // create_note needs the same lock and is refused too, while the listing still works, since a
    // reader in WAL mode sees the last committed state.
    EXPECT_FALSE(m_db->create_note());
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{note.id}));

    // Trace: after COMMIT the other connection's content 'other' is in the file; the repeated save
    // writes title "mine" and content "c" over it, so a second connection reads "minec".
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    auto saved = m_db->save_note(note.id, "mine", "c");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(
        query_scalar("SELECT title || content FROM notes WHERE id = " + std::to_string(note.id)),
        "minec");
}

// errno decides the result only together with an input/output or can't-open code:
// SQLITE_CONSTRAINT with a left-over ENOSPC keeps the engine's text. Extended busy codes map like
// SQLITE_BUSY, and read-only causes keep the engine's text while unwritable_reason names the
// read-only folder.
TEST(StoreErrors, MapBusyAndFullDiskToTheirMessagesAndKeepTheEnginesTextOtherwise) {
    struct Case {
        const char* name;
        int code;
        int system_errno;
        std::string_view text;
        std::optional<std::string_view> unwritable;
    } cases[] = {
        {"busy", SQLITE_BUSY, 0, kStoreBusy, std::nullopt},
        {"busy after a timeout", SQLITE_BUSY_TIMEOUT, 0, kStoreBusy, std::nullopt},
        {"busy snapshot", SQLITE_BUSY_SNAPSHOT, 0, kStoreBusy, std::nullopt},
        {"locked", SQLITE_LOCKED, 0, kStoreBusy, std::nullopt},
        {"full", SQLITE_FULL, 0, kDiskFull, kDiskFull},
        {"write failed for want of space", SQLITE_IOERR_WRITE, ENOSPC, kDiskFull, kDiskFull},
        {"shared memory not grown for want of space", SQLITE_IOERR_SHMSIZE, ENOSPC, kDiskFull,
         kDiskFull},
        {"over quota", SQLITE_IOERR_WRITE, EDQUOT, kDiskFull, kDiskFull},
        {"read-only file system", SQLITE_CANTOPEN, EROFS, "engine says", kFolderReadOnly},
        {"no permission", SQLITE_IOERR_WRITE, EACCES, "engine says", kFolderReadOnly},
        {"read-only database", SQLITE_READONLY, 0, "engine says", kFolderReadOnly},
        {"read-only directory", SQLITE_READONLY_DIRECTORY, 0, "engine says", kFolderReadOnly},
        {"another input/output error", SQLITE_IOERR_READ, EIO, "engine says", std::nullopt},
        {"an errno left over from elsewhere", SQLITE_CONSTRAINT, ENOSPC, "engine says",
         std::nullopt},
        {"not a database", SQLITE_NOTADB, 0, "engine says", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(c.code, c.system_errno, "engine says"), c.text);
        EXPECT_EQ(unwritable_reason(c.code, c.system_errno), c.unwritable);
    }
}

/// A tmpfs of 1 MB mounted on a folder for the length of a test (root only),
/// which can be filled to the last byte or made read-only.
class SmallDisk {
public:
    // Mounting needs root; when it fails, the reason is kept for why_not() and the test using this
    // object skips.
    explicit SmallDisk(std::filesystem::path dir) : m_dir(std::move(dir)) {
        std::filesystem::create_directories(m_dir);
        // kOptions caps the tmpfs at 1 MB and gives only its owner access.
        m_mounted = ::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, kOptions) == 0;
        if (!m_mounted) m_why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    // MNT_DETACH detaches the mount at once even if a file there is still open, so an open file
    // does not keep the folder mounted.
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    // Copies are deleted: two objects would unmount one folder twice.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& why_not() const { return m_why; }

    /// Writes a file until no byte is left.
    void fill() {
        // O_TRUNC starts the filler empty, so a second fill does not count old bytes.
        const int fd = ::open((m_dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(64 * 1024, 'f');
        // Writes go on at the current size while they succeed; each failure halves the request,
        // down to one byte, so the space left after the last whole block is used too. Trace: 65536
        // fails, then 32768 is tried, and so on to 1; a failing one-byte write ends the loop.
        for (std::size_t left = block.size(); left > 0;) {
            const ssize_t wrote = ::write(fd, block.data(), left);
            if (wrote <= 0) {
                if (left == 1) break;
                left = std::max<std::size_t>(1, left / 2);  // the last blocks, down to a byte
            }
        }
        ::close(fd);
    }
    // Removing the filler gives the whole tmpfs its space back.
    void make_room() { std::filesystem::remove(m_dir / "filler"); }
    // Remounts the same tmpfs with or without MS_RDONLY and the same size; a false answer leaves
    // the reason in errno.
    bool set_read_only(bool read_only) {
        return ::mount(nullptr, m_dir.c_str(), nullptr, MS_REMOUNT | (read_only ? MS_RDONLY : 0),
                       kOptions) == 0;
    }

private:
    static constexpr const char* kOptions = "size=1m,mode=0700";
    std::filesystem::path m_dir;
    bool m_mounted = false;
    std::string m_why;
};

/// The store as an earlier run left it in `folder`: two notes, and, when that
/// run ended without closing the store, the second one only in the
/// write-ahead log beside the file.
void leave_store(const std::filesystem::path& folder, bool ended_abruptly) {
    // The store is built in a folder of its own and only copied into `folder`, so what lands there
    // is exactly the files copied below.
    TempDataFolder elsewhere;
    std::filesystem::create_directories(elsewhere.data());
    const auto source = elsewhere.data() / "quillmere.db";
    {
        auto opened = Database::open(source);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE((*opened)->save_note((*opened)->create_note()->id, "first", "<p>1</p>"));
    }
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(source.c_str(), &writer), SQLITE_OK);
    // wal_autocheckpoint = 0 keeps the inserted row in the log instead of letting the commit copy
    // it into the file.
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA wal_autocheckpoint = 0;"
                           "INSERT INTO notes (title, content, created_at, updated_at) VALUES "
                           "('second', '<p>2</p>', 'b', 'b');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Copied while the writer still has the store open: what a crash leaves.
    if (ended_abruptly) {
        // The empty suffix copies the database file itself; -wal and -shm are its log and
        // shared-memory index.
        for (const std::string suffix : {"", "-wal", "-shm"}) {
            std::filesystem::copy_file(source.string() + suffix,
                                       folder / ("quillmere.db" + suffix));
        }
    }
    sqlite3_close(writer);
    // Closed properly, the log is folded into the file, which alone is the store.
    if (!ended_abruptly) std::filesystem::copy_file(source, folder / "quillmere.db");
}

/// The title of note `id` as another program reads it.
std::string query_title(const std::filesystem::path& file, std::int64_t id) {
    // As with query_scalar, the title stays empty when the statement fails or no row comes back.
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    sqlite3_stmt* statement = nullptr;
    std::string title;
    const std::string sql = "SELECT title FROM notes WHERE id = " + std::to_string(id);
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        title = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    return title;
}

/// A full disk or a read-only folder at start: the notes open read-only, saves
/// are refused with the reason and write nothing, and the store writes again
/// (through the same object) once there is room or the folder is writable.
TEST(DatabaseOpen, UnwritableFolderOpensReadOnlyAndWritesAgainOnceItCan) {
    struct Case {
        const char* name;
        bool ended_abruptly;
        bool full;  // else read-only
    } cases[] = {
        {"full disk, store closed properly", false, true},
        {"full disk, the last run ended abruptly", true, true},
        {"read-only folder, store closed properly", false, false},
        {"read-only folder, the last run ended abruptly", true, false},
    };
    // GTEST_SKIP returns from the whole test, so when the mount fails no case runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataFolder folder;
        SmallDisk disk(folder.data());
        if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
        // The store is copied in before the disk is filled or made read-only, since copying needs
        // space and a writable folder.
        leave_store(folder.data(), c.ended_abruptly);
        const auto file = folder.data() / "quillmere.db";
        if (c.full) {
            disk.fill();
        } else {
            ASSERT_TRUE(disk.set_read_only(true)) << std::strerror(errno);
        }
        // Read once the disk is in its final state, so any write by open or by the refused calls
        // shows as a difference.
        const std::string before = quillmere::testing_support::read_file(file);

        auto opened = Database::open(file);
        ASSERT_TRUE(opened) << opened.error();
        Database& store = **opened;
        const std::string_view reason = c.full ? kDiskFull : kFolderReadOnly;
        // After an abrupt end the log and its index are already there, so a
        // full disk may still let the store open for writing; its saves are
        // refused all the same.
        if (!(c.full && c.ended_abruptly)) {
            EXPECT_TRUE(store.read_only());
        }
        if (store.read_only()) {
            EXPECT_EQ(store.read_only_reason(), reason);
        }
        auto listed = store.list_notes(std::nullopt);
        ASSERT_TRUE(listed) << listed.error();
        std::vector<std::string> titles;
        for (const auto& note : *listed) titles.push_back(note.title);
        // The second note's stamp is 'b', which sorts after the digit that starts a real stamp, so
        // it is listed first.
        EXPECT_EQ(titles, (std::vector<std::string>{"second", "first"}));

        const std::int64_t first = listed->back().id;
        // Both calls run before the loop, left to right; each must be refused with the case's
        // reason.
        for (const auto& refused :
             {store.save_note(first, "changed", "<p>x</p>"), store.create_note()}) {
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), reason);
        }
        ASSERT_FALSE(store.delete_note(first));
        if (store.read_only()) {
            // While read-only, an explicit retry fails with the same reason.
            auto still = store.try_writable();
            ASSERT_FALSE(still);
            EXPECT_EQ(still.error(), reason);
        }
        EXPECT_TRUE(quillmere::testing_support::read_file(file) == before)
            << "a read-only store wrote to its file";

        if (c.full) {
            disk.make_room();
        } else {
            ASSERT_TRUE(disk.set_read_only(false)) << std::strerror(errno);
        }
        // No reopen: once there is room or the folder is writable, this save goes through the same
        // object, and the store then reports itself writable with its reason cleared.
        auto saved = store.save_note(first, "changed", "<p>x</p>");
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_FALSE(store.read_only());
        EXPECT_EQ(store.read_only_reason(), "");
        auto again = store.get_note(first);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->title, "changed");
        // A second connection reads the new title, so the save reached the file.
        EXPECT_EQ(query_title(file, first), "changed");
    }
}

}  // namespace
}  // namespace db
