// The merge rule that every machine applies to the versions of one note, the
// same way, so that all machines reach the same notes without talking to each
// other. Pure functions over plain values; contents here are in the portable
// form (links name note uids, pictures name their SHA-256).
//
// - Causality comes from version vectors (machine id -> that machine's save
//   counter); the clock stamp only breaks ties between concurrent versions.
// - A dominated version is superseded; concurrent versions with the same title
//   and content have converged.
// - Concurrent edits that touch different paragraphs merge against their
//   common ancestor; overlapping ones keep the version with the later stamp
//   (then the greater device id), and the other becomes a conflict copy whose
//   uid is derived from the note's uid and the losing version, so every machine
//   makes the same copy.
// - An edit beats a concurrent delete.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::sync {

using VersionVector = std::map<std::string, std::uint64_t>;

/// How `a` stands to `b`: Before when b has seen everything a has and more.
enum class Order { Equal, Before, After, Concurrent };

Order compare(const VersionVector& a, const VersionVector& b);
/// Every machine's larger counter.
VersionVector join(const VersionVector& a, const VersionVector& b);
/// a <= b: b has seen everything a has.
bool seen_by(const VersionVector& a, const VersionVector& b);

/// One version of one note.
struct Version {
    std::string uid;
    std::string title;
    std::string content;
    bool deleted = false;
    VersionVector vector;
    std::int64_t stamp = 0;   // ms since the epoch, the writer's clock
    std::string device;       // the machine that wrote it (ties)
    std::string device_name;  // that machine's name (conflict copies)
    std::string created_at;
    std::string updated_at;
};

enum class Outcome {
    KeepLocal,   // the other version is old news
    TakeRemote,  // the other version supersedes ours
    Converged,   // concurrent, same text: the vectors join
    Merged,      // concurrent, different paragraphs: merged
    Conflict,    // concurrent, overlapping: a winner and a conflict copy
};

struct MergeResult {
    Outcome outcome = Outcome::KeepLocal;
    Version result;               // what the note becomes here
    std::optional<Version> copy;  // the conflict copy, for Outcome::Conflict
    bool revived = false;         // a delete here was undone by an edit elsewhere
};

/// Whether `ancestor` can be where `version` came from: `version` has seen it,
/// and an ancestor under the very same vector holds the same text.
bool ancestor_of(const Version& ancestor, const Version& version);

/// Decides between the version held here and one read from another machine.
/// `ancestor` is the latest version both have seen, when known; one that
/// cannot be the ancestor of both (see ancestor_of) is not used.
MergeResult merge_versions(const Version& local, const Version& remote,
                           const std::optional<Version>& ancestor);

/// The same for two versions known to be concurrent whatever their vectors
/// say: one found where another writer used this machine's counter.
MergeResult merge_concurrent(const Version& local, const Version& remote,
                             const std::optional<Version>& ancestor);

/// The three-way paragraph merge: `ours` and `theirs` both started from
/// `base`. nullopt when both changed the same stretch differently.
std::optional<std::string> merge_paragraphs(std::string_view base, std::string_view ours,
                                            std::string_view theirs);

/// The content's top-level blocks (paragraphs, pictures) as written; joined
/// they give the content back. Plain text splits into lines.
std::vector<std::string> split_blocks(std::string_view content);

/// The canonical text of a vector ("id:n,id:n", ids sorted).
std::string vector_text(const VersionVector& vector);

/// The uid of the conflict copy of `note_uid` made from `loser`: the same on
/// every machine.
std::string conflict_copy_uid(std::string_view note_uid, const Version& loser);

/// The conflict copy of `loser` for the note `note_uid`: its title marked with
/// the losing machine's name, its content followed by a link back.
Version make_conflict_copy(const Version& loser, std::string_view note_uid,
                           std::string_view winner_title);

/// The portable link to a note uid, as stored in the sync folder.
std::string portable_note_href(std::string_view uid);
inline constexpr std::string_view kPortableNotePrefix = "quillmere-note://uid/";

}  // namespace quillmere::sync
