/*
 * Keeps the local notes in step with other machines through a shared folder. Each machine writes
 * one JSON file per note under quillmere/devices/<its id>/notes and reads the other machines'
 * files; pictures are shared under quillmere/pictures. A pass runs begin_pass (export local
 * changes, queue changed files), then step until it returns false, then finish_pass;
 * note_committed exports one saved note in between. Versions carry vector clocks: apply_remote
 * merges a file's version with the stored record and apply_result writes the outcome to the notes
 * table. Cached file keys, scan times and pre-import versions persist across calls.
 */
#include "sync/engine.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "images/pasted_images.hpp"
#include "images/sha256.hpp"
#include "sync/portable.hpp"

namespace quillmere::sync {
namespace {

using images::sha256_hex;
using nlohmann::json;

constexpr std::string_view kReadOnlyStore = "笔记库只能读取，同步已暂停";
// A local picture whose name starts with this prefix was fetched from the shared folder; the rest
// of its name is its portable name.
constexpr std::string_view kLocalPicturePrefix = "sync-";

// Milliseconds since the Unix epoch, used for version stamps and the last-exchange time;
// status_line divides the stored value by 1000 to get seconds.
std::int64_t system_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only ASCII space, tab, CR and LF are trimmed.
std::string trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Reads through a Dir opened on the parent folder, capped at kMaxDeviceFileBytes. Any failure,
// including a missing file, is just nullopt, so callers treat an unreadable file like an absent
// one.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    auto dir = Dir::open_root(path.parent_path().string());
    if (!dir) return std::nullopt;
    auto text = dir->read_file(path.filename().string(), kMaxDeviceFileBytes);
    if (!text) return std::nullopt;
    return *text;
}

std::expected<void, std::string> write_small_file(const std::filesystem::path& path,
                                                  std::string_view text) {
    auto dir = Dir::open_root(path.parent_path().string());
    if (!dir) return std::unexpected(dir.error());
    return dir->write_file(path.filename().string(), text);
}

// Example: "Photo.JPEG" gives "jpg". "scan.tiff", or a name with no dot, gives "png", because only
// five extensions are kept.
std::string picture_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    std::string ext =
        dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "jpeg") ext = "jpg";
    if (ext != "png" && ext != "jpg" && ext != "gif" && ext != "bmp" && ext != "webp") ext = "png";
    return ext;
}

// As a set, blocks lose their order and duplicates, so builds_on compares which blocks exist, not
// where they are.
std::set<std::string> block_set(std::string_view content) {
    auto blocks = split_blocks(content);
    return {blocks.begin(), blocks.end()};
}

// Whether a save made after an import already holds the imported version
// (the page showed it before the user typed on) rather than the one before.
bool builds_on(const Version& saved, const Version& before, const Version& imported) {
    const auto saved_blocks = block_set(saved.content);
    const auto before_blocks = block_set(before.content);
    const auto imported_blocks = block_set(imported.content);
    bool added = false;
    // Every block the import added must be in the save, or the page still held the pre-import
    // text. Example: before {A}, imported {A,B}: a save of {A,B,C} gives true, a save of {A,C}
    // gives false.
    for (const auto& block : imported_blocks) {
        if (before_blocks.contains(block)) continue;
        added = true;
        if (!saved_blocks.contains(block)) return false;
    }
    if (added) return true;
    // The import added no block, so it only removed blocks or changed the title. A save that still
    // holds a removed block was made on the older text.
    for (const auto& block : before_blocks) {
        if (!imported_blocks.contains(block) && saved_blocks.contains(block)) return false;
    }
    // With the blocks settled, the title decides. An import that kept the title leaves nothing to
    // check; otherwise the save must carry the imported title.
    return imported.title == before.title || saved.title == imported.title;
}

// Modification time in whole nanoseconds, size and inode: the three values same_place compares to
// tell whether a file is still the one this machine wrote.
OwnFile place_of(const struct stat& info) {
    OwnFile place;
    place.mtime_ns =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    place.size = static_cast<std::int64_t>(info.st_size);
    place.inode = static_cast<std::uint64_t>(info.st_ino);
    return place;
}

