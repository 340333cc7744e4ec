/*
 * Turns free text such as a note's title into file-name stems and hands out clash-free names
 * within one folder. safe_file_stem reads the text one UTF-8 sequence at a time: ill-formed bytes
 * and forbidden punctuation become "_", direction marks are dropped, and runs of white space or
 * control characters become one space. It then trims dots and spaces from both ends and puts "_"
 * before a device name. FileNamer keeps its names ASCII-folded in one set; claim tries candidate
 * 1, 2, 3… until one is free, and is_candidate reverses candidate by parsing a " (n)" suffix and
 * rebuilding the name.
 */
#include "export/file_names.hpp"

#include <cstdint>

namespace quillmere::exporting {
namespace {

// Only A–Z are folded, so other letters compare by their exact bytes.
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = to_lower(c);
    return folded;
}

/// The length of the UTF-8 sequence starting at text[i], or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view text, std::size_t i, std::uint32_t& code) {
    // The lead byte's high bits give the length and its low bits start the code; each continuation
    // byte adds six bits. For example, C3 A9 gives code 0x03, then (0x03 << 6) | 0x29 = 0xE9,
    // length 2.
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (byte < 0x80) {
        code = byte;
        return 1;
    }
    if ((byte >> 5) == 0x6) {
        length = 2;
        code = byte & 0x1F;
    } else if ((byte >> 4) == 0xE) {
        length = 3;
        code = byte & 0x0F;
    } else if ((byte >> 3) == 0x1E) {
        length = 4;
        code = byte & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are ill-formed too.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, below 0x80, so it is rejected as overlong.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool is_dropped(std::uint32_t code) {
    // Marks that change the order or joining of what is shown: a name must
    // look like what it is (no "txt.exe" shown as "exe.txt").
    return code == 0x200B || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0xFEFF;
}

bool is_control(std::uint32_t code) {
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
}

bool is_reserved_device(std::string_view stem) {
    // Only the part before the first dot counts, and its trailing spaces are cut, so "CON .txt" is
    // reserved too.
    const std::string base = fold(stem.substr(0, stem.find('.')));
    std::string trimmed = base;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    for (std::string_view name : {"con", "prn", "aux", "nul"}) {
        if (trimmed == name) return true;
    }
    // Any single digit counts, so "com0" through "com9" are reserved; "com10" has five letters and
    // is not.
    if (trimmed.size() == 4 && (trimmed.starts_with("com") || trimmed.starts_with("lpt"))) {
        return trimmed[3] >= '0' && trimmed[3] <= '9';
    }
    return false;
}

void trim_ends(std::string& stem) {
    std::size_t start = 0;
    while (start < stem.size() && (stem[start] == '.' || stem[start] == ' ')) ++start;
    stem.erase(0, start);
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
}

}  // namespace

std::string truncate_utf8(std::string_view text, std::size_t max_bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::uint32_t code = 0;
        std::size_t length = sequence_length(text, end, code);
        // An ill-formed byte advances by one so the loop always moves on. A valid character is
        // never split: "日本" (six bytes) cut to 4 bytes gives "日".
        if (length == 0) length = 1;
        if (end + length > max_bytes) break;
        end += length;
    }
    return std::string(text.substr(0, end));
}

std::string safe_file_stem(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = sequence_length(text, i, code);
        if (length == 0) {  // a byte that is not UTF-8 cannot be written on every system
            out.push_back('_');
            ++i;
            continue;
        }
        const std::string_view character = text.substr(i, length);
        i += length;
        if (is_dropped(code)) continue;
        if (is_control(code) || code == ' ' || code == 0xA0 || code == 0x3000) {
            // A space is only pushed before a later character, so leading and trailing white space
            // vanish and runs of it collapse to one space.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            out.push_back(' ');
            pending_space = false;
        }
        switch (code) {
            case '/':
            case '\\':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                out.push_back('_');
                break;
            default:
                out += character;
        }
    }
    trim_ends(out);
    // Checked after trimming, because trimming can expose a name such as "con"; the added "_"
    // makes it "_con", which is not reserved.
    if (!out.empty() && is_reserved_device(out)) out.insert(0, "_");
    return out;
}

std::string note_file_stem(std::string_view title, long long id) {
    std::string stem = safe_file_stem(title);
    // For example, a blank title on note 7 gives "未命名笔记 7".
    if (stem.empty()) stem = "未命名笔记 " + std::to_string(id);
    return stem;
}

FileNamer::FileNamer(const std::set<std::string>& taken) {
    for (const auto& name : taken) m_taken.insert(fold(name));
}

std::string FileNamer::candidate(std::string_view stem, std::string_view extension,
                                 unsigned number) {
    const std::string suffix = number <= 1 ? std::string() : " (" + std::to_string(number) + ")";
    // std::min keeps the subtraction from wrapping. With number 3 and ".md", the suffix " (3)"
    // plus the extension take 7 bytes, leaving 113 for the stem.
    const std::size_t room =
        kMaxFileNameBytes - std::min(kMaxFileNameBytes, suffix.size() + extension.size());
    std::string base = truncate_utf8(stem, room);
    trim_ends(base);  // a cut can leave a space or dot at the end
    // A stem that cutting and trimming leave empty still yields a usable name.
    if (base.empty()) base = "_";
    return base + suffix + std::string(extension);
}

bool FileNamer::is_candidate(std::string_view name, std::string_view stem,
                             std::string_view extension) {
    unsigned number = 1;
    if (name.ends_with(extension)) {
        const std::string_view rest = name.substr(0, name.size() - extension.size());
        const auto open = rest.rfind(" (");
        // A suffix counts only with 1 to 6 digits and no leading zero; otherwise number stays 1.
        // So "Notes (02).md" is rebuilt as "Notes.md" and does not match.
        if (open != std::string_view::npos && rest.ends_with(')')) {
            const std::string_view digits = rest.substr(open + 2, rest.size() - open - 3);
            if (!digits.empty() && digits.size() <= 6 && digits.front() != '0' &&
                digits.find_first_not_of("0123456789") == std::string_view::npos) {
                number = static_cast<unsigned>(std::stoul(std::string(digits)));
            }
        }
    }
    // This comparison is exact, with no case folding, unlike the taken set.
    return candidate(stem, extension, number) == name;
}

void FileNamer::reserve(std::string_view name) { m_taken.insert(fold(name)); }

std::string FileNamer::claim(std::string_view stem, std::string_view extension) {
    for (unsigned number = 1;; ++number) {
        std::string name = candidate(stem, extension, number);
        // Names are inserted folded, so a taken "notes.md" also blocks "Notes.md".
        if (m_taken.insert(fold(name)).second) return name;
    }
}

}  // namespace quillmere::exporting
