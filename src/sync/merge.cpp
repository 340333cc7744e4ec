/*
 * Merges versions of one note. Version vectors are ordered by compare, combined by join and tested
 * by seen_by. merge_versions keeps or takes a side when one vector follows the other and hands
 * concurrent versions to merge_concurrent. merge_concurrent settles deletes and equal texts, tries
 * a three-way merge of title and paragraphs against a shared live ancestor, and otherwise picks a
 * winner by stamp and device id and makes the loser into a conflict copy. Paragraphs come from
 * split_blocks and are aligned with lcs_match. The conflict copy's uid is a hash of the loser, so
 * every machine that meets the same conflict makes the same copy.
 */
#include "sync/merge.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "content/html_tokens.hpp"
#include "images/sha256.hpp"

namespace quillmere::sync {
namespace {

using images::sha256_hex;

// Above this many cells the paragraph table is not built: such a note is
// merged as a whole (a conflict copy) rather than stalling the main loop.
constexpr std::size_t kMaxDiffCells = 4'000'000;

// A void element never raises the nesting depth in split_blocks, so an "<img>" or "<br>" at the
// top level is a block of its own.
bool is_void_element(std::string_view name) {
    return name == "img" || name == "br" || name == "hr" || name == "input" || name == "meta" ||
           name == "link" || name == "wbr" || name == "source";
}

// Escapes the winner's title before it is placed as link text in a conflict copy.
std::string escape_html(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// For each index of `a`, the index of `b` it is matched to in a longest common
// subsequence, or -1.
std::vector<long> lcs_match(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // at(i, j) is the length of the longest common subsequence of a[i..] and b[j..], filled from
    // the far ends back; with kMaxDiffCells this table is at most 4,000,000 four-byte cells.
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return table[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::vector<long> match(n, -1);
    std::size_t i = 0, j = 0;
    // Takes a match when the blocks are equal, else steps past the block whose skip keeps the
    // longer subsequence, preferring `a` on ties. Example: a = [x, y], b = [y, x]; x and y differ,
    // at(1,0) = at(0,1) = 1, so i steps on, then y matches and the answer is [-1, 0].
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            match[i] = static_cast<long>(j);
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

// Joins the half-open range [from, to); an empty range gives "".
std::string join_blocks(const std::vector<std::string>& blocks, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += blocks[i];
    return out;
}

// Only title and content count; the deleted flag and the vector are not compared.
bool same_text(const Version& a, const Version& b) {
    return a.title == b.title && a.content == b.content;
}

// The later stamp wins; equal stamps go to the greater device id, so every
// machine picks the same winner.
bool wins_over(const Version& a, const Version& b) {
    // Stamps compare first and device ids as strings second.
    return std::tie(a.stamp, a.device) > std::tie(b.stamp, b.device);
}

// Text, deleted flag and uid come from base_of; the joined vector makes the result follow both
// inputs, and stamp, device and updated_at come from the winner. created_at is kept from base_of,
// else filled from local, then remote.
Version combined(const Version& base_of, const Version& local, const Version& remote) {
    Version out = base_of;
    out.vector = join(local.vector, remote.vector);
    const Version& later = wins_over(local, remote) ? local : remote;
    out.stamp = later.stamp;
    out.device = later.device;
    out.device_name = later.device_name;
    out.updated_at = later.updated_at;
    if (out.created_at.empty())
        out.created_at = local.created_at.empty() ? remote.created_at : local.created_at;
    return out;
}

}  // namespace

bool ancestor_of(const Version& ancestor, const Version& version) {
    // The ancestor's vector must be at or below the version's.
    if (!seen_by(ancestor.vector, version.vector)) return false;
    // Under the very same vector it must be the same version: two writers that
    // used one counter (a copied data folder) made two versions of one vector.
    return compare(ancestor.vector, version.vector) != Order::Equal ||
           (ancestor.deleted == version.deleted && same_text(ancestor, version));
}

namespace {

std::optional<std::string> merge_titles(const std::string& base, const std::string& ours,
                                        const std::string& theirs) {
    // Three-way pick: the side that changed wins, agreement wins, and two different changes give
    // nullopt. Example: base "A", ours "B", theirs "A" gives "B".
    if (ours == theirs || theirs == base) return ours;
    if (ours == base) return theirs;
    return std::nullopt;
}

}  // namespace

Order compare(const VersionVector& a, const VersionVector& b) {
    bool a_ahead = false, b_ahead = false;
    // A device missing from one vector counts as 0, so {x: 0} is Equal to {}. Example: {x: 2, y:
    // 1} against {x: 1, y: 3} is ahead on each side, so Concurrent.
    for (const auto& [device, count] : a) {
        auto it = b.find(device);
        const std::uint64_t other = it == b.end() ? 0 : it->second;
        if (count > other) a_ahead = true;
        if (count < other) b_ahead = true;
    }
    for (const auto& [device, count] : b) {
        if (!a.contains(device) && count > 0) b_ahead = true;
    }
    if (a_ahead && b_ahead) return Order::Concurrent;
    if (a_ahead) return Order::After;
    if (b_ahead) return Order::Before;
    return Order::Equal;
}

VersionVector join(const VersionVector& a, const VersionVector& b) {
    VersionVector out = a;
    // out[device] inserts 0 for a device only `b` has, so the result is the per-device maximum.
    for (const auto& [device, count] : b) out[device] = std::max(out[device], count);
    return out;
}

// True when `a` is at or below `b`: every counter of `a` is matched or passed by `b`.
bool seen_by(const VersionVector& a, const VersionVector& b) {
    const Order order = compare(a, b);
    return order == Order::Equal || order == Order::Before;
}

std::vector<std::string> split_blocks(std::string_view content) {
    std::vector<std::string> blocks;
    // Plain text: each line with its '\n' is a block, and a last line without one is a block when
    // not empty. Example: "a\nb" gives ["a\n", "b"]; "" gives no blocks.
    if (!content::looks_like_html(content)) {
        std::size_t start = 0;
        while (start <= content.size()) {
            const std::size_t end = content.find('\n', start);
            if (end == std::string_view::npos) {
                if (start < content.size()) blocks.emplace_back(content.substr(start));
                break;
            }
            blocks.emplace_back(content.substr(start, end - start + 1));
            start = end + 1;
        }
        return blocks;
    }
    std::size_t block_start = 0;
    int depth = 0;
    std::size_t i = 0;
    // HTML: a block ends after a tag that leaves depth 0, which is a closing tag back at the top
    // or a void or self-closing tag at the top; text between top-level elements goes with the next
    // block. Example: "<p>a</p><br><p>b</p>" gives ["<p>a</p>", "<br>", "<p>b</p>"].
    while (i < content.size()) {
        if (content[i] != '<') {
            ++i;
            continue;
        }
        // One tag: up to the '>' outside quotes.
        std::size_t j = i + 1;
        char quote = 0;
        while (j < content.size()) {
            const char c = content[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++j;
        }
        if (j >= content.size()) break;  // an unterminated tag stays with the last block
        std::string_view tag = content.substr(i + 1, j - i - 1);
        const bool closing = tag.starts_with('/');
        if (closing) tag.remove_prefix(1);
        std::size_t name_end = 0;
        while (name_end < tag.size() && std::isalnum(static_cast<unsigned char>(tag[name_end])))
            ++name_end;
        // Only the leading letters and digits form the name, lower-cased, so "<P class=x>" gives
        // "p" and "<!-- x -->" gives "".
        std::string name(tag.substr(0, name_end));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool self_closing = tag.ends_with('/');
        i = j + 1;
        if (name.empty()) continue;  // a comment or a stray '<'
        if (closing) {
            // A closing tag at depth 0 does not go below zero; it still ends a block.
            if (depth > 0) --depth;
        } else if (!is_void_element(name) && !self_closing) {
            ++depth;
            continue;
        }
        if (depth == 0) {
            blocks.emplace_back(content.substr(block_start, i - block_start));
            block_start = i;
        }
    }
    // Text after the last top-level element, or after an unterminated tag, becomes the last block.
    if (block_start < content.size()) blocks.emplace_back(content.substr(block_start));
    return blocks;
}

std::optional<std::string> merge_paragraphs(std::string_view base_text, std::string_view ours_text,
                                            std::string_view theirs_text) {
    // Whole texts are tried first, so the split and the tables are built only when both sides
    // changed differently.
    if (ours_text == theirs_text || theirs_text == base_text) return std::string(ours_text);
    if (ours_text == base_text) return std::string(theirs_text);
    const auto base = split_blocks(base_text);
    const auto ours = split_blocks(ours_text);
    const auto theirs = split_blocks(theirs_text);
    // Past the cell limit nullopt is returned, and merge_concurrent falls back to a conflict copy.
    if ((base.size() + 1) * (ours.size() + 1) > kMaxDiffCells ||
        (base.size() + 1) * (theirs.size() + 1) > kMaxDiffCells) {
        return std::nullopt;
    }
    const auto to_ours = lcs_match(base, ours);
    const auto to_theirs = lcs_match(base, theirs);
    // Walk the blocks that both sides kept; between two of them each side has
    // one stretch: taken from the side that changed it, or a conflict when
    // both did so differently.
    std::string out;
    std::size_t b = 0, o = 0, t = 0;
    // Compares the stretches between the last anchor and the next, ours[o..o_end) and
    // theirs[t..t_end) against base[b..b_end), and appends the merged stretch to `out`; false
    // means both sides changed it differently.
    auto take_stretch = [&](std::size_t b_end, std::size_t o_end, std::size_t t_end) -> bool {
        const std::string base_part = join_blocks(base, b, b_end);
        const std::string ours_part = join_blocks(ours, o, o_end);
        const std::string theirs_part = join_blocks(theirs, t, t_end);
        if (ours_part == theirs_part || theirs_part == base_part) {
            out += ours_part;
            return true;
        }
        if (ours_part == base_part) {
            out += theirs_part;
            return true;
        }
        // Paragraphs replaced one for one on both sides (neighbours edited
        // apart): merged paragraph by paragraph.
        const std::size_t count = b_end - b;
        // Block-by-block merging needs all three stretches to hold the same number of blocks.
        if (o_end - o != count || t_end - t != count) return false;
        for (std::size_t k = 0; k < count; ++k) {
            const std::string& base_block = base[b + k];
            const std::string& ours_block = ours[o + k];
            const std::string& theirs_block = theirs[t + k];
            if (ours_block == theirs_block || theirs_block == base_block) {
                out += ours_block;
            } else if (ours_block == base_block) {
                out += theirs_block;
            } else {
                return false;
            }
        }
        return true;
    };
    // Anchors are base blocks kept by both sides; a block kept by one side only falls into a
    // stretch. Example: base [A, B, C], ours [A, B', C], theirs [A, B, C, D]: anchors A and C;
    // between them theirs kept B, so ours' B' is taken; after C only theirs added D, giving A B' C
    // D.
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (to_ours[i] < 0 || to_theirs[i] < 0) continue;
        const auto oi = static_cast<std::size_t>(to_ours[i]);
        const auto ti = static_cast<std::size_t>(to_theirs[i]);
        if (!take_stretch(i, oi, ti)) return std::nullopt;
        out += base[i];
        b = i + 1;
        o = oi + 1;
        t = ti + 1;
    }
    // The stretch after the last anchor, up to the end of all three texts.
    if (!take_stretch(base.size(), ours.size(), theirs.size())) return std::nullopt;
    return out;
}

// Zero counters are skipped, so {x: 0} and {} give the same text; entries come in the vector's own
// iteration order as "device:count" joined by commas.
std::string vector_text(const VersionVector& vector) {
    std::string out;
    for (const auto& [device, count] : vector) {
        if (count == 0) continue;
        if (!out.empty()) out += ',';
        out += device + ':' + std::to_string(count);
    }
    return out;
}

// The key holds the note uid, the loser's vector, its device and a hash of its title and content;
// the first 32 hex digits of its hash become the uid, so the same loser gives the same copy uid on
// every machine.
std::string conflict_copy_uid(std::string_view note_uid, const Version& loser) {
    std::string key = "conflict-copy\n";
    key += note_uid;
    key += '\n';
    key += vector_text(loser.vector);
    key += '\n';
    key += loser.device;
    key += '\n';
    key += sha256_hex(loser.title + '\n' + loser.content);
    return sha256_hex(key).substr(0, 32);
}

std::string portable_note_href(std::string_view uid) {
    return std::string(kPortableNotePrefix) + std::string(uid);
}

// The copy keeps the loser's vector and stamp under its new uid; the title gets the loser's
// machine name, or the first 8 digits of its device id, and the content ends with a link to the
// original note shown by the winner's title, or by a fixed label when that is empty.
Version make_conflict_copy(const Version& loser, std::string_view note_uid,
                           std::string_view winner_title) {
    Version copy = loser;
    copy.uid = conflict_copy_uid(note_uid, loser);
    const std::string machine =
        loser.device_name.empty() ? loser.device.substr(0, 8) : loser.device_name;
    copy.title = loser.title + "（冲突副本 · " + machine + "）";
    const std::string shown =
        winner_title.empty() ? std::string("原笔记") : std::string(winner_title);
    copy.content = loser.content + "<p>原笔记：<a class=\"editor-link\" href=\"" +
                   portable_note_href(note_uid) + "\" data-link-kind=\"note\">" +
                   escape_html(shown) + "</a></p>";
    // Always live.
    copy.deleted = false;
    return copy;
}

MergeResult merge_versions(const Version& local, const Version& remote,
                           const std::optional<Version>& ancestor) {
    MergeResult out;
    out.result = local;
    Order order = compare(local.vector, remote.vector);
    // Equal vectors with different text cannot come from one history; treat
    // them as concurrent so neither text is lost.
    if (order == Order::Equal && (local.deleted != remote.deleted || !same_text(local, remote))) {
        order = Order::Concurrent;
    }
    if (order == Order::Equal || order == Order::After) {
        out.outcome = Outcome::KeepLocal;
        return out;
    }
    // Remote follows local: taken as it is, with created_at filled from local when empty; revived
    // is set when the remote version undoes a local delete.
    if (order == Order::Before) {
        out.outcome = Outcome::TakeRemote;
        out.result = remote;
        if (out.result.created_at.empty()) out.result.created_at = local.created_at;
        out.revived = local.deleted && !remote.deleted;
        return out;
    }
    return merge_concurrent(local, remote, ancestor);
}

MergeResult merge_concurrent(const Version& local, const Version& remote,
                             const std::optional<Version>& ancestor) {
    MergeResult out;
    out.result = local;
    // Both deleted: the note stays deleted, only the vectors are joined.
    if (local.deleted && remote.deleted) {
        out.outcome = Outcome::Converged;
        out.result = combined(local, local, remote);
        return out;
    }
    if (local.deleted || remote.deleted) {
        // An edit beats a delete.
        const Version& edit = local.deleted ? remote : local;
        // The outcome names the side whose text stays; revived is set when the local side was the
        // deleted one.
        out.outcome = local.deleted ? Outcome::TakeRemote : Outcome::KeepLocal;
        out.result = combined(edit, local, remote);
        out.result.title = edit.title;
        out.result.content = edit.content;
        out.result.deleted = false;
        out.revived = local.deleted;
        return out;
    }
    // Both live with equal text: nothing to merge, the vector is joined.
    if (same_text(local, remote)) {
        out.outcome = Outcome::Converged;
        out.result = combined(local, local, remote);
        return out;
    }
    // A three-way merge needs a live ancestor that both sides descend from; content is merged only
    // when the titles could be.
    if (ancestor && !ancestor->deleted && ancestor_of(*ancestor, local) &&
        ancestor_of(*ancestor, remote)) {
        auto title = merge_titles(ancestor->title, local.title, remote.title);
        auto content = title ? merge_paragraphs(ancestor->content, local.content, remote.content)
                             : std::nullopt;
        if (title && content) {
            out.outcome = Outcome::Merged;
            out.result = combined(local, local, remote);
            out.result.title = *title;
            out.result.content = *content;
            return out;
        }
    }
    // Neither side follows the other: the later stamp, then the greater device id, wins; the
    // loser's copy is named from the local uid, or the remote one when the local uid is empty.
    const bool local_wins = wins_over(local, remote);
    const Version& winner = local_wins ? local : remote;
    const Version& loser = local_wins ? remote : local;
    out.outcome = Outcome::Conflict;
    out.result = combined(winner, local, remote);
    out.result.title = winner.title;
    out.result.content = winner.content;
    out.copy = make_conflict_copy(loser, local.uid.empty() ? remote.uid : local.uid, winner.title);
    return out;
}

}  // namespace quillmere::sync
