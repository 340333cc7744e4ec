#include "export/export_notes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>

#include "export/file_names.hpp"
#include "export/markdown.hpp"
#include "images/pasted_images.hpp"
#include "images/sha256.hpp"
#include "store/snapshot.hpp"

namespace quillmere::exporting {
namespace {

namespace fs = std::filesystem;
using images::Sha256;
using images::sha256_hex;
using nlohmann::json;

constexpr std::string_view kPicturesFolder = "images";
constexpr std::size_t kManifestLimit = 64 << 20;  // far beyond any real record

std::string system_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

/// Everything this export created, removed again when it fails.
class CreatedPaths {
public:
    void add(fs::path path) { m_paths.push_back(std::move(path)); }
    void commit() { m_paths.clear(); }
    ~CreatedPaths() {
        std::error_code ignored;
        // Newest first: files before the folders that hold them. fs::remove
        // leaves a folder alone that holds anything this export did not make.
        for (auto it = m_paths.rbegin(); it != m_paths.rend(); ++it) fs::remove(*it, ignored);
    }

private:
    std::vector<fs::path> m_paths;
};

/// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    /// Closes now, answering close's errno (0 when it worked).
    int close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

int open_retrying(const fs::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

/// Reads `fd` to its end, handing each piece to `take`.
template <typename Take>
std::expected<void, std::string> read_all(int fd, Take&& take) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        if (auto taken = take(std::string_view(buffer, static_cast<std::size_t>(got))); !taken)
            return taken;
    }
}

/// Creates `path` exclusively (an existing file or link there is an error,
/// never followed or replaced) and fills it by calling `fill` with the
/// descriptor; `when`, if given, becomes its modification time.
template <typename Fill>
std::expected<void, std::string> write_new_file(const fs::path& path, CreatedPaths& created,
                                                const std::optional<timespec>& when, Fill&& fill) {
    Descriptor fd(open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0)
        return std::unexpected("无法写入 " + path.string() + "：" + system_text(errno));
    created.add(path);
    auto filled = fill(fd.get());
    if (!filled) return std::unexpected("无法写入 " + path.string() + "：" + filled.error());
    if (when) {
        const timespec times[2] = {{0, UTIME_OMIT}, *when};
        ::futimens(fd.get(), times);  // a file system without times still gets the file
    }
    if (const int error = fd.close(); error != 0) {
        return std::unexpected("无法写入 " + path.string() + "：" + system_text(error));
    }
    return {};
}

/// A fresh hidden file in `folder` for content that will replace a file there.
std::expected<fs::path, std::string> write_temporary(const fs::path& folder, CreatedPaths& created,
                                                     const std::optional<timespec>& when,
                                                     std::string_view bytes) {
    std::string pattern = (folder / ".quillmere-export-XXXXXX").string();
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected("无法写入 " + folder.string() + "：" + system_text(errno));
    const fs::path path(pattern);
    created.add(path);
    ::fchmod(fd.get(), 0644);
    if (auto written = write_all(fd.get(), bytes); !written) {
        return std::unexpected("无法写入 " + path.string() + "：" + written.error());
    }
    if (when) {
        const timespec times[2] = {{0, UTIME_OMIT}, *when};
        ::futimens(fd.get(), times);
    }
    if (const int error = fd.close(); error != 0) {
        return std::unexpected("无法写入 " + path.string() + "：" + system_text(error));
    }
    return path;
}

/// Makes `folder` (and missing parents), recording each one it made.
std::expected<void, std::string> make_folder(const fs::path& folder, CreatedPaths& created) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        if (fs::exists(fs::symlink_status(at, error))) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, error) && error) {
            return std::unexpected("无法创建文件夹 " + it->string() + "：" + error.message());
        }
        created.add(*it);
    }
    if (!fs::is_directory(folder, error)) {
        return std::unexpected("导出位置不是文件夹：" + folder.string());
    }
    return {};
}

std::expected<std::set<std::string>, std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    if (error) return std::unexpected("无法读取文件夹 " + folder.string() + "：" + error.message());
    return names;
}

/// The name's stem and extension (".png"), split at the last point.
std::pair<std::string, std::string> split_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    std::string extension = safe_file_stem(name.substr(dot + 1));
    return {name.substr(0, dot), extension.empty() ? "" : "." + extension.substr(0, 16)};
}

