/*
 * Registers the three sync commands in the command table and builds the answer that describes the
 * sync engine's state. set_sync_folder and sync_now make their engine calls inside
 * state.with_store, so they get the database and any failure becomes the command's error. After a
 * successful set_folder, start_sync brings the runner's watches, rescan and first pass in line
 * with the stored folder. sync_status_answer is shared: set_sync_folder and get_sync_status both
 * answer with it.
 */
#include "core/sync_commands.hpp"

#include "core/app_state.hpp"
#include "core/command_args.hpp"
#include "core/sync_runner.hpp"

namespace quillmere {
namespace {

using shell::Result;

// An unset optional becomes JSON null and a set one its value, so an absent folder, exchange time
// or error still appears under its key.
template <typename T>
Answer optional_value(const std::optional<T>& value) {
    return value ? Answer(*value) : Answer(nullptr);
}

/// The folder is checked before anything is written; with one set, sync
/// starts at once (its first pass runs on the main loop).
Result<Answer> set_sync_folder(shell::Application& app, AppState& state,
                               const CommandRequest& request) {
    // A failure reading either argument ends the command before the engine or the store is
    // touched.
    auto path = read_optional_string(request.args, "path", request.name);
    if (!path) return std::unexpected(path.error());
    auto name = read_optional_string(request.args, "deviceName", request.name);
    if (!name) return std::unexpected(name.error());
    auto status = state.with_store(
        [&](db::Database& db) { return state.sync().set_folder(&db, *path, *name); });
    if (!status) return std::unexpected(status.error());
    // Runs only after set_folder succeeded, so the watches and rescan follow the folder just
    // stored.
    start_sync(app, state);
    return sync_status_answer(*status);
}

Result<Answer> sync_now(shell::Application& app, AppState& state, const CommandRequest&) {
    auto report = state.with_store([&](db::Database& db) { return state.sync().sync_now(db); });
    if (!report) return std::unexpected(report.error());
    // announce emits only when the report says notes changed; the counts go back to the caller
    // either way.
    announce(app, *report);
    return Answer{{"written", report->written},
                  {"imported", report->imported},
                  {"conflicts", report->conflicts},
                  {"errors", report->errors}};
}

// Reads the engine's status directly, without going through with_store.
Result<Answer> get_sync_status(shell::Application&, AppState& state, const CommandRequest&) {
    return sync_status_answer(state.sync().status());
}

}  // namespace

Answer sync_status_answer(const sync::Status& status) {
    return Answer{{"enabled", status.enabled},
                  {"folder", optional_value(status.folder)},
                  {"deviceName", status.device_name},
                  {"deviceId", status.device_id},
                  {"lastExchange", optional_value(status.last_exchange)},
                  {"otherDevices", status.other_devices},
                  {"lastError", optional_value(status.last_error)},
                  {"engineDetected", status.engine_detected}};
}

void add_sync_commands(CommandTable& table) {
    table.add("set_sync_folder", set_sync_folder);
    table.add("sync_now", sync_now);
    table.add("get_sync_status", get_sync_status);
}

}  // namespace quillmere
