#include "core/instance.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/paths.hpp"

namespace quillmere {

std::string instance_id(const std::filesystem::path& data_folder) {
    // The folder as written and as reached through links is the same folder.
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::weakly_canonical(data_folder, ignored);
    if (folder.empty()) folder = data_folder;
    // FNV-1a: stable across runs and builds, which std::hash is not promised to be.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : folder.string()) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string tag;
    for (int shift = 60; shift >= 0; shift -= 4) tag += digits[(hash >> shift) & 0xF];
    // A bus name element may not start with a digit.
    return std::string(kAppIdentifier) + ".d" + tag;
}

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::acquire(
    const std::filesystem::path& data_folder) {
    const std::filesystem::path path = data_folder / "quillmere.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A read-only data folder still opens (its notes read-only); a lock taken
    // through a descriptor opened for reading works all the same.
    const int open_error = errno;
    if (fd < 0 && (open_error == EROFS || open_error == EACCES)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) return std::unexpected("cannot open " + path.string() + ": " + std::strerror(open_error));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::optional<InstanceLock>{};
        return std::unexpected("cannot lock " + path.string() + ": " + std::strerror(error));
    }
    return std::optional<InstanceLock>(InstanceLock(fd));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace quillmere
