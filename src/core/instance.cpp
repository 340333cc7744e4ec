#include "core/instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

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

namespace {

/// What is wrong with the lock file, in the words of the person starting the
/// program, with its path.
std::string lock_file_problem(const std::filesystem::path& path, int error) {
    const std::string where = "：" + path.string();
    switch (error) {
        case ELOOP:
            return "quillmere.lock 是一个链接，程序不会跟随它" + where +
                   "。请删除这个链接后再启动。";
        case EISDIR:
            return "quillmere.lock 是一个文件夹，不是锁文件" + where + "。请移走它后再启动。";
        case EACCES:
        case EPERM:
            return "没有权限打开 quillmere.lock" + where + "（" + std::strerror(error) + "）。";
        case EROFS:
            return "数据文件夹是只读的，无法创建 quillmere.lock" + where + "。";
        case ENXIO:  // a socket
            return "quillmere.lock 不是普通文件（它是命名管道、套接字或设备）" + where +
                   "。请移走它后再启动。";
        case ENOSPC:
        case EDQUOT:
            return "磁盘已满，无法创建 quillmere.lock" + where + "。";
        default:
            return "无法打开 quillmere.lock" + where + "（" + std::strerror(error) + "）。";
    }
}

}  // namespace

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::acquire(
    const std::filesystem::path& data_folder) {
    const std::filesystem::path path = data_folder / "quillmere.lock";
    // No link is followed, and a pipe in the file's place cannot hold the
    // start up: the file must be the folder's own regular file.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        // An existing lock file locks as well when it can only be read (a
        // read-only data folder): flock needs no write access.
        const int first = errno;
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
        if (fd < 0 && errno == ENOENT) errno = first;
    }
    if (fd < 0) return std::unexpected(lock_file_problem(path, errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        const bool is_folder = S_ISDIR(info.st_mode);
        ::close(fd);
        if (is_folder) return std::unexpected(lock_file_problem(path, EISDIR));
        return std::unexpected(lock_file_problem(path, info.st_mode == 0 ? error : ENXIO));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::optional<InstanceLock>{};
        return std::unexpected("无法锁定 quillmere.lock：" + path.string() + "（" +
                               std::strerror(error) + "）。");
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
