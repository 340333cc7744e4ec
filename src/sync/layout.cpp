/*
 * Gives the sync folder its file access and its file formats. Dir holds one open directory
 * descriptor, opens children relative to it without following links, reads only plain files under
 * a byte limit, and writes by creating a dot-named temporary file, flushing it and renaming it
 * into place. The name checks (plain_name, is_hex_id, parse_note_file_name, checked_picture_name,
 * is_temporary_name) decide which names from other machines are used at all. The parse functions
 * turn JSON text into a Version or DeviceInfo and keep a newer format apart from an unreadable
 * file. The text functions write compact JSON in a fixed key order with a trailing newline.
 */
#include "sync/layout.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

namespace quillmere::sync {
namespace {

using nlohmann::json;

// errno is read here, so this has to be called before any other call that could change it; the
// callers build the message before close or unlinkat for that reason.
std::string os_error(std::string_view what, std::string_view name) {
    return std::string(what) + " " + std::string(name) + ": " + std::strerror(errno);
}

// A name from another machine may name only an entry of its own folder.
bool plain_name(std::string_view name) {
    // Rejecting "/", "." and ".." keeps the name to one entry of the folder the Dir holds, so a
    // name from another machine cannot climb out or reach into a subfolder.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Only the digits and a to f count, so upper-case hex is rejected; an empty text is false.
bool is_lower_hex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return !text.empty();
}

// Each key must be a 32-digit device id and each value an unsigned integer, so a negative or
// fractional counter fails the whole vector. An empty object gives an empty vector, which
// parse_note_file rejects.
std::expected<VersionVector, std::string> read_vector(const json& value) {
    if (!value.is_object()) return std::unexpected(std::string("vector is not an object"));
    VersionVector vector;
    for (const auto& [device, count] : value.items()) {
        if (!is_hex_id(device)) return std::unexpected("vector names an invalid device " + device);
        if (!count.is_number_unsigned())
            return std::unexpected(std::string("vector counter is not a count"));
        vector[device] = count.get<std::uint64_t>();
    }
    return vector;
}

}  // namespace

// A moved-from Dir holds -1, so only the last owner of a descriptor closes it.
Dir::~Dir() {
    if (m_fd >= 0) ::close(m_fd);
}

// The descriptor held now is closed before the other one is taken; self-assignment is skipped so a
// Dir never closes its own descriptor and keeps it.
Dir& Dir::operator=(Dir&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

Result<Dir> Dir::open_root(const std::string& path) {
    // Without O_NOFOLLOW a link at the chosen path is followed; O_DIRECTORY makes a path that is
    // not a folder fail here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error("cannot open", path));
    return Dir(fd);
}

Result<Dir> Dir::child(std::string_view name, bool create) const {
    if (!plain_name(name)) return std::unexpected("invalid name " + std::string(name));
    const std::string n(name);
    // EEXIST is accepted, so an existing folder is simply opened; an existing file of that name
    // passes mkdirat but then fails in openat because of O_DIRECTORY, as does a link because of
    // O_NOFOLLOW.
    if (create && ::mkdirat(m_fd, n.c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected(os_error("cannot create", name));
    }
    const int fd = ::openat(m_fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error("cannot open", name));
    return Dir(fd);
}

Result<std::vector<std::string>> Dir::names() const {
    // fdopendir takes the descriptor it is given, and closedir closes it, so a second descriptor
    // for "." is opened and m_fd stays open; the new descriptor also starts the listing at the
    // beginning.
    const int copy = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::unexpected(os_error("cannot list", "."));
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return std::unexpected(os_error("cannot list", "."));
    }
    std::vector<std::string> out;
    // Names come back in the file system's order, unsorted.
    while (dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        out.emplace_back(name);
    }
    ::closedir(listing);
    return out;
}

Result<std::string> Dir::read_file(std::string_view name, std::size_t limit) const {
    if (!plain_name(name)) return std::unexpected("invalid name " + std::string(name));
    const std::string n(name);
    // O_NONBLOCK: a FIFO planted in the folder must not hang the reader.
    const int fd = ::openat(m_fd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_error("cannot open", name));
    struct stat info {};
    // fstat is called on the opened descriptor, so the file that passes the checks is the one
    // read, even if the name is replaced in the meantime.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected("not a plain file: " + n);
    }
    // A file larger than the limit when opened is refused without reading; the read loop below
    // still checks, since the file can grow.
    if (static_cast<std::size_t>(info.st_size) > limit) {
        ::close(fd);
        return std::unexpected("file too large: " + n);
    }
    std::string out;
    // The buffer starts at the size fstat reported and grows by 4096 bytes whenever it is full, so
    // growth after fstat is still read. Example: size 10, file grows to 12; after 10 bytes the
    // buffer becomes 4106, one read gets 2, the next gets 0.
    out.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) out.resize(out.size() + 4096);
        const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The message is built before close so that errno still comes from the failed read.
            const std::string message = os_error("cannot read", name);
            ::close(fd);
            return std::unexpected(message);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        // Checked after every read, so a file that grows past the limit while being read fails
        // too.
        if (filled > limit) {
            ::close(fd);
            return std::unexpected("file too large: " + n);
        }
    }
    ::close(fd);
    // Trims the buffer to the bytes actually read; a file that shrank gives a shorter text.
    out.resize(filled);
    return out;
}