// Where a plain file is on disk (a link or anything else is nullopt).
std::optional<OwnFile> file_place(const Dir& dir, const std::string& name) {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW stats a link itself, so a link fails the S_ISREG test instead of being
    // followed.
    if (::fstatat(dir.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return std::nullopt;
    return place_of(info);
}

bool same_version(const Version& a, const Version& b) {
    // Equal vectors alone do not make two versions the same: the deletion flag, title and content
    // must match as well.
    return compare(a.vector, b.vector) == Order::Equal && a.deleted == b.deleted &&
           a.title == b.title && a.content == b.content;
}

template <typename T>
void append_unique(std::vector<T>& list, const T& value) {
    // The linear search keeps the report's id lists free of duplicates, in the order they were
    // first added.
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

std::string host_name() {
    char buffer[256] = {};
    // The name may take one byte less than the buffer, so the zeroed last byte ends even a
    // truncated name. A failed call or an empty name falls back to a fixed label.
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "本机";
    return buffer;
}

// Walks from the folder up toward the root, at most 64 levels, looking for marker files that
// file-syncing tools leave in a synced tree, and for files named ".sync_*.db" or "._sync_*.db". A
// match at any level counts. If the folder's absolute path cannot be formed, the answer is false.
bool sync_engine_detected(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path here = std::filesystem::absolute(folder, error);
    if (error) return false;
    static constexpr std::string_view kMarkers[] = {".stfolder", ".dropbox", ".dropbox.cache",
                                                    ".nextcloudsync.log", ".owncloudsync.log"};
    for (int depth = 0; depth < 64; ++depth) {
        for (auto marker : kMarkers) {
            if (std::filesystem::exists(here / marker, error)) return true;
        }
        for (const auto& entry : std::filesystem::directory_iterator(here, error)) {
            const std::string name = entry.path().filename().string();
            if ((name.starts_with(".sync_") || name.starts_with("._sync_")) &&
                name.ends_with(".db"))
                return true;
        }
        // The root's parent is the root itself, so the walk stops there, well before 64 levels on
        // an ordinary path.
        if (!here.has_parent_path() || here.parent_path() == here) break;
        here = here.parent_path();
    }
    return false;
}

Engine::Engine(std::filesystem::path data_folder, Clock clock)
    : m_data_folder(std::move(data_folder)), m_clock(clock ? std::move(clock) : Clock(system_ms)) {
    m_settings.device_name = host_name();
    // A missing settings file leaves sync off with no error. A file that does not parse as a JSON
    // object sets m_settings_error, which status() shows in place of the last sync error. A device
    // name replaces the host name only when it is a non-empty string.
    if (auto text = read_small_file(m_data_folder / kSettingsFile)) {
        const json value = json::parse(*text, nullptr, false);
        if (value.is_object()) {
            if (auto it = value.find("folder"); it != value.end() && it->is_string())
                m_settings.folder = *it;
            if (auto it = value.find("deviceName");
                it != value.end() && it->is_string() && !it->get<std::string>().empty()) {
                m_settings.device_name = *it;
            }
        } else {
            m_settings_error = "无法读取 sync.json，同步未启用";
        }
    }
    if (auto text = read_small_file(m_data_folder / kDeviceIdFile)) {
        const std::string id = trim(*text);
        // The id file is used only when its trimmed text is a hex id; otherwise the id stays empty
        // and prepare or set_folder creates one.
        if (is_hex_id(id)) m_device_id = id;
    }
    load_state();
}

// Each field is taken only when it has the right JSON type. A missing, unreadable or malformed
// state file leaves the defaults in place.
void Engine::load_state() {
    auto text = read_small_file(m_data_folder / kStateFile);
    if (!text) return;
    const json value = json::parse(*text, nullptr, false);
    if (!value.is_object()) return;
    if (auto it = value.find("lastExchange"); it != value.end() && it->is_number_integer())
        m_last_exchange = *it;
    if (auto it = value.find("otherDevices"); it != value.end() && it->is_number_integer())
        m_other_devices = *it;
    if (auto it = value.find("lastError"); it != value.end() && it->is_string()) m_last_error = *it;
}

void Engine::save_state() const {
    json out;
    out["lastExchange"] = m_last_exchange ? json(*m_last_exchange) : json(nullptr);
    out["otherDevices"] = m_other_devices;
    out["lastError"] = m_last_error ? json(*m_last_error) : json(nullptr);
    (void)write_small_file(m_data_folder / kStateFile, out.dump() + "\n");
}

void Engine::note_error(std::string message) {
    // The message goes into the running pass's report and also becomes m_last_error, so the status
    // shows the latest one after the pass.
    m_report.errors.push_back(message);
    m_last_error = std::move(message);
}

Status Engine::status() const {
    Status status;
    status.enabled = enabled();
    status.folder = m_settings.folder;
    status.device_name = m_settings.device_name;
    status.device_id = m_device_id;
    status.last_exchange = m_last_exchange;
    status.other_devices = m_other_devices;
    // A settings error outranks the last sync error.
    status.last_error = m_settings_error ? m_settings_error : m_last_error;
    status.engine_detected = m_settings.folder && sync_engine_detected(*m_settings.folder);
    return status;
}

std::expected<Status, std::string> Engine::set_folder(
    db::Database* db, const std::optional<std::string>& path,
    const std::optional<std::string>& device_name) {
    // The new settings are built in a copy, and m_settings changes only after every check has
    // passed and the settings file is written. Any earlier return leaves the old settings in
    // force.
    Settings next = m_settings;
    if (device_name) {
        const std::string name = trim(*device_name);
        next.device_name = name.empty() ? host_name() : name;
    }
    // A null path turns sync off; that is allowed even on a read-only store.
    if (!path) {
        next.folder.reset();
    } else {
        const std::string trimmed = trim(*path);
        if (trimmed.empty()) return std::unexpected(std::string("同步文件夹无效"));
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::absolute(trimmed, error);
        if (error || !std::filesystem::exists(folder, error))
            return std::unexpected("同步文件夹不存在：" + trimmed);
        if (!std::filesystem::is_directory(folder, error))
            return std::unexpected("同步位置不是文件夹：" + trimmed);
        // access() checks that this process can both write into the folder and enter it.
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return std::unexpected("同步文件夹不可写：" + trimmed);
        if (db && sqlite3_db_readonly(db->connection(), "main") == 1) {
            return std::unexpected(std::string(kReadOnlyStore));
        }
        next.folder = folder.lexically_normal().string();
    }
    // The device id is written before the settings. If writing it fails, the settings are left
    // untouched.
    if (m_device_id.empty()) {
        const std::string id = random_hex_id();
        if (auto written = write_small_file(m_data_folder / kDeviceIdFile, id + "\n"); !written) {
            return std::unexpected(written.error());
        }
        m_device_id = id;
    }
    json out;
    out["folder"] = next.folder ? json(*next.folder) : json(nullptr);
    out["deviceName"] = next.device_name;
    if (auto written = write_small_file(m_data_folder / kSettingsFile, out.dump(2) + "\n");
        !written) {
        return std::unexpected(written.error());
    }
    // The comparison is made before m_settings is replaced.
    const bool folder_changed = next.folder != m_settings.folder;
    m_settings = std::move(next);
    m_settings_error.reset();
    // Every cache tied to the old folder's files is dropped: seen file keys, newer-format reports,
    // open folder handles and scan times. The next pass then looks at everything anew.
    if (folder_changed) {
        m_seen_files.clear();
        m_reported_newer.clear();
        m_newer_format_line.reset();
        m_last_error.reset();
        m_root = Dir();
        m_own_notes = Dir();
        // A new folder holds none of our files yet: everything is written again.
        if (db && m_settings.folder && sqlite3_db_readonly(db->connection(), "main") != 1) {
            // An empty written value makes needs_write true for every record that carries this
            // machine's counter. The recorded file places belonged to the old folder, so they are
            // deleted too.
            if (apply_schema(db->connection())) {
                (void)exec(db->connection(), "UPDATE sync_notes SET written = ''");
                (void)exec(db->connection(), "DELETE FROM sync_own_files");
            }
        }
        m_scanned_updated_at.clear();
    }
    save_state();
    return status();
}

std::expected<void, std::string> Engine::writable(db::Database& db) const {
    if (!enabled()) return std::unexpected(std::string(kNotConfigured));
    // sqlite3_db_readonly returns 1 only for a database opened read-only; -1 (no such database)
    // does not block here.
    if (sqlite3_db_readonly(db.connection(), "main") == 1)
        return std::unexpected(std::string(kReadOnlyStore));
    return {};
}

std::expected<void, std::string> Engine::open_folders() {
    // The folder is checked for being set only through writable(), which prepare calls first.
    auto root = Dir::open_root(*m_settings.folder);
    if (!root) return std::unexpected("无法打开同步文件夹：" + root.error());
    auto base = root->child("quillmere", true);
    if (!base) return std::unexpected(base.error());
    auto devices = base->child("devices", true);
    if (!devices) return std::unexpected(devices.error());
    auto own = devices->child(m_device_id, true);
    if (!own) return std::unexpected(own.error());
    // device.json is rewritten only when its text differs, so an unchanged name leaves the file
    // and its modification time alone.
    const std::string device_text = device_file_text(m_settings.device_name);
    auto current = own->read_file("device.json", kMaxDeviceFileBytes);
    if (!current || *current != device_text) {
        if (auto written = own->write_file("device.json", device_text); !written) return written;
    }
    auto notes = own->child("notes", true);
    if (!notes) return std::unexpected(notes.error());
    auto pictures = base->child("pictures", true);
    if (!pictures) return std::unexpected(pictures.error());
    // Left by a write that never finished (the program was killed): only this
    // machine writes here, so whatever temporary file is here is stale.
    if (auto names = notes->names()) {
        for (const auto& name : *names) {
            if (name.starts_with(".quillmere-tmp-")) ::unlinkat(notes->fd(), name.c_str(), 0);
        }
    }
    // Handles are stored only after every folder opened, so a failure keeps the previous handles.
    m_root = std::move(*base);
    m_devices = std::move(*devices);
    m_own_notes = std::move(*notes);
    m_pictures = std::move(*pictures);
    return {};
}

std::expected<void, std::string> Engine::prepare(db::Database& db) {
    // Runs at the start of every pass and every committed note, in this order: writable check,
    // device id, schema, folders.
    if (auto ok = writable(db); !ok) return ok;
    if (m_device_id.empty()) {
        const std::string id = random_hex_id();
        if (auto written = write_small_file(m_data_folder / kDeviceIdFile, id + "\n"); !written)
            return written;
        m_device_id = id;
    }
    if (auto schema = apply_schema(db.connection()); !schema) return schema;
    return open_folders();
}

void Engine::bump(Version& version) const {
    // This machine's counter goes up by one and the version is stamped with the clock, the device
    // id and the device name, so each local change is later than the version it came from.
    version.vector[m_device_id] += 1;
    version.stamp = m_clock();
    version.device = m_device_id;
    version.device_name = m_settings.device_name;
}

// Compares this machine's counter in the current vector with its counter in the vector recorded at
// the last write. Example: version {me:5} with written {me:4} gives true, and with written {me:5}
// gives false. A version without this machine's counter has nothing of this machine's to write. An
// empty written value counts as nothing written yet.
bool Engine::needs_write(const NoteRecord& record) const {
    const auto mine = record.version.vector.find(m_device_id);
    if (mine == record.version.vector.end()) return false;
    const VersionVector written = vector_from_json(record.written.empty() ? "{}" : record.written);
    const auto it = written.find(m_device_id);
    return it == written.end() || it->second < mine->second;
}

// The version is taken by value, so only the copy that goes into the text is re-attributed.
std::string Engine::own_file_text(Version version) const {
    // What this machine's file holds is, to every other machine, this
    // machine's version: the tie-break and a conflict copy's uid see it so.
    version.device = m_device_id;
    version.device_name = m_settings.device_name;
    return note_file_text(version);
}

std::expected<void, std::string> Engine::write_own(db::Database& db, NoteRecord& record,
                                                   Report& report) {
    const std::string uid = record.version.uid;
    // Its file is written once the version found in it has been merged.
    if (uid == m_absorbing) return {};
    // Never replace a version that another writer left in our file unread.
    const OwnFileLook look = absorb_own_file(db, uid, report);
    // A newer-format file in this machine's folder is left in place rather than overwritten, and
    // the write fails with its message.
    if (look.state == OwnFileState::Newer) return std::unexpected(look.message);
    // The merge may have changed or removed the record, so it is read again. It is written only if
    // the merged version still carries an unwritten counter of this machine.
    if (look.state == OwnFileState::Absorbed) {
        auto current = record_by_uid(db.connection(), uid);
        if (!current) return std::unexpected(current.error());
        if (!*current) return {};
        record = std::move(**current);
        if (!needs_write(record)) return {};
    }
    return write_own_file(db, record, report);
}

std::expected<void, std::string> Engine::write_own_file(db::Database& db, NoteRecord& record,
                                                        Report& report) {
    // The record's version is attributed to this machine here as well, so the record matches the
    // text being written.
    record.version.device = m_device_id;
    record.version.device_name = m_settings.device_name;
    const std::string name = record.version.uid + ".json";
    const std::string text = own_file_text(record.version);
    if (auto written = m_own_notes.write_file(name, text); !written) return written;
    // The written vector is set only after the file write succeeded. A failed write leaves
    // needs_write true, so the next call tries again.
    record.written = vector_json(record.version.vector);
    ++report.written;
    if (auto ok = put_record(db.connection(), record); !ok) return ok;
    // Kept so that reading this file back is known to bring nothing new.
    auto place = file_place(m_own_notes, name);
    // If the file cannot be stat'ed, no place is kept. A later absorb_own_file then compares the
    // hash, or failing that the written vector and the text, instead.
    if (!place) return {};
    place->sha256 = sha256_hex(text);
    return put_own_file(db.connection(), record.version.uid, *place);
}

// Decides whether this machine's own file still holds what this machine wrote, cheapest test
// first. The same recorded place means ours, without a read. Next a matching hash. Last, for files
// written before hashes were kept, the record's written vector equals its version and the text is
// what own_file_text gives. Anything else is parsed and merged.
Engine::OwnFileLook Engine::absorb_own_file(db::Database& db, const std::string& uid,
                                            Report& report) {
    sqlite3* connection = db.connection();
    const std::string name = uid + ".json";
    const std::string path = m_device_id + "/" + name;
    struct stat info {};
    // No file at all is Missing, not an error; write_own then just writes it.
    if (::fstatat(m_own_notes.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {OwnFileState::Missing, {}};
    if (!S_ISREG(info.st_mode)) return {OwnFileState::Unreadable, "不是普通文件"};
    OwnFile place = place_of(info);
    auto known = own_file(connection, uid);
    if (!known) return {OwnFileState::Unreadable, known.error()};
    if (*known && (*known)->same_place(place)) return {OwnFileState::Ours, {}};
    auto text = m_own_notes.read_file(name, kMaxNoteFileBytes);
    if (!text) return {OwnFileState::Unreadable, text.error()};
    place.sha256 = sha256_hex(*text);
    bool ours = *known && (*known)->sha256 == place.sha256;
    auto record = record_by_uid(connection, uid);
    if (!ours && record && *record) {
        // Written by this machine before it kept the hash of what it wrote.
        const NoteRecord& held = **record;
        ours = held.written == vector_json(held.version.vector) &&
               *text == own_file_text(held.version);
    }
    if (ours) {
        // Moved or touched (a sync engine putting it back): still our version.
        (void)put_own_file(connection, uid, place);
        return {OwnFileState::Ours, {}};
    }
    auto version = parse_note_file(*text, uid);
    if (!version) {
        if (version.error().kind == ParseFailure::NewerFormat)
            return {OwnFileState::Newer, "跳过较新格式的笔记文件：" + path};
        return {OwnFileState::Unreadable, version.error().message};
    }
    // The file sits in this machine's folder, so its version is attributed to this machine whoever
    // wrote it.
    version->device = m_device_id;
    version->device_name = m_settings.device_name;
    version->content = clean_imported_content(version->content);
    merge_own_version(db, *version, place, report);
    return {OwnFileState::Absorbed, {}};
}

void Engine::merge_own_version(db::Database& db, const Version& found, const OwnFile& file,
                               Report& report) {
    sqlite3* connection = db.connection();
    // Merged as one more version, with the same rules as another machine's;
    // writes of this note wait until the merge is done.
    auto before = record_by_uid(connection, found.uid);
    // While m_absorbing is set, write_own skips this uid. The file is written below, once the
    // merge is done.
    m_absorbing = found.uid;
    apply_remote(db, found, true);
    m_absorbing.clear();
    auto current = record_by_uid(connection, found.uid);
    if (!current || !*current) return;
    NoteRecord record = std::move(**current);
    // The merge ended on exactly the file's version. Marking it written, with the file's place,
    // avoids rewriting the same text.
    if (same_version(record.version, found)) {
        // The note now is what the file holds: the file stays as it is.
        record.written = vector_json(record.version.vector);
        if (auto ok = put_record(connection, record); !ok) {
            note_error(ok.error());
            return;
        }
        (void)put_own_file(connection, found.uid, file);
        return;
    }
    // True when the merge left the stored version exactly as it was before.
    const bool unchanged = before && *before && same_version((**before).version, record.version);
    if (compare(found.vector, record.version.vector) != Order::Before || !unchanged) {
        // The other writer used this machine's counter, or the merge made a
        // new text: ours goes past both, so the file written now supersedes
        // the version found in it everywhere.
        bump(record.version);
        if (auto ok = remember_version(connection, record.version); !ok) {
            note_error(ok.error());
            return;
        }
    }
    // Otherwise the stored version is already later than the file's and unchanged, so it is
    // written with its vector as it stands.
    if (auto ok = write_own_file(db, record, report); !ok) note_error(ok.error());
}

// Maps a local pasted picture to its name in the shared pictures folder. A name that
// sanitize_image_filename would alter is refused. A picture fetched from the shared folder (the
// "sync-" prefix) maps back by dropping the prefix. Otherwise the remembered name is used while
// that shared file exists. Failing that, the bytes are read and named by their SHA-256 hex plus
// the extension, and copied into the shared folder if no file of that name is there.
std::optional<std::string> Engine::portable_picture_name(db::Database& db,
                                                         std::string_view local_name) {
    auto checked = images::sanitize_image_filename(local_name);
    if (!checked || *checked != local_name) return std::nullopt;
    auto images_dir = images::pasted_images_dir(m_data_folder);
    if (!images_dir) return std::nullopt;
    auto images = Dir::open_root(images_dir->string());
    if (!images) return std::nullopt;
    if (local_name.starts_with(kLocalPicturePrefix)) {
        if (auto portable = checked_picture_name(local_name.substr(kLocalPicturePrefix.size()))) {
            // A fetched picture that is missing locally is queued for fetch_wanted_pictures.
            if (!images->has_file(local_name)) m_wanted_pictures.insert(*portable);
            return portable;
        }
    }
    auto known = portable_picture(db.connection(), local_name);
    if (known && *known && m_pictures.has_file(**known)) return *known;
    auto bytes = images->read_file(local_name, kMaxPictureBytes);
    // If the local bytes cannot be read, the remembered name is returned even though its shared
    // file is absent.
    if (!bytes) return known && *known ? *known : std::optional<std::string>();
    const std::string portable = sha256_hex(*bytes) + "." + picture_extension(local_name);
    (void)put_picture(db.connection(), local_name, portable);
    if (!m_pictures.has_file(portable)) {
        if (auto written = m_pictures.write_file(portable, *bytes); !written)
            note_error(written.error());
    }
    return portable;
}

// The reverse mapping. A local file known to carry this portable name (one this machine shared
// itself) is preferred. Otherwise the name is "sync-" plus the portable name, returned even before
// the file exists and queued for fetching if it is absent.
std::optional<std::string> Engine::local_picture_name(db::Database& db,
                                                      std::string_view portable_name) {
    auto checked = checked_picture_name(portable_name);
    if (!checked) return std::nullopt;
    auto images_dir = images::pasted_images_dir(m_data_folder);
    if (!images_dir) return std::nullopt;
    auto images = Dir::open_root(images_dir->string());
    if (!images) return std::nullopt;
    if (auto own = local_picture(db.connection(), *checked); own && *own && images->has_file(**own))
        return **own;
    const std::string local = std::string(kLocalPicturePrefix) + *checked;
    if (!images->has_file(local)) m_wanted_pictures.insert(*checked);
    return local;
}

// Copies each wanted picture from the shared folder into the local images folder. A picture leaves
// the set once it is present locally or has been copied; the rest stay for the next call.
void Engine::fetch_wanted_pictures() {
    if (m_wanted_pictures.empty() || !m_pictures.valid()) return;
    auto images_dir = images::pasted_images_dir(m_data_folder);
    if (!images_dir) return;
    auto images = Dir::open_root(images_dir->string());
    if (!images) return;
    for (auto it = m_wanted_pictures.begin(); it != m_wanted_pictures.end();) {
        const std::string local = std::string(kLocalPicturePrefix) + *it;
        if (images->has_file(local)) {
            it = m_wanted_pictures.erase(it);
            continue;
        }
        auto bytes = m_pictures.read_file(*it, kMaxPictureBytes);
        // Not there yet, or still being written: the next pass tries again.
        if (!bytes || sha256_hex(*bytes) != it->substr(0, 64)) {
            ++it;
            continue;
        }
        if (auto written = images->write_file(local, *bytes); !written) {
            note_error(written.error());
            ++it;
            continue;
        }
        it = m_wanted_pictures.erase(it);
    }
}

std::string Engine::portable_content(db::Database& db, std::string_view content) {
    sqlite3* connection = db.connection();
    // Links to local note ids become note uids and picture names become portable names through the
    // two callbacks; a failed lookup gives to_portable nullopt.
    return clean_imported_content(to_portable(
        content,
        [&](std::int64_t id) -> std::optional<std::string> {
            auto uid = uid_of_note(connection, id);
            return uid ? *uid : std::nullopt;
        },
        [&](std::string_view name) { return portable_picture_name(db, name); }));
}

std::string Engine::local_content(db::Database& db, std::string_view portable) {
    sqlite3* connection = db.connection();
    // Text that is not a hex id is refused before any database lookup.
    return to_local(
        portable,
        [&](std::string_view uid) -> std::optional<std::int64_t> {
            if (!is_hex_id(uid)) return std::nullopt;
            auto id = note_of_uid(connection, uid);
            return id ? *id : std::nullopt;
        },
        [&](std::string_view name) { return local_picture_name(db, name); });
}

// Compares the note as the page saved it with the record's version, and makes a new local version
// when they differ. There are three cases: unchanged (only a pending write is done), no record yet
// (a fresh uid and a first version), or a change. A change made on a page that still showed the
// text from before an import is merged with the imported version instead of replacing it.
std::expected<void, std::string> Engine::detect_change(db::Database& db, const models::Note& note,
                                                       std::optional<NoteRecord> record,
                                                       Report& report) {
    sqlite3* connection = db.connection();
    const std::string portable = portable_content(db, note.content);
    // The content is compared in portable form, because the record stores portable content.
    if (record && !record->version.deleted && record->note_id == note.id &&
        record->version.title == note.title && record->version.content == portable) {
        m_before_import.erase(note.id);
        if (needs_write(*record)) return write_own(db, *record, report);
        return {};
    }
    if (!record) {
        NoteRecord fresh;
        fresh.note_id = note.id;
        fresh.version.uid = random_hex_id();
        fresh.version.title = note.title;
        fresh.version.content = portable;
        fresh.version.created_at = note.created_at;
        fresh.version.updated_at = note.updated_at;
        bump(fresh.version);
        if (auto ok = put_record(connection, fresh); !ok) return ok;
        if (auto ok = remember_version(connection, fresh.version); !ok) return ok;
        return write_own(db, fresh, report);
    }
    Version saved = record->version;
    saved.title = note.title;
    saved.content = portable;
    saved.deleted = false;
    saved.updated_at = note.updated_at;
    auto before = m_before_import.find(note.id);
    // m_before_import holds the version apply_result replaced with an import. It is used once, at
    // the next save of that note, and then erased.
    if (before != m_before_import.end() && !builds_on(saved, before->second, record->version)) {
        // The page's edit began before an import changed this note: it is one
        // more version, concurrent with the imported one.
        const Version imported = record->version;
        const Version earlier = before->second;
        m_before_import.erase(before);
        // Example: earlier {me:4} and imported {me:6,other:2} give {me:6}, and the bump makes it
        // {me:7}. That is concurrent with the import, since each lacks part of the other. Without
        // the max, the bump would reuse a counter value the import already carries.
        saved.vector = earlier.vector;
        saved.vector[m_device_id] =
            std::max(saved.vector[m_device_id],
                     imported.vector.count(m_device_id) ? imported.vector.at(m_device_id) : 0);
        bump(saved);
        (void)remember_version(connection, earlier);
        auto ancestor = common_ancestor(connection, saved.uid, saved, imported);
        MergeResult merged = merge_versions(saved, imported, ancestor ? *ancestor : std::nullopt);
        record->version = saved;
        if (auto ok = apply_result(db, *record, merged.result, false); !ok) return ok;
        if (merged.copy) {
            ++report.conflicts;
            ++m_report.conflicts;
            auto existing = record_by_uid(connection, merged.copy->uid);
            // The conflict copy gets a note of its own only when no record exists for its uid yet.
            if (existing && !*existing) {
                NoteRecord copy;
                copy.version.uid = merged.copy->uid;
                if (auto ok = apply_result(db, copy, *merged.copy, false); !ok) return ok;
            }
        }
        auto current = record_by_uid(connection, saved.uid);
        // The merged record is read again and written only if it carries an unwritten counter of
        // this machine.
        if (current && *current && needs_write(**current)) return write_own(db, **current, report);
        return {};
    }
    if (before != m_before_import.end()) m_before_import.erase(before);
    // A note deleted here and typed into again (its row came back) lives on.
    bump(saved);
    record->version = saved;
    record->note_id = note.id;
    if (auto ok = put_record(connection, *record); !ok) return ok;
    if (auto ok = remember_version(connection, saved); !ok) return ok;
    return write_own(db, *record, report);
}

std::expected<void, std::string> Engine::delete_here(db::Database& db, NoteRecord record,
                                                     Report& report) {
    // A note whose row is gone becomes a tombstone: unlinked from the note id, marked deleted,
    // bumped and written, so the other machines delete it too.
    record.note_id.reset();
    record.version.deleted = true;
    bump(record.version);
    if (auto ok = put_record(db.connection(), record); !ok) return ok;
    if (auto ok = remember_version(db.connection(), record.version); !ok) return ok;
    return write_own(db, record, report);
}

std::expected<void, std::string> Engine::export_local_changes(db::Database& db, Report& report) {
    auto notes = db.list_notes(std::nullopt);
    if (!notes) return std::unexpected(notes.error());
    auto records = all_records(db.connection());
    if (!records) return std::unexpected(records.error());
    // Linked records are indexed by note id. Records without a note id are tombstones or versions
    // not held as a note here.
    std::map<std::int64_t, NoteRecord> by_note;
    std::vector<NoteRecord> unlinked;
    for (auto& record : *records) {
        if (record.note_id) {
            by_note.emplace(*record.note_id, std::move(record));
        } else {
            unlinked.push_back(std::move(record));
        }
    }
    // Our own files that went missing (a folder cleaned by hand) are written again.
    std::set<std::string> own_files;
    if (auto names = m_own_notes.names()) own_files.insert(names->begin(), names->end());
    // Notes changed since the last scan (every note on the first) are written
    // in the pass's steps, a few at a time, read afresh when their turn comes.
    std::set<std::int64_t> present;
    for (const auto& note : *notes) {
        present.insert(note.id);
        auto it = by_note.find(note.id);
        if (it != by_note.end()) {
            const NoteRecord& record = it->second;
            // Only a record written at least once can have its file missing.
            const bool file_missing =
                !record.written.empty() && !own_files.contains(record.version.uid + ".json");
            auto seen = m_scanned_updated_at.find(note.id);
            if (!file_missing && seen != m_scanned_updated_at.end() &&
                seen->second == note.updated_at && !needs_write(record)) {
                continue;
            }
        }
        // Queued with an empty device and the note id as its name; read_one hands such entries to
        // export_one.
        m_queue.push_back({std::string(), std::to_string(note.id)});
    }
    for (auto& [id, record] : by_note) {
        if (present.contains(id)) continue;
        m_scanned_updated_at.erase(id);
        // A linked record whose note is no longer listed is deleted at once, not queued.
        if (auto ok = delete_here(db, record, report); !ok) note_error(ok.error());
    }
    for (auto& record : unlinked) {
        // Clearing written makes needs_write true for every such record that carries this
        // machine's counter.
        if (!record.written.empty() && !own_files.contains(record.version.uid + ".json"))
            record.written.clear();
        if (needs_write(record)) {
            if (auto ok = write_own(db, record, report); !ok) note_error(ok.error());
        }
    }
    return {};
}

void Engine::export_one(db::Database& db, std::int64_t id) {
    auto note = db.get_note(id);
    // The note is read afresh at its turn in the queue, since pages may have saved it after the
    // scan.
    if (!note) return;  // deleted meanwhile: the next pass writes the delete
    std::optional<NoteRecord> record;
    if (auto uid = uid_of_note(db.connection(), id); uid && *uid) {
        if (auto found = record_by_uid(db.connection(), **uid); found && *found) {
            record = std::move(**found);
            if (!record->written.empty() && !m_own_notes.has_file(record->version.uid + ".json")) {
                record->written.clear();
            }
        }
    }
    if (auto ok = detect_change(db, *note, std::move(record), m_report); !ok) {
        note_error(ok.error());
        return;
    }
    // The scan time is updated only after success, so a note that failed is queued again on the
    // next pass.
    m_scanned_updated_at[id] = note->updated_at;
}

// Resets the pass and prepares the folders. Local changes are exported first, then device folders
// are listed in sorted order and each note file whose key differs from the one last applied is
// queued. Other machines count only when their device.json parses. If any setup step fails, the
// error is returned and no pass starts.
std::expected<void, std::string> Engine::begin_pass(db::Database& db) {
    m_report = Report{};
    m_queue.clear();
    m_next = 0;
    m_notes_arrived = false;
    if (auto ok = prepare(db); !ok) {
        // A failure while sync is off is not kept as the last error.
        if (enabled()) {
            m_last_error = ok.error();
            save_state();
        }
        return ok;
    }
    // Files of a newer format stay skipped, and the status keeps saying so.
    m_last_error = m_newer_format_line;
    if (auto ok = export_local_changes(db, m_report); !ok) {
        note_error(ok.error());
        return ok;
    }
    auto devices = m_devices.names();
    if (!devices) {
        note_error(devices.error());
        return std::unexpected(devices.error());
    }
    std::sort(devices->begin(), devices->end());
    auto own_files = all_own_files(db.connection());
    if (!own_files) {
        note_error(own_files.error());
        return std::unexpected(own_files.error());
    }
    int others = 0;
    for (const auto& device : *devices) {
        // Only entries named by a hex id are device folders; anything else is ignored.
        if (!is_hex_id(device)) continue;
        auto folder = m_devices.child(device, false);
        if (!folder) continue;  // a link or not a folder: never followed
        if (device != m_device_id) {
            auto text = folder->read_file("device.json", kMaxDeviceFileBytes);
            if (!text) continue;  // not written yet: no news
            auto info = parse_device_file(*text);
            if (!info) {
                // A newer-format device is reported once until the folder changes, and its notes
                // are skipped.
                if (info.error().kind == ParseFailure::NewerFormat &&
                    m_reported_newer.insert(device + "/device.json").second) {
                    m_newer_format_line = "跳过较新格式的设备：" + device;
                    note_error(*m_newer_format_line);
                }
                continue;
            }
            m_device_names[device] = info->name;
            ++others;
        }
        auto notes = folder->child("notes", false);
        if (!notes) continue;
        auto names = notes->names();
        if (!names) continue;
        std::sort(names->begin(), names->end());
        for (const auto& name : *names) {
            auto parsed = parse_note_file_name(name);
            if (!parsed) continue;
            struct stat info {};
            if (::fstatat(notes->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(info.st_mode)) {
                continue;
            }
            // Conflict files in this machine's folder are read like any other machine's files.
            if (device == m_device_id && !parsed->conflict) {
                // This machine's own file is read only when it is no longer
                // the file this machine wrote (another writer replaced it).
                auto known = own_files->find(parsed->uid);
                if (known != own_files->end() && known->second.same_place(place_of(info))) continue;
            }
            // A file is read again only when its modification time, size or inode differs from
            // those seen when it was last applied.
            const FileKey key{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                                  info.st_mtim.tv_nsec,
                              static_cast<std::int64_t>(info.st_size),
                              static_cast<std::uint64_t>(info.st_ino)};
            const std::string path = device + "/" + name;
            auto seen = m_seen_files.find(path);
            if (seen != m_seen_files.end() && seen->second == key) continue;
            m_queue.push_back({device, name});
        }
    }
    // Counts only devices whose device.json parsed in this pass.
    m_other_devices = others;
    m_pass_running = true;
    return {};
}

// Handles up to `files` queued entries and returns whether more remain. The caller repeats until
// false, then calls finish_pass.
bool Engine::step(db::Database& db, std::size_t files) {
    if (!m_pass_running) return false;
    if (sqlite3_db_readonly(db.connection(), "main") == 1) {
        note_error(std::string(kReadOnlyStore));
        // Moving past the end empties the queue, so this and later steps return false and
        // finish_pass can run.
        m_next = m_queue.size();
        return false;
    }
    for (std::size_t done = 0; done < files && m_next < m_queue.size(); ++done)
        read_one(db, m_queue[m_next++]);
    return m_next < m_queue.size();
}

void Engine::read_one(db::Database& db, const Queued& file) {
    // An entry with no device is a local note queued by export_local_changes; its name is the note
    // id.
    if (file.device.empty()) {
        export_one(db, std::stoll(file.name));
        return;
    }
    auto folder = m_devices.child(file.device, false);
    if (!folder) return;
    auto notes = folder->child("notes", false);
    if (!notes) return;
    struct stat info {};
    // A file removed since the listing is skipped without being marked seen.
    if (::fstatat(notes->fd(), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    const FileKey key{
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        static_cast<std::int64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino)};
    const std::string path = file.device + "/" + file.name;
    // This machine's own note files go through absorb_own_file, which tells this machine's own
    // writes from another writer's.
    if (file.device == m_device_id) {
        if (auto own = parse_note_file_name(file.name); own && !own->conflict) {
            const OwnFileLook look = absorb_own_file(db, own->uid, m_report);
            if (look.state == OwnFileState::Unreadable) {
                m_report.errors.push_back("无法读取 " + path + "：" + look.message);
            } else if (look.state == OwnFileState::Newer) {
                // A newer-format file is marked seen, so it is not read again each pass until it
                // changes, and it is reported once.
                m_seen_files[path] = key;
                if (m_reported_newer.insert(path).second) {
                    m_newer_format_line = look.message;
                    note_error(look.message);
                }
            }
            return;
        }
    }
    auto text = notes->read_file(file.name, kMaxNoteFileBytes);
    if (!text) {
        m_report.errors.push_back("无法读取 " + path + "：" + text.error());
        return;
    }
    auto parsed_name = parse_note_file_name(file.name);
    if (!parsed_name) return;
    auto version = parse_note_file(*text, parsed_name->uid);
    if (!version) {
        if (version.error().kind == ParseFailure::NewerFormat) {
            m_seen_files[path] = key;
            if (m_reported_newer.insert(path).second) {
                m_newer_format_line = "跳过较新格式的笔记文件：" + path;
                note_error(*m_newer_format_line);
            }
        } else {
            // Torn or still being written: read again next time.
            m_report.errors.push_back("无法读取 " + path + "：" + version.error().message);
        }
        return;
    }
    version->device = file.device;
    auto name = m_device_names.find(file.device);
    // The device name comes from that device's device.json. It falls back to this machine's own
    // name for its own folder, and is empty otherwise.
    version->device_name = name != m_device_names.end() ? name->second
                           : file.device == m_device_id ? m_settings.device_name
                                                        : std::string();
    version->content = clean_imported_content(version->content);
    apply_remote(db, *version);
    // The file is marked seen only after its version was applied; every failure above leaves it to
    // be read again.
    m_seen_files[path] = key;
}

// Merges one version read from a file into the stored record. With no record, the note is created,
// or kept as a tombstone if deleted. Otherwise an unscanned local edit first becomes a version
// through detect_change. merge_versions, or merge_concurrent when the vectors cannot be trusted,
// then picks the result, and apply_result stores it. A conflict copy becomes a note of its own,
// and this machine's file is rewritten if the result carries an unwritten counter of this machine.
void Engine::apply_remote(db::Database& db, const Version& remote, bool own_file) {
    sqlite3* connection = db.connection();
    auto found = record_by_uid(connection, remote.uid);
    if (!found) {
        note_error(found.error());
        return;
    }
    // A version in this machine's own file that this machine never held, yet
    // under a vector it has seen: another writer used this machine's counter,
    // so the vectors cannot tell which came first.
    bool unseen = false;
    if (own_file && *found && seen_by(remote.vector, (**found).version.vector)) {
        auto known = remembers(connection, remote);
        unseen = known && !*known;
    }
    (void)remember_version(connection, remote);
    if (!*found) {
        NoteRecord record;
        record.version.uid = remote.uid;
        if (remote.deleted) {
            // A note deleted before it ever arrived: kept as a tombstone, so a
            // later edit still dominates it properly.
            record.version = remote;
            (void)put_record(connection, record);
            return;
        }
        if (auto ok = apply_result(db, record, remote, false); !ok) {
            note_error(ok.error());
            return;
        }
        ++m_report.imported;
        m_notes_arrived = true;
        return;
    }
    NoteRecord record = std::move(**found);
    if (record.note_id) {
        // Typed here since the last scan: the change joins the merge as ours.
        auto note = db.get_note(*record.note_id);
        if (note) {
            auto seen = m_scanned_updated_at.find(note->id);
            if (seen == m_scanned_updated_at.end() || seen->second != note->updated_at) {
                if (auto ok = detect_change(db, *note, record, m_report); !ok)
                    note_error(ok.error());
                m_scanned_updated_at[note->id] = note->updated_at;
                auto again = record_by_uid(connection, remote.uid);
                if (!again || !*again) return;
                record = std::move(**again);
            }
        }
    }
    auto ancestor = common_ancestor(connection, remote.uid, record.version, remote);
    const std::optional<Version> base = ancestor ? *ancestor : std::nullopt;
    MergeResult merged = unseen ? merge_concurrent(record.version, remote, base)
                                : merge_versions(record.version, remote, base);
    // The local version wins with its vector unchanged, so nothing is stored or written.
    if (merged.outcome == Outcome::KeepLocal && merged.result.vector == record.version.vector)
        return;
    if (auto ok = apply_result(db, record, merged.result, merged.revived); !ok) {
        note_error(ok.error());
        return;
    }
    // Only outcomes other than KeepLocal count as imports.
    if (merged.outcome != Outcome::KeepLocal) ++m_report.imported;
    if (merged.copy) {
        ++m_report.conflicts;
        auto existing = record_by_uid(connection, merged.copy->uid);
        if (existing && !*existing) {
            NoteRecord copy;
            copy.version.uid = merged.copy->uid;
            if (auto ok = apply_result(db, copy, *merged.copy, false); !ok) note_error(ok.error());
        }
    }
    if (auto current = record_by_uid(connection, remote.uid);
        current && *current && needs_write(**current)) {
        if (auto ok = write_own(db, **current, m_report); !ok) note_error(ok.error());
    }
}

// Writes a merged version into the notes table and the record. A deleted result removes the linked
// note. Otherwise the note is created when it has no link, or saved when its title or content
// differ, with links and picture names mapped back to local ones. The scan time is set to the
// saved updated_at, so the next export does not take the import for a local edit.
std::expected<void, std::string> Engine::apply_result(db::Database& db, NoteRecord& record,
                                                      const Version& result, bool revived) {
    sqlite3* connection = db.connection();
    const Version before = record.version;
    const bool text_changed = before.title != result.title || before.content != result.content;
    if (result.deleted) {
        if (record.note_id) {
            if (auto ok = db.delete_note(*record.note_id); !ok) return ok;
            m_scanned_updated_at.erase(*record.note_id);
            m_before_import.erase(*record.note_id);
            append_unique(m_report.deleted, *record.note_id);
            record.note_id.reset();
        }
    } else if (!record.note_id || text_changed) {
        const std::string content = local_content(db, result.content);
        std::int64_t id = 0;
        if (record.note_id) {
            id = *record.note_id;
            // The text the page may still show is kept, so detect_change can merge an edit begun
            // before this import.
            if (!before.deleted) m_before_import[id] = before;
        } else {
            auto created = db.create_note();
            if (!created) return std::unexpected(created.error());
            id = created->id;
            record.note_id = id;
            if (revived) append_unique(m_report.revived, id);
        }
        auto saved = db.save_note(id, result.title, content);
        if (!saved) return std::unexpected(saved.error());
        m_scanned_updated_at[id] = saved->updated_at;
        append_unique(m_report.changed, id);
    }
    // written is preserved across the overwrite: the file on disk still holds what was written
    // before, and needs_write compares against it.
    const std::string written = record.written;
    record.version = result;
    record.written = written;
    if (auto ok = put_record(connection, record); !ok) return ok;
    return remember_version(connection, result);
}

// A note that arrived before the notes it links to kept portable links. After a pass that imported
// notes, every note still containing the portable prefix is mapped again, and saved only if
// something changed.
void Engine::map_arrived_links(db::Database& db) {
    auto notes = db.list_notes_containing(kPortableNotePrefix);
    if (!notes) return;
    for (const auto& note : *notes) {
        const std::string mapped = local_content(db, note.content);
        if (mapped == note.content) continue;
        auto saved = db.save_note(note.id, note.title, mapped);
        if (!saved) continue;
        m_scanned_updated_at[note.id] = saved->updated_at;
        append_unique(m_report.changed, note.id);
    }
}

Report Engine::finish_pass(db::Database& db) {
    // Only a pass that began successfully maps links, fetches pictures and stamps the exchange
    // time. The state is saved and the report handed over either way, leaving an empty one behind.
    if (m_pass_running) {
        if (m_notes_arrived) map_arrived_links(db);
        fetch_wanted_pictures();
        m_last_exchange = m_clock();
    }
    m_pass_running = false;
    save_state();
    Report report = std::move(m_report);
    m_report = Report{};
    return report;
}

std::expected<Report, std::string> Engine::sync_now(db::Database& db) {
    if (auto ok = begin_pass(db); !ok) {
        m_pass_running = false;
        m_report = Report{};
        return std::unexpected(ok.error());
    }
    // Runs the whole pass in steps of 64 queued entries.
    while (step(db, 64)) {
    }
    return finish_pass(db);
}

// Exports one note right after the page saved it, outside any pass. A running pass's report is set
// aside and restored, so this note's report stays separate. A note that no longer exists becomes a
// delete when it has a record.
Report Engine::note_committed(db::Database& db, std::int64_t id) {
    Report report;
    if (!enabled()) return report;
    if (auto ok = prepare(db); !ok) {
        report.errors.push_back(ok.error());
        m_last_error = ok.error();
        return report;
    }
    Report saved = std::move(m_report);
    m_report = Report{};
    auto note = db.get_note(id);
    std::expected<void, std::string> done;
    if (note) {
        auto uid = uid_of_note(db.connection(), id);
        std::optional<NoteRecord> record;
        if (uid && *uid) {
            auto found = record_by_uid(db.connection(), **uid);
            if (found && *found) record = std::move(**found);
        }
        done = detect_change(db, *note, std::move(record), m_report);
        if (done) m_scanned_updated_at[id] = note->updated_at;
    } else {
        auto uid = uid_of_note(db.connection(), id);
        if (uid && *uid) {
            auto found = record_by_uid(db.connection(), **uid);
            if (found && *found) done = delete_here(db, std::move(**found), m_report);
        }
        m_scanned_updated_at.erase(id);
    }
    if (!done) note_error(done.error());
    fetch_wanted_pictures();
    report = std::move(m_report);
    m_report = std::move(saved);
    return report;
}

// The folders whose changes should start a pass: devices/, each other device's notes folder (not
// links, and not this machine's own), and pictures. A listing error just yields fewer folders.
std::vector<std::filesystem::path> Engine::watched_folders() const {
    std::vector<std::filesystem::path> out;
    if (!m_settings.folder) return out;
    const std::filesystem::path devices =
        std::filesystem::path(*m_settings.folder) / "quillmere" / "devices";
    out.push_back(devices);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
        const std::string name = entry.path().filename().string();
        if (!is_hex_id(name) || name == m_device_id || entry.is_symlink(error)) continue;
        out.push_back(entry.path() / "notes");
    }
    out.push_back(std::filesystem::path(*m_settings.folder) / "quillmere" / "pictures");
    return out;
}

// Builds a one-line status from the settings and state files alone, without an Engine. The last
// exchange is shown in local time to the second. Without a folder string in the settings, the
// answer is kNotConfigured.
std::string status_line(const std::filesystem::path& data_folder) {
    auto text = read_small_file(data_folder / kSettingsFile);
    if (!text) return std::string(kNotConfigured);
    const json settings = json::parse(*text, nullptr, false);
    if (!settings.is_object() || !settings.contains("folder") || !settings["folder"].is_string()) {
        return std::string(kNotConfigured);
    }
    std::string name = host_name();
    if (settings.contains("deviceName") && settings["deviceName"].is_string())
        name = settings["deviceName"];
    std::string line = "同步文件夹：" + settings["folder"].get<std::string>() + " · 本机：" + name;
    json state = json::object();
    if (auto state_text = read_small_file(data_folder / kStateFile)) {
        state = json::parse(*state_text, nullptr, false);
        if (!state.is_object()) state = json::object();
    }
    std::string last = "从未";
    if (state.contains("lastExchange") && state["lastExchange"].is_number_integer()) {
        const std::time_t seconds =
            static_cast<std::time_t>(state["lastExchange"].get<std::int64_t>() / 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
        last = buffer;
    }
    line += " · 上次同步：" + last;
    const int others = state.contains("otherDevices") && state["otherDevices"].is_number_integer()
                           ? state["otherDevices"].get<int>()
                           : 0;
    line += " · 其他设备：" + std::to_string(others);
    std::string error = "无";
    if (state.contains("lastError") && state["lastError"].is_string()) error = state["lastError"];
    line += " · 最近错误：" + error;
    return line;
}

}  // namespace quillmere::sync
