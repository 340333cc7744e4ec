// When sync runs: at start, after each save or delete, when the sync folder
// changes (a folder watch) and every 30 s. A pass runs on the main loop in
// small steps (a few files each), so typing never waits for a whole pass.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "shell/shell.hpp"

namespace quillmere {

inline constexpr unsigned kSyncRescanMs = 30'000;
inline constexpr const char* kNotesSyncedEvent = "notes-synced";

/// Starts the rescan and the folder watches and queues a pass, when a sync
/// folder is set; with none, stops watching. Safe to call again.
void start_sync(shell::Application& app, AppState& state);

/// Queues one pass (none when one is queued or running).
void request_sync_pass(shell::Application& app, AppState& state, unsigned delay_ms = 0);

/// After a save or delete of note `id` committed: writes this machine's file
/// of it on the main loop.
void sync_after_commit(shell::Application& app, AppState& state, std::int64_t id);

/// {"changed": [...], "deleted": [...], "revived": [...]}
nlohmann::json notes_synced_payload(const sync::Report& report);

/// Tells the main page when a pass changed notes.
void announce(shell::Application& app, const sync::Report& report);

}  // namespace quillmere
