// The sync engine: this machine's notes written into a folder that a
// file-sync program keeps in step across machines, and the other machines'
// notes read back from it and merged (see merge.hpp, layout.hpp).
//
// This machine's own files are read back too, but only once they are no
// longer what it wrote there (the place and hash of each write are kept in
// the store): a second writer's version (a copied data folder, a restored
// backup, a sync engine settling a conflict) is merged like any other, and is
// never replaced unread.
//
// Every call takes the note store from the caller (AppState::with_store) and
// runs on the main thread. A pass is cut in steps (begin_pass, then step until
// it answers false, then finish_pass) so the main loop can run between them;
// sync_now runs all of them at once. Nothing is written while the store is
// read-only, and with no folder set nothing happens at all.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"
#include "sync/layout.hpp"
#include "sync/merge.hpp"
#include "sync/side_tables.hpp"

namespace quillmere::sync {

inline constexpr std::string_view kNotConfigured = "未设置同步";
inline constexpr std::string_view kSettingsFile = "sync.json";
inline constexpr std::string_view kDeviceIdFile = "sync-device-id";
inline constexpr std::string_view kStateFile = "sync-state.json";

struct Settings {
    std::optional<std::string> folder;
    std::string device_name;
};

struct Status {
    bool enabled = false;
    std::optional<std::string> folder;
    std::string device_name;
    std::string device_id;
    std::optional<std::int64_t> last_exchange;  // ms
    int other_devices = 0;
    std::optional<std::string> last_error;
    bool engine_detected = false;
};

struct Report {
    int written = 0;
    int imported = 0;
    int conflicts = 0;
    std::vector<std::string> errors;
    std::vector<std::int64_t> changed;
    std::vector<std::int64_t> deleted;
    std::vector<std::int64_t> revived;
    bool notes_changed() const { return !changed.empty() || !deleted.empty() || !revived.empty(); }
};

/// The machine's host name, the default machine name.
std::string host_name();
/// True when the folder shows a file-sync program's marker (.stfolder, a
/// Nextcloud or Dropbox marker) in it or above it.
bool sync_engine_detected(const std::filesystem::path& folder);
/// The one line `--sync-status` prints, from the files in the data folder.
std::string status_line(const std::filesystem::path& data_folder);

class Engine {
public:
    using Clock = std::function<std::int64_t()>;  // ms since the epoch
    explicit Engine(std::filesystem::path data_folder, Clock clock = {});

    bool enabled() const { return m_settings.folder.has_value(); }
    Status status() const;
    const std::string& device_id() const { return m_device_id; }

    /// Sets (or with nullopt stops) the sync folder and the machine's name.
    /// The folder must exist, be a folder and be writable. Stopping keeps
    /// every note and leaves the folder as it is.
    std::expected<Status, std::string> set_folder(db::Database* db,
                                                  const std::optional<std::string>& path,
                                                  const std::optional<std::string>& device_name);

    /// One whole pass: write this machine's changes, read and merge the others'.
    std::expected<Report, std::string> sync_now(db::Database& db);

    /// The pass in steps: begin_pass writes this machine's changes and lists
    /// the files to read; step reads up to `files` of them (false when done);
    /// finish_pass maps links and pictures that arrived and answers the report.
    std::expected<void, std::string> begin_pass(db::Database& db);
    bool step(db::Database& db, std::size_t files);
    Report finish_pass(db::Database& db);
    bool pass_running() const { return m_pass_running; }

    /// After a save or a delete committed here: writes this machine's file of
    /// that note. A save after an import changed the note goes through the
    /// merge first (the page's edit began before the import).
    Report note_committed(db::Database& db, std::int64_t id);

    /// The folders whose changes should start a pass.
    std::vector<std::filesystem::path> watched_folders() const;

private:
    // A note file to read, or (device empty) a note of ours to look at for
    // changes made here, its id in `name`.
    struct Queued {
        std::string device;
        std::string name;
    };
    struct FileKey {
        std::int64_t mtime_ns = 0;
        std::int64_t size = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileKey&) const = default;
    };

    std::expected<void, std::string> writable(db::Database& db) const;
    std::expected<void, std::string> open_folders();
    std::expected<void, std::string> export_local_changes(db::Database& db, Report& report);
    std::expected<void, std::string> detect_change(db::Database& db, const models::Note& note,
                                                   std::optional<NoteRecord> record,
                                                   Report& report);
    std::expected<void, std::string> delete_here(db::Database& db, NoteRecord record,
                                                 Report& report);
    std::expected<void, std::string> write_own(db::Database& db, NoteRecord& record,
                                               Report& report);
    std::expected<void, std::string> write_own_file(db::Database& db, NoteRecord& record,
                                                    Report& report);
    // What is in this machine's own file of a note, looked at before it is
    // read or replaced: nothing, what this machine wrote, another writer's
    // version (merged here, then the file holds what this machine holds), or
    // a file that cannot be read.
    enum class OwnFileState { Missing, Ours, Absorbed, Unreadable, Newer };
    struct OwnFileLook {
        OwnFileState state = OwnFileState::Missing;
        std::string message;
    };
    OwnFileLook absorb_own_file(db::Database& db, const std::string& uid, Report& report);
    void merge_own_version(db::Database& db, const Version& found, const OwnFile& file,
                           Report& report);
    std::string own_file_text(Version version) const;
    bool needs_write(const NoteRecord& record) const;
    void read_one(db::Database& db, const Queued& file);
    void export_one(db::Database& db, std::int64_t id);
    void apply_remote(db::Database& db, const Version& remote, bool own_file = false);
    std::expected<void, std::string> apply_result(db::Database& db, NoteRecord& record,
                                                  const Version& result, bool revived);
    std::string portable_content(db::Database& db, std::string_view content);
    std::string local_content(db::Database& db, std::string_view portable);
    std::optional<std::string> portable_picture_name(db::Database& db, std::string_view local_name);
    std::optional<std::string> local_picture_name(db::Database& db, std::string_view portable_name);
    void fetch_wanted_pictures();
    void map_arrived_links(db::Database& db);
    void note_error(std::string message);
    void save_state() const;
    void load_state();
    void bump(Version& version) const;
    std::expected<void, std::string> prepare(db::Database& db);

    std::filesystem::path m_data_folder;
    Clock m_clock;
    Settings m_settings;
    std::optional<std::string> m_settings_error;
    std::string m_device_id;

    // Kept between passes (in memory): files already read, newer-format files
    // already reported, and the version a note had before an import changed it
    // (for the merge of the page's next save).
    std::map<std::string, FileKey> m_seen_files;
    std::set<std::string> m_reported_newer;
    std::optional<std::string> m_newer_format_line;
    std::map<std::int64_t, Version> m_before_import;
    std::map<std::string, std::string> m_device_names;
    std::map<std::int64_t, std::string>
        m_scanned_updated_at;  // notes unchanged since the last scan

    // The note whose own file holds another writer's version being merged:
    // its file is written once, when the merge is done.
    std::string m_absorbing;

    // The pass under way.
    bool m_pass_running = false;
    Dir m_root, m_devices, m_own_notes, m_pictures;
    std::vector<Queued> m_queue;
    std::size_t m_next = 0;
    Report m_report;
    bool m_notes_arrived = false;
    std::set<std::string> m_wanted_pictures;

    std::optional<std::int64_t> m_last_exchange;
    int m_other_devices = 0;
    std::optional<std::string> m_last_error;
};

}  // namespace quillmere::sync
