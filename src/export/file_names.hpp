// File names for exported notes and pictures, safe on every common file
// system (ext4, APFS, NTFS, FAT): no "/" or "\", none of : * ? " < > |, no
// control or direction-override characters, no leading dot, no trailing dot
// or space, no Windows device name (CON, NUL, COM1...), at most 120 bytes of
// UTF-8 in all, never cut inside a character.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace quillmere::exporting {

inline constexpr std::size_t kMaxFileNameBytes = 120;

/// The longest prefix of `text` of at most `max_bytes` bytes that ends on a
/// character boundary (ill-formed bytes count as one character each).
std::string truncate_utf8(std::string_view text, std::size_t max_bytes);

/// `text` made safe as (part of) a file name as described above, white space
/// runs made one space; empty when nothing usable is left.
std::string safe_file_stem(std::string_view text);

/// The stem of a note's file: its title made safe, or "未命名笔记 <id>" when
/// the title is blank or nothing of it is usable.
std::string note_file_stem(std::string_view title, long long id);

/// Hands out file names in one folder without clashes: "<stem><extension>",
/// then "<stem> (2)<extension>", " (3)"... Names are compared without regard
/// to ASCII letter case, as case-insensitive file systems compare them. The
/// stem is shortened so that every name stays within kMaxFileNameBytes.
class FileNamer {
public:
    /// `taken`: names already in the folder, which are never handed out.
    explicit FileNamer(const std::set<std::string>& taken = {});

    /// A free name for `stem` (already safe) with `extension` (".md", ".png" or "").
    std::string claim(std::string_view stem, std::string_view extension);

    /// Marks `name` as taken.
    void reserve(std::string_view name);

    /// The `number`th name claim tries for `stem` (1: no suffix).
    static std::string candidate(std::string_view stem, std::string_view extension,
                                 unsigned number);

    /// Whether `name` is one of the names claim could hand out for `stem`.
    static bool is_candidate(std::string_view name, std::string_view stem,
                             std::string_view extension);

private:
    std::set<std::string> m_taken;  // folded
};

}  // namespace quillmere::exporting
