#include "images/local_opener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "images/text.hpp"

extern char** environ;

namespace quillmere::images {
namespace {

// Enough of an opener's complaint to explain a failure.
constexpr std::size_t kMaxErrorOutput = 16 * 1024;

std::string system_text(int error) { return std::generic_category().message(error); }

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

void append_output(std::string& output, const char* data, std::size_t size) {
    if (output.size() < kMaxErrorOutput) {
        output.append(data, std::min(size, kMaxErrorOutput - output.size()));
    }
}

/// Reads what is ready on `fd` without blocking; false once the pipe is closed.
bool drain(int fd, std::string& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            append_output(output, buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

std::string_view system_opener() {
#if defined(__APPLE__)
    return "open";
#else
    return "xdg-open";
#endif
}

std::string opener_argument(std::string_view path) {
    if (!path.empty() && path.front() == '-') return "./" + std::string(path);
    return std::string(path);
}

std::expected<void, std::string> run_opener(std::string_view program, std::string_view argument) {
    const std::string program_name(program);
    const std::string argument_text(argument);
    Pipe errors;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::unexpected("cannot start " + program_name + ": " + system_text(errno));
    }
    errors.read = fds[0];
    errors.write = fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors.write, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program_name.c_str()),
                            const_cast<char*>(argument_text.c_str()), nullptr};
    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, program_name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors.write);
    errors.write = -1;
    if (spawned != 0) {
        return std::unexpected("cannot start " + program_name + ": " + system_text(spawned));
    }

    // The opener may leave a program running that inherited its error output, so
    // the end of the pipe is not awaited: collect output until the opener itself
    // has ended, then take only what is already there.
    ::fcntl(errors.read, F_SETFL, ::fcntl(errors.read, F_GETFL) | O_NONBLOCK);
    std::string output;
    bool pipe_open = true;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) {
            return std::unexpected("cannot wait for " + program_name + ": " + system_text(errno));
        }
        if (pipe_open) {
            pollfd ready{errors.read, POLLIN, 0};
            if (::poll(&ready, 1, 20) > 0) pipe_open = drain(errors.read, output);
        } else {
            ::usleep(20'000);
        }
    }
    if (pipe_open) drain(errors.read, output);

    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    std::string message = program_name + " failed";
    if (WIFEXITED(status)) {
        message += " with exit code " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        message += ", ended by signal " + std::to_string(WTERMSIG(status));
    }
    const std::string_view detail = trim_white_space(output);
    if (!detail.empty()) message += ": " + to_valid_utf8(detail);
    return std::unexpected(message);
}

std::expected<void, std::string> open_local_path(std::string_view path) {
    const std::string_view trimmed = trim_white_space(path);
    if (trimmed.empty()) return std::unexpected(std::string(kInvalidPath));
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(std::string(trimmed)), error)) {
        return std::unexpected(std::string(kPathMissing));
    }
    return run_opener(system_opener(), opener_argument(trimmed));
}

}  // namespace quillmere::images
