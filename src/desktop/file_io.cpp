#include "desktop/file_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmere::desktop {

namespace {

std::string failure(const char* verb, const std::filesystem::path& path, const std::string& why) {
    return std::string("cannot ") + verb + " " + path.string() + ": " + why;
}

std::string failure(const char* verb, const std::filesystem::path& path, int error) {
    return failure(verb, path, std::string(std::strerror(error)));
}

/// Closes the descriptor when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    /// Closes now, answering errno of a failed close (a late write error), or 0.
    int close() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

}  // namespace

std::string not_a_regular_file(unsigned mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISLNK(mode)) return "it is a symbolic link, which is not followed";
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "it is a named pipe, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is a device, not a regular file";
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    // Non-blocking, so a pipe put in the file's place cannot hold the program
    // up; no link is followed, so the file is the data folder's own.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ELOOP)
            return std::unexpected(failure("read", path, not_a_regular_file(S_IFLNK)));
        return std::unexpected(failure("read", path, error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(failure("read", path, errno));
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(failure("read", path, not_a_regular_file(info.st_mode)));
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure("read", path, errno));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

std::expected<void, std::string> replace_whole_file(const std::filesystem::path& path,
                                                    std::string_view content) {
    // What is there now must be a regular file, or nothing. The rename below
    // would replace a link or a pipe without following it, but they are not
    // the program's to remove: someone put them there.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return std::unexpected(failure("write", path, not_a_regular_file(existing.st_mode)));
        }
    } else if (errno != ENOENT) {
        return std::unexpected(failure("write", path, errno));
    }

    // mkstemp creates the file exclusively (O_CREAT | O_EXCL), which follows
    // no link, in the same folder, so the rename stays on one file system.
    std::string temporary =
        (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(failure("write", path, errno));
    const auto give_up = [&](int error) {
        ::unlink(temporary.c_str());
        return std::unexpected(failure("write", path, error));
    };
    while (!content.empty()) {
        const ssize_t n = ::write(fd.get(), content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    if (const int error = fd.close(); error != 0) return give_up(error);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return give_up(errno);
    return {};
}

}  // namespace quillmere::desktop
