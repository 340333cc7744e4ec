// The state the shell keeps for the commands: the data folder and the note
// store behind its lock.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.hpp"
#include "store/database.hpp"
#include "sync/engine.hpp"

namespace quillmere {

/// What every note command answers once the store's lock is poisoned.
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

/// A mutex around one value that remembers a holder failing: when an exception
/// leaves a scope while its guard is alive, the lock is poisoned and every later
/// lock() answers kPoisonedLock (releasing the mutex again at once) for the rest
/// of the process.
template <typename T>
class PoisoningMutex {
public:
    explicit PoisoningMutex(std::unique_ptr<T> value) : m_value(std::move(value)) {}

    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_lock(std::move(other.m_lock)),
              m_uncaught(other.m_uncaught) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (m_owner != nullptr && std::uncaught_exceptions() > m_uncaught) {
                m_owner->m_poisoned = true;
            }
        }
        T& operator*() const { return *m_owner->m_value; }
        T* operator->() const { return m_owner->m_value.get(); }

    private:
        friend class PoisoningMutex;
        Guard(PoisoningMutex* owner, std::unique_lock<std::mutex> lock)
            : m_owner(owner), m_lock(std::move(lock)), m_uncaught(std::uncaught_exceptions()) {}

        PoisoningMutex* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_uncaught;
    };

    /// Takes the lock; the value is reachable until the guard goes away.
    std::expected<Guard, std::string> lock() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_poisoned) return std::unexpected(std::string(kPoisonedLock));
        return Guard(this, std::move(lock));
    }

    bool poisoned() const { return m_poisoned; }

private:
    std::mutex m_mutex;
    std::unique_ptr<T> m_value;
    bool m_poisoned = false;
};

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

    /// The locked store, or kPoisonedLock. Hold the guard for one store operation.
    std::expected<PoisoningMutex<db::Database>::Guard, std::string> db() { return m_db.lock(); }

    /// The application-data folder: the store, the pictures, the window's geometry.
    const std::filesystem::path& data_folder() const { return m_data_folder; }

    /// The sync engine; main thread only, with the store's lock for its calls.
    sync::Engine& sync() { return m_sync; }
    SyncSchedule& sync_schedule() { return m_sync_schedule; }

private:
    std::filesystem::path m_data_folder;
    PoisoningMutex<db::Database> m_db;
    sync::Engine m_sync;
    SyncSchedule m_sync_schedule;
};

/// For tests: fails inside a store operation the way a crash would, which
/// poisons the lock for the rest of the process (no-op when already poisoned).
void poison_store_lock_for_testing(AppState& state);

}  // namespace quillmere
