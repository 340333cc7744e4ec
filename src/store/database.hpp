// The note store: one SQLite connection to "quillmere.db".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/note.hpp"

struct sqlite3;

namespace db {

template <typename T>
using Result = std::expected<T, std::string>;

/// The text every missing row answers, for get_note and so for save_note.
inline constexpr std::string_view kNoRows = "Query returned no rows";

/// Another connection (another program) holds the lock the statement needs.
inline constexpr std::string_view kStoreBusy = "数据库正被其他程序占用";
/// There is no room left for what the statement writes.
inline constexpr std::string_view kDiskFull = "磁盘已满";
/// The data folder (or the store's file) cannot be written at all.
inline constexpr std::string_view kFolderReadOnly = "数据文件夹是只读的";

/// How long a statement waits for a lock another connection holds. The
/// program runs every statement on its main loop, so the wait is short: a
/// busy store answers kStoreBusy at once and the caller tries again later.
inline constexpr std::chrono::milliseconds kBusyTimeout{100};

/// The message for a failed SQLite call, from its extended result code, the
/// system's errno behind it and the engine's own text: busy or locked gives
/// kStoreBusy, a full disk (SQLITE_FULL or ENOSPC) kDiskFull, anything else
/// the engine's text.
std::string error_text(int extended_code, int system_errno, std::string_view engine_text);

/// Why a failure means that nothing can be written here (kDiskFull or
/// kFolderReadOnly), or nullopt when it is some other failure.
std::optional<std::string_view> unwritable_reason(int extended_code, int system_errno);

/// What get_note_version and restore_note_version answer for a version the
/// note does not have.
inline constexpr std::string_view kNoVersion = "找不到这个历史版本。";
/// What restore_deleted_note answers for a note that is not in the trash.
inline constexpr std::string_view kNotInTrash = "最近删除中没有这条笔记。";
/// Notes stay in the trash this long; older ones are erased at start.
inline constexpr int kTrashDays = 30;
/// While a note is being edited, one version is kept at most this often.
inline constexpr std::chrono::minutes kVersionInterval{5};

/// One earlier text of a note. `saved_at` is when that text was saved (the
/// note's `updated_at` then); `size` is the bytes of title and content.
struct NoteVersion {
    std::int64_t version = 0;
    std::int64_t note_id = 0;
    std::string title;
    std::string content;
    std::string saved_at;
    std::int64_t size = 0;
};

/// A note in the trash, as it was when deleted.
struct DeletedNote {
    models::Note note;
    std::string deleted_at;
};

/// What the list shows of a note without its content: the plain-text reading
/// cut to kExcerptLength code points ("…" appended when cut).
struct NoteSummary {
    std::int64_t id = 0;
    std::string title;
    std::string excerpt;
    std::string created_at;
    std::string updated_at;
};

/// Where stamps come from; tests pass a fixed clock.
using Clock = std::function<std::chrono::system_clock::time_point()>;

/// Owns the program's one connection. Every failure is the engine's own text
/// (sqlite3_errmsg) or kNoRows. Not thread-safe by design: the connection is
/// opened without SQLite's mutex and AppState's lock serialises every call.
class Database {
public:
    /// Opens or creates the file (URI names allowed) with a busy timeout of
    /// kBusyTimeout.
    /// Before anything is written it checks the file: one that is not a
    /// database, belongs to another program (it holds objects but no table
    /// `notes` with the note columns) or fails `PRAGMA quick_check` on the
    /// schema, the free pages or any table that holds the user's data (every
    /// table but the search tables) is refused with a message and left byte
    /// for byte as it was. Damaged search tables never refuse the store: the
    /// check_search_index() run at open, check_search_pages() and any statement
    /// that finds them damaged build them anew. Then it switches to WAL
    /// and creates the table `notes` and the index `idx_notes_updated_at` when
    /// missing. On any failure the connection is closed again.
    ///
    /// When the file cannot be written (a full disk, a read-only folder), the
    /// store is opened read-only instead: the notes can be read, every write
    /// first tries to open the file for writing again and otherwise answers
    /// read_only_reason(). A read-only store never writes anything.
    static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file,
                                                  Clock clock = {});

    /// Whether the store was opened read-only and has not been writable since.
    bool read_only() const { return !m_read_only_reason.empty(); }
    /// Why the store is read-only (kDiskFull or kFolderReadOnly); empty when it is not.
    const std::string& read_only_reason() const { return m_read_only_reason; }
    /// When read-only, tries to open the file for writing again (the disk may
    /// have room now) and carries on writable when that works. Answers the
    /// reason it is still read-only, or nothing once it can write.
    Result<void> try_writable();
    /// The wait for another connection's lock (kBusyTimeout unless changed);
    /// a caller outside the program's main loop may wait longer.
    void set_busy_timeout(std::chrono::milliseconds timeout);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    Database(Database&&) = delete;
    Database& operator=(Database&&) = delete;

