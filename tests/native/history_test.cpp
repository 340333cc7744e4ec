// Earlier versions, the trash and the store's schema steps, against real
// database files in a temporary folder and a clock the tests move by hand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <set>

#include "store/database.hpp"
#include "store/migrations.hpp"
#include "store/timestamp.hpp"
#include "temp_data_folder.hpp"

namespace db {
namespace {

using namespace std::chrono;
using quillmere::testing_support::TempDataFolder;

struct FakeClock {
    system_clock::time_point now = sys_days{2025y / 1 / 2} + 3h;
    Clock clock() {
        return [this] { return now; };
    }
};

// What today's program runs on every start, before it knew of versions.
constexpr const char* kFirstSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_notes_updated_at ON notes (updated_at DESC);
)sql";

/// A second connection, as another program (or an older one) would open.
class Raw {
public:
    explicit Raw(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &m_db); }
    ~Raw() { sqlite3_close(m_db); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    /// Runs the statements; "" when they succeed, else the engine's message.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
        std::string text = message ? message : "failed";
        sqlite3_free(message);
        return text;
    }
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

std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class History : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(m_folder.data()); }
    std::filesystem::path file() const { return m_folder.data() / "quillmere.db"; }

    /// Opens the store anew, as a new start of the program does.
    Database& reopen() {
        m_db.reset();
        auto opened = Database::open(file(), m_clock.clock());
        EXPECT_TRUE(opened) << opened.error();
        if (opened) m_db = std::move(*opened);
        return *m_db;
    }
    Database& db() { return m_db ? *m_db : reopen(); }

    models::Note save(std::int64_t id, const std::string& content,
                      const std::string& title = "标题") {
        auto saved = db().save_note(id, title, content);
        EXPECT_TRUE(saved) << saved.error();
        return saved.value_or(models::Note{});
    }
    std::vector<std::string> version_texts(std::int64_t id) {
        auto versions = db().list_note_versions(id);
        EXPECT_TRUE(versions) << versions.error();
        std::vector<std::string> texts;
        for (const auto& version : versions.value_or(std::vector<NoteVersion>{})) {
            texts.push_back(
                db().get_note_version(id, version.version).value_or(NoteVersion{}).content);
        }
        return texts;
    }
    /// A store file as today's program leaves it: one note, user_version 0.
    void make_first_schema_file() {
        Raw raw(file());
        ASSERT_EQ(raw.exec(kFirstSchema), "");
        ASSERT_EQ(raw.exec("INSERT INTO notes (title, content, created_at, updated_at) VALUES "
                           "('旧笔记', '<p>旧内容</p>', '2024-05-01T08:00:00+00:00', "
                           "'2024-05-01T08:00:00+00:00')"),
                  "");
    }

    TempDataFolder m_folder;
    FakeClock m_clock;
    std::unique_ptr<Database> m_db;
};

TEST_F(History, SessionsKeepTheTextTheyReplacedNotEveryAutosave) {
    const std::int64_t id = db().create_note()->id;
    save(id, "开始");  // replaces an empty note: nothing worth keeping
    EXPECT_TRUE(version_texts(id).empty());

    // A session of autosaves every 2 s for 12 minutes keeps the text from
    // before it and one text every 5 minutes, not 360 versions.
    db().end_note_session(id);
    m_clock.now += 1h;
    for (int second = 0; second <= 720; second += 2) {
        save(id, "第" + std::to_string(second) + "秒");
        m_clock.now += 2s;
    }
    EXPECT_EQ(version_texts(id), (std::vector<std::string>{"第598秒", "第298秒", "开始"}));

    // Unchanged saves keep nothing; leaving the note makes the next change keep
    // what it replaces, however soon.
    save(id, "第720秒");
    EXPECT_EQ(version_texts(id).size(), 3u);
    db().end_note_session(id);
    m_clock.now += 10s;
    save(id, "又改了");
    EXPECT_EQ(version_texts(id).front(), "第720秒");

    // A new run of the program (quillmere-invoke is one per command) starts a
    // session with its first change.
    m_clock.now += 10s;
    reopen();
    save(id, "命令行改的");
    EXPECT_EQ(version_texts(id).front(), "又改了");
    // A version is listed with the time its text was saved and its size.
    auto listed = db().list_note_versions(id);
    ASSERT_TRUE(listed && !listed->empty());
    EXPECT_EQ(listed->front().title, "标题");
    EXPECT_EQ(listed->front().size, static_cast<std::int64_t>(std::string("标题又改了").size()));
    EXPECT_EQ(listed->front().saved_at, format_timestamp(m_clock.now - 10s));
}

