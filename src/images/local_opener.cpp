#include "images/local_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "images/text.hpp"

extern char** environ;

namespace quillmere::images {
namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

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

bool is_launchable(const std::string& path) {
    const auto is_launcher_name = [](std::string_view name) {
        return ascii_lower(name).ends_with(".desktop");
    };
    if (is_launcher_name(path)) return true;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    return !error && is_launcher_name(resolved.filename().native());
}

std::string revealed_instead_message(std::string_view path) {
    const std::string name =
        to_valid_utf8(std::filesystem::path(std::string(path)).filename().native());
    return "没有打开“" + name + "”：它是可执行文件或启动器，为安全起见只在文件管理器中显示它。";
}

std::string opener_failed_message(std::string_view program, std::string_view argument,
                                  int wait_status, std::string_view error_output) {
    std::string how;
    if (WIFEXITED(wait_status)) {
        how = "退出码 " + std::to_string(WEXITSTATUS(wait_status));
    } else if (WIFSIGNALED(wait_status)) {
        how = "被信号 " + std::to_string(WTERMSIG(wait_status)) + " 结束";
    } else {
        how = "状态 " + std::to_string(wait_status);
    }
    std::string message =
        std::string(program) + " 未能打开“" + to_valid_utf8(argument) + "”（" + how + "）";
    std::string_view output = trim_white_space(error_output);
    if (output.empty()) return message + "。";
    const bool cut = output.size() > kOpenerOutputLimit;
    if (cut) output = output.substr(0, kOpenerOutputLimit);
    // A cut may split a character: to_valid_utf8 replaces the broken end.
    return message + "：" + to_valid_utf8(output) + (cut ? "…" : "");
}

namespace {

/// A file with no name, for the opener's error output. A file, not a pipe: the
/// opener's error output goes on to the application it starts, which may
/// outlive the opener and write long after the program stopped reading; into
/// a pipe with no reader that would kill it.
int anonymous_file() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmere-opener-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

/// Up to kOpenerOutputLimit + 1 bytes from the start of `fd`.
std::string read_start(int fd) {
    std::string text(kOpenerOutputLimit + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t n =
            ::pread(fd, text.data() + filled, text.size() - filled, static_cast<off_t>(filled));
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    text.resize(filled);
    return text;
}

}  // namespace

void run_opener(shell::Application& app, std::string_view program, std::string_view argument,
                OpenerDone done) {
    const std::string program_name(program);
    const std::string argument_text(argument);
    const int error_output = anonymous_file();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Without a file for it, the error output stays the program's own.
    if (error_output >= 0) posix_spawn_file_actions_adddup2(&actions, error_output, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program_name.c_str()),
                            const_cast<char*>(argument_text.c_str()), nullptr};
    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, program_name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (error_output >= 0) ::close(error_output);
        done(std::unexpected("cannot start " + program_name + ": " + system_text(spawned)));
        return;
    }
    // The opener may wait for the program it starts; the main loop goes on.
    app.watch_child(child, [program_name, argument_text, error_output,
                            done = std::move(done)](int status) {
        std::string output;
        if (error_output >= 0) {
            output = read_start(error_output);
            ::close(error_output);
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            done({});
            return;
        }
        done(std::unexpected(opener_failed_message(program_name, argument_text, status, output)));
    });
}

void open_local_path(shell::Application& app, std::string_view path, OpenerDone done) {
    const std::string_view trimmed = trim_white_space(path);
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) {
        done(std::unexpected(std::string(kInvalidPath)));
        return;
    }
    const std::string target(trimmed);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(target), error)) {
        done(std::unexpected(std::string(kPathMissing)));
        return;
    }
    if (is_launchable(target)) {
        // One click on a link in a note must not run a program: show it instead.
        // The answer is that message at once; how the showing goes is told on
        // standard error only.
        std::string folder = std::filesystem::path(target).parent_path().string();
        if (folder.empty()) folder = ".";
        app.reveal_in_file_manager(target, [&app, folder] {
            run_opener(app, system_opener(), opener_argument(folder),
                       [](std::expected<void, std::string> opened) {
                           if (!opened)
                               std::fprintf(stderr, "quillmere: %s\n", opened.error().c_str());
                       });
        });
        done(std::unexpected(revealed_instead_message(target)));
        return;
    }
    run_opener(app, system_opener(), opener_argument(target), std::move(done));
}

}  // namespace quillmere::images