    /// Every note, newest `updated_at` first, then larger id first. With a query,
    /// only notes whose title or content is LIKE '%query%' (the query bound as is,
    /// so "%" and "_" keep their LIKE meaning). A row that cannot be read as a
    /// note is left out, with one line on standard error the first time.
    Result<std::vector<models::Note>> list_notes(std::optional<std::string_view> query);
    /// Inserts an empty note stamped now and reads it back.
    Result<models::Note> create_note();
    /// The note with this id, or kNoRows.
    Result<models::Note> get_note(std::int64_t id);
    /// Sets title and content, stamps `updated_at` and reads the row back; an id
    /// that no row has writes nothing and answers kNoRows.
    Result<models::Note> save_note(std::int64_t id, std::string_view title,
                                   std::string_view content);
    /// Deletes the note; an id that no row has is no error.
    Result<void> delete_note(std::int64_t id);
    /// The notes whose content holds `text` exactly (case matters, no LIKE
    /// wildcards), in the listing order. Finding which notes link to a note
    /// starts here.
    Result<std::vector<models::Note>> list_notes_containing(std::string_view text);

    /// The connection itself, for a room that keeps side tables of its own in
    /// the same file (the sync engine), inside AppState::with_store.
    sqlite3* connection() const { return m_connection.get(); }

    // Earlier versions and the trash (store/history.cpp). The notes table
    // holds only the current text of each note; what a save replaced and what
    // a delete removed live in side tables, so a program that knows only the
    // notes table still reads and writes the file.

    /// The note's kept versions, newest first (`content` left empty).
    Result<std::vector<NoteVersion>> list_note_versions(std::int64_t id);
    /// One kept version of the note, or kNoVersion.
    Result<NoteVersion> get_note_version(std::int64_t id, std::int64_t version);
    /// Makes that version the note's text again, stamped now. The text it
    /// replaces is kept as a version first, so the restore can be undone.
    Result<models::Note> restore_note_version(std::int64_t id, std::int64_t version);
    /// The page is done editing the note (left it, hid the window): the next
    /// save that changes it keeps the text it replaces as a version.
    void end_note_session(std::int64_t id);
    /// The notes in the trash, the most recently deleted first.
    Result<std::vector<DeletedNote>> list_deleted_notes();
    /// Puts the note back under its own id with its stamps and its versions,
    /// or kNotInTrash.
    Result<models::Note> restore_deleted_note(std::int64_t id);
    /// Erases the note and its versions for good; an id not in the trash is no error.
    Result<void> erase_deleted_note(std::int64_t id);
    /// Erases every note deleted more than kTrashDays days ago; answers how many.
    Result<int> purge_deleted_notes();

    // The search tables (store/note_search.cpp): per note its summary, its
    // search text (title, a line feed and the plain-text reading, lowercased)
    // and an index of that text's one- and two-character pieces. Triggers on
    // `notes` queue every changed id in `note_search_pending`, whoever writes
    // the file; a queued note is read from `notes` until it is indexed again.

    /// Every note's summary, newest `updated_at` first, then larger id first.
    /// A row that cannot be read as a note is left out, as list_notes does.
    /// Without `with_excerpts` every excerpt is left empty and none is read.
    Result<std::vector<NoteSummary>> list_note_summaries(bool with_excerpts = true);
    /// The excerpt of each of `ids` that is a note, in the order asked; other
    /// ids are left out. A note not indexed yet is read from `notes`.
    Result<std::vector<std::pair<std::int64_t, std::string>>> note_excerpts(
        std::span<const std::int64_t> ids);
    /// The ids of the notes whose search text holds `query` lowercased, as
    /// one contiguous piece; every id for an empty query. In no set order.
    Result<std::vector<std::int64_t>> search_note_ids(std::string_view query);
    /// Indexes up to `batch` queued notes in one transaction; answers how many
    /// still wait. A read-only store indexes nothing.
    Result<std::int64_t> index_queued_notes(std::size_t batch);
    /// How many notes wait to be indexed (0 when there are no search tables).
    Result<std::int64_t> notes_waiting_for_index();
    /// Checks that the search tables agree with `notes` (every note indexed or
    /// queued, nothing else indexed, the index readable) and builds them anew
    /// when they do not. Answers whether they were rebuilt.
    Result<bool> check_search_index();
    /// Reads every page of the search tables (`PRAGMA quick_check` on each)
    /// and builds them anew when one is damaged. Answers whether they were
    /// rebuilt. It reads about as much as the index is large: it runs when a
    /// read of the search tables failed, never while the store opens.
    Result<bool> check_search_pages();
    /// Drops the search tables and creates them empty, every note queued. A
    /// table whose pages are damaged cannot be dropped (that reads every
    /// page): it is renamed "note_search_damaged_N" instead and never read.
    Result<void> rebuild_search_index();

private:
    struct Close {
        void operator()(sqlite3* connection) const;
    };
    Database(std::unique_ptr<sqlite3, Close> connection, Clock clock);
    std::string now_stamp() const;
    Result<void> keep_version(std::int64_t id, std::string_view title, std::string_view content,
                              std::string_view saved_at);
    Result<void> move_to_trash(std::int64_t id);
    Result<void> erase_from_trash(std::int64_t id);
    bool has_search_tables();
    Result<std::int64_t> index_batch(std::size_t batch);
    void index_a_few_queued_notes();

    std::unique_ptr<sqlite3, Close> m_connection;
    Clock m_clock;
    std::filesystem::path m_file;
    std::string m_read_only_reason;  // empty while writable
    std::chrono::milliseconds m_busy_timeout = kBusyTimeout;
    std::set<std::string> m_reported_rows;  // rows left out of a listing, told once
    // Notes changed by a save since they were opened for editing in this run.
    // The first changing save of a session keeps the text it replaces.
    std::set<std::int64_t> m_sessions;
};

}  // namespace db