TEST_F(History, RetentionOverASimulatedMonth) {
    const std::int64_t id = db().create_note()->id;
    // 45 days of six editing sessions a day, four hours apart.
    int edit = 0;
    for (int session = 0; session < 45 * 6; ++session) {
        save(id, "第" + std::to_string(++edit) + "次");
        db().end_note_session(id);
        m_clock.now += 4h;
    }
    auto versions = db().list_note_versions(id);
    ASSERT_TRUE(versions) << versions.error();
    // What was kept as of the last save, 2025-02-15 23:00.
    const auto now = m_clock.now - 4h;
    std::set<std::int64_t> days_seen, weeks_seen;
    int last_day = 0;
    for (const NoteVersion& version : *versions) {
        const auto saved = parse_timestamp(version.saved_at);
        ASSERT_TRUE(saved) << version.saved_at;
        const auto age = now - *saved;
        const auto day_number = floor<days>(*saved).time_since_epoch().count();
        if (age < 24h) {
            ++last_day;
        } else if (age < days{30}) {
            EXPECT_TRUE(days_seen.insert(day_number).second)
                << "two versions kept on the day of " << version.saved_at;
        } else {
            EXPECT_TRUE(weeks_seen.insert((day_number + 3) / 7).second)
                << "two kept in the week of " << version.saved_at;
        }
    }
    EXPECT_EQ(last_day, 5);            // every session of the last 24 hours
    EXPECT_EQ(days_seen.size(), 29u);  // one for each day, 17 January to 14 February
    EXPECT_EQ(weeks_seen.size(), 3u);  // the weeks from 30 December, 6 and 13 January
    // Each week keeps its newest: the first week's is Sunday 5 January, 23:00.
    EXPECT_EQ(versions->back().saved_at, "2025-01-05T23:00:00+00:00");
    EXPECT_EQ(versions->front().saved_at, format_timestamp(now - 4h));
}

TEST_F(History, SizeBudgetDropsTheOldestFirst) {
    const std::int64_t id = db().create_note()->id;
    // 25 sessions of a note of about 1 MiB, within one day: only the budget thins them.
    const std::string body(1024 * 1024, 'x');
    for (int session = 0; session < 25; ++session) {
        save(id, std::to_string(session) + body);
        db().end_note_session(id);
        m_clock.now += 10min;
    }
    auto versions = db().list_note_versions(id);
    ASSERT_TRUE(versions);
    std::int64_t total = 0;
    for (const auto& version : *versions) total += version.size;
    EXPECT_LE(total, 20 * 1024 * 1024);
    EXPECT_EQ(versions->size(), 19u);  // 24 kept texts of just over 1 MiB each, cut to 20 MiB
    EXPECT_EQ(db().get_note_version(id, versions->front().version)->content.substr(0, 2), "23");
    EXPECT_EQ(db().get_note_version(id, versions->back().version)->content.substr(0, 1), "5");
}