Result<void> Dir::write_file(std::string_view name, std::string_view bytes) const {
    if (!plain_name(name)) return std::unexpected("invalid name " + std::string(name));
    // The leading dot makes is_temporary_name skip the half-written file on every reader; the
    // random suffix with O_EXCL keeps two writers off one temporary file.
    const std::string temp = ".quillmere-tmp-" + random_hex_id();
    const int fd =
        ::openat(m_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error("cannot write", temp));
    std::size_t done = 0;
    // Loops over short writes and retries a write that a signal interrupted.
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            const std::string message = os_error("cannot write", name);
            ::close(fd);
            ::unlinkat(m_fd, temp.c_str(), 0);
            return std::unexpected(message);
        }
        done += static_cast<std::size_t>(put);
    }
    // Flushing before the rename means the name never points at a file whose bytes are not yet on
    // disk; on a failed flush or close the temporary file is removed and `name` is untouched.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string message = os_error("cannot write", name);
        ::unlinkat(m_fd, temp.c_str(), 0);
        return std::unexpected(message);
    }
    const std::string n(name);
    // renameat replaces an existing file under that name in one step, so readers see either the
    // old file whole or the new one.
    if (::renameat(m_fd, temp.c_str(), m_fd, n.c_str()) != 0) {
        const std::string message = os_error("cannot rename into", name);
        ::unlinkat(m_fd, temp.c_str(), 0);
        return std::unexpected(message);
    }
    ::fsync(m_fd);
    return {};
}

