// The files in the sync folder, under "<folder>/quillmere/":
//   devices/<device id>/device.json          {"name", "format"}
//   devices/<device id>/notes/<uid>.json     one note as that machine last wrote it
//   pictures/<sha-256>.<ext>                 a picture, named by its bytes
// Every file has one writing machine or never changes, so a file-sync engine
// never has two edits of one file to reconcile.
//
// Reading is careful: names from other machines are checked before they name
// anything, every file is opened relative to its folder without following
// links, only plain files below a size limit are read, and names of temporary
// files (ours and the sync engines') are skipped. Writing goes to a temporary
// name starting with a dot, is flushed, then renamed into place.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/merge.hpp"

namespace quillmere::sync {

template <typename T>
using Result = std::expected<T, std::string>;

inline constexpr int kFormat = 1;
inline constexpr std::size_t kMaxNoteFileBytes = 32u << 20;
inline constexpr std::size_t kMaxDeviceFileBytes = 64u << 10;
inline constexpr std::size_t kMaxPictureBytes = 256u << 20;

/// A folder opened without following links; closes on destruction.
class Dir {
public:
    Dir() = default;
    explicit Dir(int fd) : m_fd(fd) {}
    ~Dir();
    Dir(Dir&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Dir& operator=(Dir&& other) noexcept;
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    /// The folder itself, at an absolute path the user chose (links followed
    /// there only: it is the user's own choice).
    static Result<Dir> open_root(const std::string& path);
    /// A child folder, never through a link; created first when `create`.
    Result<Dir> child(std::string_view name, bool create) const;
    /// The names inside, "." and ".." left out.
    Result<std::vector<std::string>> names() const;
    /// A plain file inside (no link, no device), at most `limit` bytes.
    Result<std::string> read_file(std::string_view name, std::size_t limit) const;
    /// Writes `bytes` under a temporary name, flushes, renames to `name`.
    Result<void> write_file(std::string_view name, std::string_view bytes) const;
    /// True when a plain file of that name is there (links not followed).
    bool has_file(std::string_view name) const;

private:
    int m_fd = -1;
};

/// Names that readers skip: ours and the sync engines' temporary files, and
/// hidden files.
bool is_temporary_name(std::string_view name);
/// 32 lower-case hex digits: a device id or a note uid.
bool is_hex_id(std::string_view name);

struct NoteFileName {
    std::string uid;
    bool conflict = false;  // a "<uid>.sync-conflict-....json" made by a sync engine
};
/// "<uid>.json" or a sync engine's conflict copy of one; anything else is nullopt.
std::optional<NoteFileName> parse_note_file_name(std::string_view name);

/// A picture's file name in the sync folder: 64 hex digits, a point and one of
/// the picture extensions. nullopt otherwise.
std::optional<std::string> checked_picture_name(std::string_view name);

enum class ParseFailure { Unreadable, NewerFormat };
struct ParseError {
    ParseFailure kind = ParseFailure::Unreadable;
    std::string message;
};

/// Reads a note file. The uid inside must match `uid`.
std::expected<Version, ParseError> parse_note_file(std::string_view text, std::string_view uid);
std::string note_file_text(const Version& version);

struct DeviceInfo {
    std::string name;
    int format = kFormat;
};
std::expected<DeviceInfo, ParseError> parse_device_file(std::string_view text);
std::string device_file_text(std::string_view name);

/// A random 128-bit id in hex.
std::string random_hex_id();

}  // namespace quillmere::sync