TEST_F(History, RestoreKeepsTheReplacedTextSoItCanBeUndone) {
    const std::int64_t id = db().create_note()->id;
    save(id, "<p>第一稿</p>", "初稿");
    db().end_note_session(id);
    m_clock.now += 1min;
    save(id, "<p>整篇被粘贴覆盖</p>", "覆盖");
    auto first = db().list_note_versions(id);
    ASSERT_TRUE(first && first->size() == 1u);

    m_clock.now += 1min;
    auto restored = db().restore_note_version(id, first->front().version);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(restored->title, "初稿");
    EXPECT_EQ(restored->content, "<p>第一稿</p>");
    EXPECT_EQ(restored->updated_at, format_timestamp(m_clock.now));
    EXPECT_EQ(version_texts(id),
              (std::vector<std::string>{"<p>整篇被粘贴覆盖</p>", "<p>第一稿</p>"}));

    // The overwritten text is a version now: restoring it undoes the restore.
    auto undo = db().restore_note_version(id, db().list_note_versions(id)->front().version);
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->content, "<p>整篇被粘贴覆盖</p>");

    // Versions belong to their note; unknown ones are refused and change nothing.
    const std::int64_t other = db().create_note()->id;
    EXPECT_EQ(db().restore_note_version(other, first->front().version).error(), kNoVersion);
    EXPECT_EQ(db().get_note_version(id, 999).error(), kNoVersion);
    EXPECT_EQ(db().restore_note_version(999, first->front().version).error(), kNoRows);
    EXPECT_EQ(db().get_note(id)->content, "<p>整篇被粘贴覆盖</p>");
}

TEST_F(History, TrashKeepsIdLinksPicturesAndVersionsUntilErased) {
    const std::int64_t target = db().create_note()->id;
    const std::int64_t id = db().create_note()->id;
    const std::string content =
        "<p><a href=\"quillmere-note://" + std::to_string(target) +
        "\" data-link-kind=\"note\">去看</a></p><img data-image-name=\"img-1.png\" "
        "src=\"quillmere-image://img-1.png\">";
    save(id, "<p>早先</p>");
    db().end_note_session(id);
    const models::Note before = save(id, content, "有图");
    std::filesystem::create_directories(m_folder.data() / "images");
    std::ofstream(m_folder.data() / "images" / "img-1.png") << "png";

    m_clock.now += 1h;
    ASSERT_TRUE(db().delete_note(id));
    EXPECT_EQ(db().get_note(id).error(), kNoRows);
    auto trash = db().list_deleted_notes();
    ASSERT_TRUE(trash && trash->size() == 1u);
    EXPECT_EQ(trash->front().note.id, id);
    EXPECT_EQ(trash->front().deleted_at, format_timestamp(m_clock.now));
    EXPECT_TRUE(db().delete_note(id)) << "deleting a deleted note is still no error";

    auto restored = db().restore_deleted_note(id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, before);  // same id, text, links, picture names and stamps
    EXPECT_TRUE(db().list_deleted_notes()->empty());
    EXPECT_EQ(version_texts(id), (std::vector<std::string>{"<p>早先</p>"}));
    EXPECT_EQ(db().restore_deleted_note(id).error(), kNotInTrash);
    // A note created later never takes the id back.
    EXPECT_GT(db().create_note()->id, id);

    ASSERT_TRUE(db().delete_note(id));
    ASSERT_TRUE(db().erase_deleted_note(id));
    EXPECT_TRUE(db().list_deleted_notes()->empty());
    EXPECT_TRUE(db().list_note_versions(id)->empty());
    EXPECT_EQ(db().restore_deleted_note(id).error(), kNotInTrash);
    EXPECT_TRUE(db().erase_deleted_note(id)) << "erasing what is gone is no error";
    EXPECT_TRUE(std::filesystem::exists(m_folder.data() / "images" / "img-1.png"))
        << "picture files are never removed";
    EXPECT_TRUE(db().get_note(target)) << "the linked note is untouched";
}

TEST_F(History, StartErasesNotesDeletedMoreThan30DaysAgo) {
    const std::int64_t old_note = db().create_note()->id;
    const std::int64_t recent = db().create_note()->id;
    save(old_note, "<p>一</p>");
    db().end_note_session(old_note);
    save(old_note, "<p>二</p>");
    ASSERT_TRUE(db().delete_note(old_note));
    m_clock.now += days{20};
    ASSERT_TRUE(db().delete_note(recent));

    m_clock.now += days{10} - 1s;  // 30 days less a second after the first delete
    reopen();
    EXPECT_EQ(db().list_deleted_notes()->size(), 2u);
    m_clock.now += 2s;
    reopen();
    auto trash = db().list_deleted_notes();
    ASSERT_TRUE(trash && trash->size() == 1u);
    EXPECT_EQ(trash->front().note.id, recent);
    EXPECT_TRUE(db().list_note_versions(old_note)->empty());
}

