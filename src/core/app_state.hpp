// The state the shell keeps for the commands: the data folder, the note store
// and the sync engine. Everything runs on the main loop, so the store needs no
// lock; should work ever move off the main thread, the connection keeps one
// owner thread and is reached by messages to it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/shell.hpp"
#include "store/database.hpp"
#include "sync/engine.hpp"

namespace quillmere {

/// What every store operation answers once one has failed by an exception
/// (the store may be half-way through a change nobody finished).
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

namespace detail {
template <typename T>
struct StoreResult {
    using type = std::expected<T, std::string>;
};
template <typename T>
struct StoreResult<std::expected<T, std::string>> {
    using type = std::expected<T, std::string>;
};
}  // namespace detail

/// What AppState::with_store answers for `work`: its own std::expected as it
/// is, any other result (void included) wrapped in one.
template <typename Work>
using StoreResult = typename detail::StoreResult<std::invoke_result_t<Work, db::Database&>>::type;

/// When sync runs: the 30 s rescan, the pass waiting to start, the folder watches.
struct SyncSchedule {
    bool rescan_running = false;
    bool in_rescan = false;
    bool pass_queued = false;
    std::vector<std::filesystem::path> watched;
    std::vector<std::unique_ptr<shell::DirectoryWatch>> watches;
};

/// The one instance lives from start-up to the end of the process: the data
/// folder every file of the program lives in, the note store and the sync engine.
struct AppState {
    AppState(std::filesystem::path data_folder, std::unique_ptr<db::Database> database)
        : m_data_folder(std::move(data_folder)), m_db(std::move(database)), m_sync(m_data_folder) {}

    /// Opens "quillmere.db" in `data_folder` (see db::Database::open).
    static std::expected<std::unique_ptr<AppState>, std::string> open(
        const std::filesystem::path& data_folder);

    /// Runs `work` with the store and answers what it answers. An exception
    /// that leaves `work` goes on to the caller and marks the store as failed:
    /// from then on every call answers kPoisonedLock without running its work,
    /// for the rest of the process.
    template <typename Work>
    StoreResult<Work> with_store(Work&& work) {
        if (m_store_failed) return std::unexpected(std::string(kPoisonedLock));
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work, db::Database&>>) {
                std::forward<Work>(work)(*m_db);
                return {};
            } else {
                return std::forward<Work>(work)(*m_db);
            }
        } catch (...) {
            m_store_failed = true;
            throw;
        }
    }

    /// Whether a store operation failed by an exception (see with_store).
    bool store_failed() const { return m_store_failed; }

    /// The application-data folder: the store, the pictures, the window's geometry.
    const std::filesystem::path& data_folder() const { return m_data_folder; }

    /// The sync engine; its calls that need the store run inside with_store.
    sync::Engine& sync() { return m_sync; }
    SyncSchedule& sync_schedule() { return m_sync_schedule; }

private:
    std::filesystem::path m_data_folder;
    std::unique_ptr<db::Database> m_db;
    bool m_store_failed = false;
    sync::Engine m_sync;
    SyncSchedule m_sync_schedule;
};

/// For tests: fails inside a store operation the way a crash would, which
/// marks the store as failed for the rest of the process.
void poison_store_lock_for_testing(AppState& state);

}  // namespace quillmere
