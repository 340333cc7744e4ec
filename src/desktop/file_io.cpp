#include "desktop/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmere::desktop {

namespace {

std::string failure(const char* verb, const std::filesystem::path& path, int error) {
    return std::string("cannot ") + verb + " " + path.string() + ": " + std::strerror(error);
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

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    // Non-blocking, so a pipe put in the file's place cannot hold the program up.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(failure("read", path, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(failure("read", path, errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(failure("read", path, EISDIR));
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected("cannot read " + path.string() + ": not a regular file");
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

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::string_view content) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return std::unexpected(failure("write", path, errno));
    while (!content.empty()) {
        const ssize_t n = ::write(fd.get(), content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure("write", path, errno));
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    if (const int error = fd.close(); error != 0) {
        return std::unexpected(failure("write", path, error));
    }
    return {};
}

}  // namespace quillmere::desktop
