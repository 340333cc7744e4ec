/*
 * Schedules sync passes on the application's main loop and keeps the folder watches in step with
 * the engine's folder list. request_sync_pass queues a pass; when it runs, begin_pass opens it in
 * the store and run_step advances it kFilesPerStep files at a time, reposting itself until step
 * reports nothing more. finish then closes the pass, announces note changes and refreshes the
 * watches. The SyncSchedule in AppState holds pass_queued, rescan_running and in_rescan, which
 * stop a second queued pass or a second rescan loop from being created. start_sync starts the
 * schedule, and sync_after_commit writes single notes outside passes.
 */
#include "core/sync_runner.hpp"

#include <algorithm>

#include "desktop/main_window.hpp"

namespace quillmere {
namespace {

// Files read per step of a pass: small enough that a step is a moment.
constexpr std::size_t kFilesPerStep = 16;
// A burst of changes in the folder starts one pass, a moment later.
constexpr unsigned kWatchDelayMs = 500;

// Rebuilds only when the engine's folder list differs from the one last recorded; a folder whose
// watch fails to open is still recorded, so it stays unwatched until the list changes.
void refresh_watches(shell::Application& app, AppState& state) {
    SyncSchedule& schedule = state.sync_schedule();
    const auto wanted = state.sync().watched_folders();
    if (wanted == schedule.watched) return;
    // Old watches go before new ones open, so no folder ends up with two watches.
    schedule.watches.clear();
    schedule.watched = wanted;
    for (const auto& folder : wanted) {
        auto watch = app.watch_directory(
            folder.string(), [&app, &state] { request_sync_pass(app, state, kWatchDelayMs); });
        if (watch) schedule.watches.push_back(std::move(watch));
    }
}

void finish(shell::Application& app, AppState& state) {
    auto report = state.with_store([&](db::Database& db) { return state.sync().finish_pass(db); });
    // A failed finish_pass neither announces nor refreshes the watches.
    if (!report) return;
    announce(app, *report);
    refresh_watches(app, state);
}

void run_step(shell::Application& app, AppState& state) {
    auto more =
        state.with_store([&](db::Database& db) { return state.sync().step(db, kFilesPerStep); });
    // An error from step ends the chain here; nothing reposts it.
    if (!more) return;
    if (*more) {
        // Posting the next step instead of looping lets other main-loop work run between batches.
        app.post([&app, &state] { run_step(app, state); });
    } else {
        finish(app, state);
    }
}

void rescan(shell::Application& app, AppState& state) {
    SyncSchedule& schedule = state.sync_schedule();
    // A shell that runs posted work at once (the headless one) would call
    // straight back in here: the rescan then simply stops.
    if (!state.sync().enabled() || schedule.in_rescan) {
        // Clearing the flag lets a later start_sync begin a new loop once this one has stopped.
        schedule.rescan_running = false;
        return;
    }
    schedule.in_rescan = true;
    request_sync_pass(app, state);
    // The loop reposts itself every kSyncRescanMs and ends only through the check above.
    app.post([&app, &state] { rescan(app, state); }, kSyncRescanMs);
    // Reset only after post returns, so the flag catches just a synchronous call back into rescan.
    schedule.in_rescan = false;
}

}  // namespace

nlohmann::json notes_synced_payload(const sync::Report& report) {
    return {{"changed", report.changed}, {"deleted", report.deleted}, {"revived", report.revived}};
}

void announce(shell::Application& app, const sync::Report& report) {
    // Reports without note changes emit nothing, and the result of emit_to is discarded, so a
    // failed emit is not reported.
    if (!report.notes_changed()) return;
    (void)app.emit_to(std::string(desktop::kMainWindowLabel), kNotesSyncedEvent,
                      notes_synced_payload(report));
}

void request_sync_pass(shell::Application& app, AppState& state, unsigned delay_ms) {
    SyncSchedule& schedule = state.sync_schedule();
    // Bursts of requests collapse into one pass: nothing is queued while one is queued or running,
    // or while sync is off.
    if (schedule.pass_queued || state.sync().pass_running() || !state.sync().enabled()) return;
    schedule.pass_queued = true;
    app.post(
        [&app, &state] {
            // Cleared before the checks below, so a task that bails out leaves no stale flag
            // blocking later requests.
            state.sync_schedule().pass_queued = false;
            // Rechecked when the task runs, because a pass may have begun after this one was
            // queued.
            if (state.sync().pass_running()) return;
            auto begun =
                state.with_store([&](db::Database& db) { return state.sync().begin_pass(db); });
            // If begin_pass fails, no step runs.
            if (!begun) return;
            run_step(app, state);
        },
        delay_ms);
}

void start_sync(shell::Application& app, AppState& state) {
    SyncSchedule& schedule = state.sync_schedule();
    // Emptying the recorded list as well makes refresh_watches reopen every watch when sync is
    // enabled again.
    if (!state.sync().enabled()) {
        schedule.watches.clear();
        schedule.watched.clear();
        return;
    }
    refresh_watches(app, state);
    // rescan_running keeps repeated calls from starting a second rescan loop.
    if (!schedule.rescan_running) {
        schedule.rescan_running = true;
        app.post([&app, &state] { rescan(app, state); }, kSyncRescanMs);
    }
    request_sync_pass(app, state);
}

void sync_after_commit(shell::Application& app, AppState& state, std::int64_t id) {
    if (!state.sync().enabled()) return;
    // Posted so the committing caller returns before the file is written; id is captured by value
    // for the later call, and enabled() is checked only when the task is posted.
    app.post([&app, &state, id] {
        auto report =
            state.with_store([&](db::Database& db) { return state.sync().note_committed(db, id); });
        if (!report) return;
        announce(app, *report);
    });
}

}  // namespace quillmere
