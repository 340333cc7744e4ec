// The commands that read the notes for the main page without their contents:
// list_note_summaries, get_note_excerpts, get_note and search_notes; and the
// building of the search tables they read, in steps on the main loop.
#pragma once

#include <vector>

#include "core/command_table.hpp"
#include "store/database.hpp"

namespace quillmere {

struct AppState;

/// Sent to the main page while the search tables are built: {"percent": 0..100},
/// 100 once when done.
inline constexpr const char* kSearchIndexProgressEvent = "search-index-progress";
/// Notes indexed in one step of the main loop: about 20 ms of work, so the
/// window stays responsive while a first start fills the tables.
inline constexpr std::size_t kIndexStepNotes = 100;

/// Notes per sort order whose summary carries its excerpt in the list: the
/// cards of the first screen, in either order, paint without asking again.
inline constexpr std::size_t kListedExcerpts = 100;
/// The most ids one get_note_excerpts call may ask for.
inline constexpr std::size_t kMaxExcerptIds = 1000;

/// Which of `summaries` (newest update first, as the store lists them) carry
/// their excerpt in list_note_summaries: the first `first` notes in each of
/// the page's two orders (newest update first, newest creation first; equal
/// stamps, read to the millisecond as the page reads them, put the higher id
/// first), and every note whose title is blank once trimmed as the page trims
/// it, since the page then shows the excerpt as the title. The others' excerpts
/// are asked for with get_note_excerpts when their cards come into view.
std::vector<bool> excerpts_listed(const std::vector<db::NoteSummary>& summaries,
                                  std::size_t first = kListedExcerpts);

/// Whether the page's String.prototype.trim leaves nothing of `title`.
bool is_blank_title(std::string_view title);

/// Adds the commands to the table.
void add_note_query_commands(CommandTable& table);

/// Starts indexing the notes the store has queued, in steps posted to the
/// main loop, when many wait (a first start, a rebuild) and no build runs. A
/// few queued notes are indexed by the next listing or search instead. While
/// a build runs, list_note_summaries and search_notes answer once it ends.
void start_search_index(shell::Application& app, AppState& state);

}  // namespace quillmere