TEST_F(History, MigratesTodaysFileAndKeepsACopyUntilTheNextGoodStart) {
    make_first_schema_file();
    const std::filesystem::path copy = migrations::backup_path(file(), 0);
    reopen();
    ASSERT_TRUE(std::filesystem::exists(copy));
    {
        Raw backup(copy);
        EXPECT_EQ(backup.scalar("PRAGMA user_version"), "0");
        EXPECT_EQ(backup.scalar("SELECT content FROM notes"), "<p>旧内容</p>");
        EXPECT_EQ(backup.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'note_versions'"),
                  "0");
    }
    EXPECT_EQ(db().list_notes(std::nullopt)->front().title, "旧笔记");
    save(1, "<p>新内容</p>");
    EXPECT_EQ(version_texts(1), (std::vector<std::string>{"<p>旧内容</p>"}));

    reopen();
    EXPECT_FALSE(std::filesystem::exists(copy));
    Raw raw(file());
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), std::to_string(migrations::current_version()));
}

TEST_F(History, ANewFileGetsEveryStepAndNoCopy) {
    reopen();
    Raw raw(file());
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), std::to_string(migrations::current_version()));
    EXPECT_FALSE(std::filesystem::exists(migrations::backup_path(file(), 0)));
}

TEST_F(History, AFileFromANewerProgramIsRefusedUntouched) {
    make_first_schema_file();
    {
        Raw raw(file());
        ASSERT_EQ(raw.exec("PRAGMA journal_mode = DELETE; PRAGMA user_version = " +
                           std::to_string(migrations::current_version() + 1)),
                  "");
    }
    const std::string before = bytes_of(file());
    auto opened = Database::open(file(), m_clock.clock());
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("更新版本的 Quillmere"), std::string::npos) << opened.error();
    EXPECT_NE(opened.error().find("文件未做任何改动"), std::string::npos) << opened.error();
    EXPECT_EQ(bytes_of(file()), before);
    EXPECT_FALSE(std::filesystem::exists(file().string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(migrations::backup_path(file(), 0)));
}

TEST_F(History, AFailedStepLeavesTodaysFileAsItWas) {
    make_first_schema_file();
    const migrations::Step broken[] = {
        {1, "CREATE TABLE half_done (x); CREATE TABLE note_versions (;"},
    };
    {
        Raw raw(file());
        auto migrated = migrations::migrate(raw.get(), file(), true, broken);
        ASSERT_FALSE(migrated);
        EXPECT_NE(migrated.error().find("syntax error"), std::string::npos) << migrated.error();
        EXPECT_EQ(raw.scalar("PRAGMA user_version"), "0");
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'half_done'"), "0");
    }
    // The real steps then apply to the same file.
    reopen();
    EXPECT_EQ(db().get_note(1)->content, "<p>旧内容</p>");
}

TEST_F(History, AnOlderProgramStillWorksOnAMigratedFile) {
    make_first_schema_file();
    reopen();
    save(1, "<p>改过</p>");
    ASSERT_TRUE(db().delete_note(db().create_note()->id));
    m_db.reset();
    {
        // What today's program does: its start batch, then every note command.
        Raw older(file());
        EXPECT_EQ(older.exec(kFirstSchema), "");
        EXPECT_EQ(older.scalar("SELECT count(*) FROM notes"), "1");
        EXPECT_EQ(older.exec("INSERT INTO notes (title, content, created_at, updated_at) VALUES "
                             "('', '', '2025-02-01T00:00:00+00:00', '2025-02-01T00:00:00+00:00')"),
                  "");
        EXPECT_EQ(older.exec("UPDATE notes SET content = '<p>旧程序改的</p>' WHERE id = 1"), "");
        EXPECT_EQ(older.exec("DELETE FROM notes WHERE id = 3"), "");
    }
    reopen();
    EXPECT_EQ(db().get_note(1)->content, "<p>旧程序改的</p>");
    EXPECT_EQ(version_texts(1), (std::vector<std::string>{"<p>旧内容</p>"}));
    EXPECT_EQ(db().list_deleted_notes()->size(), 1u);
}

}  // namespace
}  // namespace db