/// `path` absolute, with every link of its existing part resolved and no
/// "." or ".." left; the part that does not exist yet is taken as written.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    fs::path real = fs::weakly_canonical(absolute, error);
    if (error) real = absolute.lexically_normal();
    while (!real.empty() && real.filename().empty() && real != real.root_path())
        real = real.parent_path();
    return real;
}

bool is_within(const fs::path& inner, const fs::path& outer) {
    const auto [at_outer, at_inner] =
        std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return at_outer == outer.end();
}

/// "2025-01-02T03:04:05.678+08:00" (or "Z") as a file time; none when the
/// stamp is not of that form.
std::optional<timespec> parse_timestamp(std::string_view stamp) {
    auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        if (at + digits > stamp.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
            value = value * 10 + (stamp[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || stamp.size() < 20 ||
        stamp[4] != '-' || stamp[7] != '-' ||
        (stamp[10] != 'T' && stamp[10] != 't' && stamp[10] != ' ') || stamp[13] != ':' ||
        stamp[16] != ':' || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    std::size_t at = 19;
    long nanos = 0;
    if (stamp[at] == '.') {
        ++at;
        long scale = 100'000'000;
        const std::size_t first = at;
        while (at < stamp.size() && stamp[at] >= '0' && stamp[at] <= '9') {
            nanos += (stamp[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first) return std::nullopt;
    }
    long offset = 0;
    if (at < stamp.size() && (stamp[at] == 'Z' || stamp[at] == 'z') && at + 1 == stamp.size()) {
        offset = 0;
    } else if (at + 6 == stamp.size() && (stamp[at] == '+' || stamp[at] == '-') &&
               stamp[at + 3] == ':') {
        const auto hours = number(at + 1, 2), minutes = number(at + 4, 2);
        if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
        offset = (*hours * 60L + *minutes) * 60L * (stamp[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const long long days = std::chrono::sys_days(date).time_since_epoch().count();
    timespec when{};
    when.tv_sec =
        static_cast<time_t>(days * 86400LL + *hour * 3600LL + *minute * 60LL + *second - offset);
    when.tv_nsec = nanos;
    return when;
}

// ---------------------------------------------------------------------------
// What is on disk, and the record of the last export.

/// A path in the export folder as this export finds it.
struct OnDisk {
    enum class Kind { Missing, Regular, Other } kind = Kind::Missing;
    std::string hash;  // Regular: SHA-256 of the bytes
};

/// Looks at `path` without following a link; a link, a folder, a device or a
/// file that cannot be read is Other, and is never written or removed.
OnDisk inspect(const fs::path& path) {
    Descriptor fd(open_retrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return {errno == ENOENT ? OnDisk::Kind::Missing : OnDisk::Kind::Other, {}};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {OnDisk::Kind::Other, {}};
    Sha256 hash;
    auto read = read_all(fd.get(), [&](std::string_view bytes) -> std::expected<void, std::string> {
        hash.update(bytes);
        return {};
    });
    if (!read) return {OnDisk::Kind::Other, {}};
    return {OnDisk::Kind::Regular, hash.hex()};
}

struct ManifestEntry {
    std::string file;  // relative to the export folder
    std::string hash;
};

struct Manifest {
    std::map<std::int64_t, ManifestEntry> notes;
    std::map<std::string, ManifestEntry> pictures;  // by the picture's stored name
};

bool is_hash(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

/// A name this program could have written in the folder: one component,
/// already a safe name (no "/", "..", leading dot, link tricks), with `extension`.
bool is_plain_name(const std::string& name, std::string_view extension) {
    return !name.empty() && name.size() <= kMaxFileNameBytes && name.ends_with(extension) &&
           name.size() > extension.size() && safe_file_stem(name) == name;
}

std::string manifest_failure(const fs::path& path, const std::string& why) {
    return "无法使用导出记录 " + path.string() + "：" + why + "。请移走或删除这个文件后再导出。";
}

/// The folder's record of an earlier export; empty when there is none. Entries
/// that name anything but a plain file of the folder or of its images/ are left out.
std::expected<Manifest, std::string> read_manifest(const fs::path& folder) {
    const fs::path path = folder / kManifestName;
    Manifest manifest;
    Descriptor fd(open_retrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) return manifest;
        if (errno == ELOOP) return std::unexpected(manifest_failure(path, "它是一个链接"));
        return std::unexpected(manifest_failure(path, system_text(errno)));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(manifest_failure(path, system_text(errno)));
    if (!S_ISREG(info.st_mode)) return std::unexpected(manifest_failure(path, "它不是普通文件"));
    std::string text;
    auto read = read_all(fd.get(), [&](std::string_view bytes) -> std::expected<void, std::string> {
        if (text.size() + bytes.size() > kManifestLimit)
            return std::unexpected(std::string("文件过大"));
        text += bytes;
        return {};
    });
    if (!read) return std::unexpected(manifest_failure(path, read.error()));
    const json record = json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object() || !record.contains("version") ||
        record["version"] != 1) {
        return std::unexpected(manifest_failure(path, "内容不是本程序写下的导出记录"));
    }
    std::set<std::string> files;  // a file belongs to one entry at most
    auto entry_of = [&](const json& item, std::string_view prefix,
                        std::string_view extension) -> std::optional<ManifestEntry> {
        if (!item.is_object()) return std::nullopt;
        const auto file = item.find("file");
        const auto hash = item.find("sha256");
        if (file == item.end() || hash == item.end() || !file->is_string() || !hash->is_string())
            return std::nullopt;
        ManifestEntry entry{file->get<std::string>(), hash->get<std::string>()};
        if (!is_hash(entry.hash) || !entry.file.starts_with(prefix)) return std::nullopt;
        if (!is_plain_name(entry.file.substr(prefix.size()), extension)) return std::nullopt;
        if (!files.insert(entry.file).second) return std::nullopt;
        return entry;
    };
    if (const auto notes = record.find("notes"); notes != record.end() && notes->is_array()) {
        for (const auto& item : *notes) {
            const auto id = item.is_object() ? item.find("id") : item.end();
            if (id == item.end() || !id->is_number_integer()) continue;
            if (manifest.notes.contains(id->get<std::int64_t>())) continue;
            if (auto entry = entry_of(item, "", ".md"))
                manifest.notes.emplace(id->get<std::int64_t>(), *entry);
        }
    }
    if (const auto pictures = record.find("pictures");
        pictures != record.end() && pictures->is_array()) {
        const std::string prefix = std::string(kPicturesFolder) + "/";
        for (const auto& item : *pictures) {
            const auto name = item.is_object() ? item.find("name") : item.end();
            if (name == item.end() || !name->is_string() ||
                manifest.pictures.contains(name->get<std::string>())) {
                continue;
            }
            if (auto entry = entry_of(item, prefix, ""))
                manifest.pictures.emplace(name->get<std::string>(), *entry);
        }
    }
    return manifest;
}

/// An owned file is one the last export wrote and nobody changed since (or
/// that is gone): the only kind this export may rewrite or remove.
bool still_as_written(const OnDisk& disk, const ManifestEntry& entry) {
    return disk.kind == OnDisk::Kind::Missing ||
           (disk.kind == OnDisk::Kind::Regular && disk.hash == entry.hash);
}

// ---------------------------------------------------------------------------
// The pictures of the store.

enum class Source { Usable, Missing, Refused };

/// Whether the store's picture `name` may be copied: a regular file directly
/// in a pictures folder that is itself a real folder, neither a link.
Source check_picture(const fs::path& images_dir, const std::string& name) {
    const auto checked = images::sanitize_image_filename(name);
    if (!checked || *checked != name) return Source::Missing;  // "../x" names nothing
    struct stat folder {};
    if (::lstat(images_dir.c_str(), &folder) != 0) return Source::Missing;
    if (!S_ISDIR(folder.st_mode)) return Source::Refused;
    Descriptor fd(open_retrying(images_dir / name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return errno == ENOENT ? Source::Missing : Source::Refused;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Source::Refused;
    return Source::Usable;
}

/// Copies the picture `source` into the new file `target` (its time kept),
/// checking again that it is a regular file and no link; answers the hash.
std::expected<std::string, std::string> copy_picture(const fs::path& source, const fs::path& target,
                                                     CreatedPaths& created) {
    Descriptor in(open_retrying(source, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (in.get() < 0)
        return std::unexpected("无法读取 " + source.string() + "：" + system_text(errno));
    struct stat info {};
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected("无法读取 " + source.string() + "：" +
                               std::string(images::kImageNotAFile));
    }
    Sha256 hash;
    auto written = write_new_file(target, created, info.st_mtim, [&](int out) {
        return read_all(in.get(), [&](std::string_view bytes) {
            hash.update(bytes);
            return write_all(out, bytes);
        });
    });
    if (!written) return std::unexpected(written.error());
    return hash.hex();
}

// ---------------------------------------------------------------------------

/// Where one note's file goes.
struct NotePlan {
    std::string file;
    std::optional<std::string> replaces;  // the hash of an owned file there, rewritten in place
};

std::string manifest_text(const std::map<std::int64_t, ManifestEntry>& notes,
                          const std::map<std::string, ManifestEntry>& pictures) {
    json record = {{"version", 1}, {"notes", json::array()}, {"pictures", json::array()}};
    for (const auto& [id, entry] : notes) {
        record["notes"].push_back({{"id", id}, {"file", entry.file}, {"sha256", entry.hash}});
    }
    for (const auto& [name, entry] : pictures) {
        record["pictures"].push_back(
            {{"name", name}, {"file", entry.file}, {"sha256", entry.hash}});
    }
    return record.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

std::expected<ExportReport, std::string> export_notes(const std::vector<models::Note>& notes,
                                                      const fs::path& data_folder,
                                                      const fs::path& folder) {
    if (folder.empty()) return std::unexpected(std::string("导出文件夹无效"));
    // Writing into the store's own folder could put files into its images/
    // or over its database.
    if (is_within(resolved(folder), resolved(data_folder))) {
        return std::unexpected("不能导出到笔记数据文件夹中：" + folder.string());
    }
    CreatedPaths created;
    if (auto made = make_folder(folder, created); !made) return std::unexpected(made.error());
    auto manifest = read_manifest(folder);
    if (!manifest) return std::unexpected(manifest.error());
    auto listing = names_in(folder);
    if (!listing) return std::unexpected(listing.error());

    ExportReport report;
    std::vector<const models::Note*> ordered;
    for (const auto& note : notes) ordered.push_back(&note);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const models::Note* a, const models::Note* b) { return a->id < b->id; });

    // Names first, all of them: a note links to notes written after it. A note
    // keeps its file from the last export while that file is unchanged and
    // its name still fits the title; the oldest note keeps the plain name
    // when titles clash.
    std::map<std::int64_t, NotePlan> plan;
    std::map<std::int64_t, std::string> changed_file;  // the user's version, left alone
    std::map<std::string, std::string> released;       // owned files no note keeps -> hash
    std::set<std::string> reserved;
    std::set<std::int64_t> current;
    for (const models::Note* note : ordered) {
        current.insert(note->id);
        const auto entry = manifest->notes.find(note->id);
        if (entry == manifest->notes.end()) continue;
        const OnDisk disk = inspect(folder / entry->second.file);
        if (!still_as_written(disk, entry->second)) {
            changed_file.emplace(note->id, entry->second.file);
            continue;
        }
        if (FileNamer::is_candidate(entry->second.file, note_file_stem(note->title, note->id),
                                    ".md")) {
            NotePlan kept{entry->second.file, std::nullopt};
            if (disk.kind == OnDisk::Kind::Regular) kept.replaces = disk.hash;
            plan.emplace(note->id, kept);
            reserved.insert(entry->second.file);
        } else if (disk.kind == OnDisk::Kind::Regular) {
            released.emplace(entry->second.file, disk.hash);
        }
    }
    for (const auto& [id, entry] : manifest->notes) {
        if (current.contains(id)) continue;
        const OnDisk disk = inspect(folder / entry.file);
        if (disk.kind == OnDisk::Kind::Regular && disk.hash == entry.hash)
            released.emplace(entry.file, disk.hash);
    }
    std::set<std::string> taken = *listing;
    for (const auto& [name, hash] : released) taken.erase(name);
    taken.insert(reserved.begin(), reserved.end());
    taken.insert(std::string(kManifestName));
    taken.insert(std::string(kPicturesFolder));
    FileNamer note_names(taken);
    for (const models::Note* note : ordered) {
        if (plan.contains(note->id)) continue;
        NotePlan fresh{note_names.claim(note_file_stem(note->title, note->id), ".md"),
                       std::nullopt};
        if (const auto owned = released.find(fresh.file); owned != released.end()) {
            fresh.replaces = owned->second;  // a stale file of the last export, reused
            released.erase(owned);
        }
        if (const auto changed = changed_file.find(note->id); changed != changed_file.end()) {
            report.conflicts.push_back({changed->second, fresh.file});
        }
        plan.emplace(note->id, fresh);
    }

    // Pictures are named when a note first shows them. One the last export
    // copied is kept while its copy is unchanged: a stored picture never
    // changes under its name.
    const fs::path images_dir = data_folder / kPicturesFolder;
    const fs::path pictures_folder = folder / kPicturesFolder;
    // The copies of the last export are looked at only in a real images/
    // folder: through a link, they would be someone else's files.
    struct stat pictures_info {};
    const bool pictures_folder_real =
        ::lstat(pictures_folder.c_str(), &pictures_info) == 0 && S_ISDIR(pictures_info.st_mode);
    const auto inspect_copy = [&](const ManifestEntry& entry) {
        return pictures_folder_real ? inspect(folder / entry.file)
                                    : OnDisk{OnDisk::Kind::Other, {}};
    };
    std::map<std::string, OnDisk> picture_disk;
    for (const auto& [name, entry] : manifest->pictures)
        picture_disk.emplace(name, inspect_copy(entry));
    std::optional<FileNamer> picture_names;
    std::map<std::string, std::optional<std::string>> copy_of;  // picture name -> name in images/
    std::vector<std::pair<std::string, fs::path>> copies;       // picture name, target
    std::map<std::string, ManifestEntry> pictures_now;
    std::string failure;
    const auto prepare_pictures_folder = [&]() -> bool {
        if (picture_names) return true;
        if (!failure.empty()) return false;
        std::error_code error;
        if (fs::is_symlink(pictures_folder, error)) {
            failure = "导出文件夹里的 images 是一个链接，不会写入它：" + pictures_folder.string();
        } else if (auto made = make_folder(pictures_folder, created); !made) {
            failure = made.error();
        } else if (auto existing = names_in(pictures_folder); !existing) {
            failure = existing.error();
        } else {
            picture_names.emplace(*existing);
            for (const auto& [name, entry] : manifest->pictures) {
                if (still_as_written(picture_disk.at(name), entry)) {
                    picture_names->reserve(entry.file.substr(kPicturesFolder.size() + 1));
                }
            }
            return true;
        }
        return false;
    };

    MarkdownTargets targets;
    targets.note_file = [&](std::int64_t id) -> std::optional<std::string> {
        const auto found = plan.find(id);
        if (found == plan.end()) return std::nullopt;
        return found->second.file;
    };
    targets.image_file = [&](const std::string& name) -> std::optional<std::string> {
        if (const auto known = copy_of.find(name); known != copy_of.end()) {
            return known->second ? std::optional<std::string>("images/" + *known->second)
                                 : std::nullopt;
        }
        std::optional<std::string> target;
        switch (check_picture(images_dir, name)) {
            case Source::Missing:
                report.missing_pictures.push_back(name);
                break;
            case Source::Refused:
                report.refused_pictures.push_back(name);
                break;
            case Source::Usable: {
                if (!prepare_pictures_folder()) break;
                const auto entry = manifest->pictures.find(name);
                const OnDisk* disk =
                    entry == manifest->pictures.end() ? nullptr : &picture_disk.at(name);
                if (disk && still_as_written(*disk, entry->second)) {
                    target = entry->second.file.substr(kPicturesFolder.size() + 1);
                    if (disk->kind == OnDisk::Kind::Regular) {
                        pictures_now.emplace(name, entry->second);
                    } else {
                        copies.emplace_back(name, pictures_folder / *target);
                    }
                } else {
                    const auto [stem, extension] = split_extension(name);
                    const std::string safe = safe_file_stem(stem);
                    target = picture_names->claim(safe.empty() ? "图片" : safe, extension);
                    copies.emplace_back(name, pictures_folder / *target);
                    if (disk) report.conflicts.push_back({entry->second.file, "images/" + *target});
                }
                break;
            }
        }
        copy_of.emplace(name, target);
        return target ? std::optional<std::string>("images/" + *target) : std::nullopt;
    };

    // Everything is written before anything of the last export is replaced or
    // removed, so that a failure on the way leaves that export as it was.
    std::map<std::int64_t, ManifestEntry> notes_now;
    std::vector<std::pair<fs::path, fs::path>> replacements;  // temporary file, target
    std::vector<std::pair<fs::path, timespec>> retimed;       // unchanged files, dated again
    for (const models::Note* note : ordered) {
        const NotePlan& where = plan.at(note->id);
        const std::string markdown = front_matter(note->title, note->created_at, note->updated_at) +
                                     note_to_markdown(note->title, note->content, targets);
        if (!failure.empty()) return std::unexpected(failure);
        const std::string hash = sha256_hex(markdown);
        const auto when = parse_timestamp(note->updated_at);
        const fs::path target = folder / where.file;
        if (where.replaces && *where.replaces == hash) {
            if (when) retimed.emplace_back(target, *when);
        } else if (where.replaces) {
            auto temporary = write_temporary(folder, created, when, markdown);
            if (!temporary) return std::unexpected(temporary.error());
            replacements.emplace_back(*temporary, target);
        } else {
            auto written = write_new_file(target, created, when,
                                          [&](int fd) { return write_all(fd, markdown); });
            if (!written) return std::unexpected(written.error());
        }
        notes_now.emplace(note->id, ManifestEntry{where.file, hash});
    }
    for (const auto& [name, target] : copies) {
        auto hash = copy_picture(images_dir / name, target, created);
        if (!hash) return std::unexpected(hash.error());
        pictures_now.emplace(
            name,
            ManifestEntry{std::string(kPicturesFolder) + "/" + target.filename().string(), *hash});
    }
    for (const auto& [temporary, target] : replacements) {
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            return std::unexpected("无法写入 " + target.string() + "：" + system_text(errno));
        }
    }
    for (const auto& [target, when] : retimed) {
        const timespec times[2] = {{0, UTIME_OMIT}, when};
        ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    // The last export's files that nothing needs now: removed while they
    // still hold what it wrote.
    for (const auto& [id, entry] : manifest->notes) {
        (void)id;
        if (!released.contains(entry.file)) continue;
        const OnDisk disk = inspect(folder / entry.file);
        if (disk.kind == OnDisk::Kind::Regular && disk.hash == entry.hash &&
            ::unlink((folder / entry.file).c_str()) == 0) {
            ++report.removed;
        }
    }
    report.notes = notes_now.size();
    report.pictures = pictures_now.size();
    for (const auto& [name, entry] : manifest->pictures) {
        if (pictures_now.contains(name)) continue;
        const OnDisk disk = inspect_copy(entry);
        if (copy_of.contains(name)) {
            // Still shown, but the store has no file to copy now: the last
            // copy stays, and stays on the record.
            if (disk.kind == OnDisk::Kind::Regular && disk.hash == entry.hash)
                pictures_now.emplace(name, entry);
            continue;
        }
        if (disk.kind == OnDisk::Kind::Regular && disk.hash == entry.hash &&
            ::unlink((folder / entry.file).c_str()) == 0) {
            ++report.removed;
        }
    }

    auto record =
        write_temporary(folder, created, std::nullopt, manifest_text(notes_now, pictures_now));
    if (!record) return std::unexpected(record.error());
    if (::rename(record->c_str(), (folder / kManifestName).c_str()) != 0) {
        return std::unexpected("无法写入 " + (folder / kManifestName).string() + "：" +
                               system_text(errno));
    }
    created.commit();
    return report;
}

int run_export(const fs::path& data_folder, const fs::path& folder) {
    const auto fail = [](const std::string& message) {
        std::cerr << "导出失败：" << message << "\n";
        return 1;
    };
    if (folder.empty()) return fail("没有给出导出文件夹");
    auto notes = db::read_notes_snapshot(data_folder / "quillmere.db");
    if (!notes) return fail(notes.error());
    auto report = export_notes(*notes, data_folder, folder);
    if (!report) return fail(report.error());
    for (const auto& name : report->missing_pictures) {
        std::cerr << "提示：图片文件不存在，已跳过：" << name << "\n";
    }
    for (const auto& name : report->refused_pictures) {
        std::cerr << "提示：图片不是图片文件夹中的普通文件，已跳过：" << name << "\n";
    }
    for (const auto& conflict : report->conflicts) {
        std::cerr << "提示：" << conflict.file << " 在上次导出后被修改过，未覆盖；新版本写入了 "
                  << conflict.written << "\n";
    }
    std::cout << "已导出 " << report->notes << " 条笔记和 " << report->pictures << " 张图片到 "
              << folder.string() << "\n";
    if (report->removed > 0)
        std::cout << "已删除 " << report->removed << " 个不再需要的旧导出文件\n";
    return 0;
}

}  // namespace quillmere::exporting
