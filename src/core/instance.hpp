// One running program per data folder: the lock that proves it, and the bus
// name under which later launches reach it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmere {

/// The bus name of the program that keeps `data_folder`: the application
/// identifier, then a tag made from the folder's path, so that two data folders
/// (two users, or another HOME) each have a program of their own.
std::string instance_id(const std::filesystem::path& data_folder);

/// An exclusive lock on a data folder ("quillmere.lock" inside it), held from
/// acquire() until the object goes. The system drops it when the process ends
/// in any way, so a crash never leaves a stale lock; it is not inherited by
/// programs the process starts.
class InstanceLock {
public:
    /// The lock, or nullopt when another process holds it. Failure: why the
    /// lock file cannot be opened (the folder must exist).
    static std::expected<std::optional<InstanceLock>, std::string> acquire(
        const std::filesystem::path& data_folder);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace quillmere
