// The commands that read the notes for the main page without their contents:
// list_note_summaries, get_note and search_notes; and the building of the
// search tables they read, in steps on the main loop.
#pragma once

#include "core/command_table.hpp"

namespace quillmere {

struct AppState;

/// Sent to the main page while the search tables are built: {"percent": 0..100},
/// 100 once when done.
inline constexpr const char* kSearchIndexProgressEvent = "search-index-progress";
/// Notes indexed in one step of the main loop: about 20 ms of work, so the
/// window stays responsive while a first start fills the tables.
inline constexpr std::size_t kIndexStepNotes = 100;

/// Adds the three commands to the table.
void add_note_query_commands(CommandTable& table);

/// Starts indexing the notes the store has queued, in steps posted to the
/// main loop, when many wait (a first start, a rebuild) and no build runs. A
/// few queued notes are indexed by the next listing or search instead. While
/// a build runs, list_note_summaries and search_notes answer once it ends.
void start_search_index(shell::Application& app, AppState& state);

}  // namespace quillmere