bool Dir::has_file(std::string_view name) const {
    if (!plain_name(name)) return false;
    struct stat info {};
    const std::string n(name);
    // AT_SYMLINK_NOFOLLOW makes a link report false even when it points at a plain file.
    return ::fstatat(m_fd, n.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

bool is_temporary_name(std::string_view name) {
    // Hidden names include this code's own ".quillmere-tmp-" files; the rest are editor backups,
    // partial downloads and Syncthing's temporary and conflict-working names.
    return name.empty() || name.starts_with('.') || name.starts_with('~') ||
           name.ends_with(".tmp") || name.find(".syncthing.") != std::string_view::npos ||
           name.find("~syncthing~") != std::string_view::npos || name.ends_with(".part") ||
           name.ends_with(".partial");
}

// Exactly 32 lower-case hex digits, the length random_hex_id produces.
bool is_hex_id(std::string_view name) { return name.size() == 32 && is_lower_hex(name); }

std::optional<NoteFileName> parse_note_file_name(std::string_view name) {
    // The size check keeps substr(0, 32) inside the name. Example: "<32 hex>.json" gives conflict
    // false, "<32 hex>.sync-conflict-X.json" gives conflict true, "<32 hex>.txt" or upper-case hex
    // gives nullopt.
    if (is_temporary_name(name) || !name.ends_with(".json") || name.size() < 32)
        return std::nullopt;
    const std::string_view uid = name.substr(0, 32);
    if (!is_hex_id(uid)) return std::nullopt;
    const std::string_view rest = name.substr(32);
    if (rest == ".json") return NoteFileName{std::string(uid), false};
    if (rest.starts_with(".sync-conflict-")) return NoteFileName{std::string(uid), true};
    return std::nullopt;
}

std::optional<std::string> checked_picture_name(std::string_view name) {
    const std::size_t dot = name.find('.');
    // The first point must sit right after 64 hex digits, so a name with no point or a short hash
    // fails; "<64 hex>.tar.png" fails because its extension is then "tar.png".
    if (dot != 64 || !is_lower_hex(name.substr(0, 64))) return std::nullopt;
    const std::string_view ext = name.substr(65);
    if (ext != "png" && ext != "jpg" && ext != "gif" && ext != "bmp" && ext != "webp")
        return std::nullopt;
    return std::string(name);
}

std::expected<Version, ParseError> parse_note_file(std::string_view text, std::string_view uid) {
    const auto unreadable = [](std::string message) {
        return std::unexpected(ParseError{ParseFailure::Unreadable, std::move(message)});
    };
    // Parsing without exceptions: bad JSON gives a discarded value instead of throwing.
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return unreadable("not a JSON object");
    const auto format = value.find("format");
    if (format == value.end() || !format->is_number_integer()) return unreadable("no format");
    // A newer format is reported before any other member is checked, so a file with fields this
    // code does not know is called NewerFormat rather than Unreadable; older formats are read as
    // this one.
    if (format->get<std::int64_t>() > kFormat) {
        return std::unexpected(ParseError{ParseFailure::NewerFormat, "format " + format->dump()});
    }
    Version version;
    // A missing or null member is accepted only when not required, and then `into` keeps its empty
    // default; a member of any other type than a string fails.
    auto text_member = [&](const char* key, std::string& into, bool required) {
        const auto it = value.find(key);
        if (it == value.end() || it->is_null()) return !required;
        if (!it->is_string()) return false;
        into = it->get<std::string>();
        return true;
    };
    // The uid inside must equal the one taken from the file name, so a file cannot stand in for a
    // different note.
    if (!text_member("uid", version.uid, true) || version.uid != uid)
        return unreadable("uid does not match");
    if (!text_member("title", version.title, true) ||
        !text_member("content", version.content, true) ||
        !text_member("createdAt", version.created_at, false) ||
        !text_member("updatedAt", version.updated_at, false)) {
        return unreadable("missing or ill-typed text");
    }
    const auto deleted = value.find("deleted");
    if (deleted == value.end() || !deleted->is_boolean()) return unreadable("no deleted flag");
    version.deleted = deleted->get<bool>();
    const auto vector = value.find("vector");
    if (vector == value.end()) return unreadable("no vector");
    auto read = read_vector(*vector);
    if (!read) return unreadable(read.error());
    if (read->empty()) return unreadable("empty vector");
    version.vector = std::move(*read);
    const auto stamp = value.find("stamp");
    if (stamp == value.end() || !stamp->is_number_integer()) return unreadable("no stamp");
    // Only the members read here are filled; device and device_name stay at their defaults, since
    // the file does not carry them.
    version.stamp = stamp->get<std::int64_t>();
    return version;
}

std::string note_file_text(const Version& version) {
    // ordered_json keeps insertion order, so every file lists its members in the same order.
    nlohmann::ordered_json out;
    out["uid"] = version.uid;
    out["title"] = version.title;
    out["content"] = version.content;
    out["deleted"] = version.deleted;
    nlohmann::ordered_json vector = nlohmann::ordered_json::object();
    for (const auto& [device, count] : version.vector) vector[device] = count;
    out["vector"] = vector;
    out["stamp"] = version.stamp;
    out["createdAt"] = version.created_at;
    out["updatedAt"] = version.updated_at;
    out["format"] = kFormat;
    // Compact output; the replace handler writes invalid UTF-8 as the replacement character
    // instead of throwing.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Only "format" is required; a missing or non-string "name" leaves the name empty, and the
// returned format is always kFormat, whatever the file held.
std::expected<DeviceInfo, ParseError> parse_device_file(std::string_view text) {
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::unexpected(ParseError{ParseFailure::Unreadable, "not a JSON object"});
    }
    DeviceInfo info;
    const auto format = value.find("format");
    if (format == value.end() || !format->is_number_integer()) {
        return std::unexpected(ParseError{ParseFailure::Unreadable, "no format"});
    }
    if (format->get<std::int64_t>() > kFormat) {
        return std::unexpected(ParseError{ParseFailure::NewerFormat, "format " + format->dump()});
    }
    const auto name = value.find("name");
    if (name != value.end() && name->is_string()) info.name = name->get<std::string>();
    return info;
}

std::string device_file_text(std::string_view name) {
    nlohmann::ordered_json out;
    out["name"] = std::string(name);
    out["format"] = kFormat;
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Four 32-bit words from std::random_device, each written as eight hex digits from the high nibble
// down, give 32 lower-case digits that is_hex_id accepts.
std::string random_hex_id() {
    std::random_device source;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t word = source();
        for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(word >> shift) & 0xf];
    }
    return out;
}

}  // namespace quillmere::sync
