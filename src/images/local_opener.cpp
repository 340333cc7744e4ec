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
    const std::string name = to_valid_utf8(std::filesystem::path(std::string(path)).filename().native());
    return "没有打开“" + name + "”：它是可执行文件或启动器，为安全起见只在文件管理器中显示它。";
}

std::expected<void, std::string> start_opener(shell::Application& app, std::string_view program,
                                              std::string_view argument) {
    const std::string program_name(program);
    const std::string argument_text(argument);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program_name.c_str()),
                            const_cast<char*>(argument_text.c_str()), nullptr};
    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, program_name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::unexpected("cannot start " + program_name + ": " + system_text(spawned));
    }
    // The opener may wait for the program it starts; the main loop goes on.
    app.watch_child(child, [program_name, argument_text](int status) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        std::string how = WIFEXITED(status) ? "with exit code " + std::to_string(WEXITSTATUS(status))
                          : WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                                : "with status " + std::to_string(status);
        std::fprintf(stderr, "quillmere: %s failed %s for %s\n", program_name.c_str(), how.c_str(),
                     argument_text.c_str());
    });
    return {};
}

std::expected<void, std::string> open_local_path(shell::Application& app, std::string_view path) {
    const std::string_view trimmed = trim_white_space(path);
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kInvalidPath));
    }
    const std::string target(trimmed);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(target), error)) {
        return std::unexpected(std::string(kPathMissing));
    }
    if (is_launchable(target)) {
        // One click on a link in a note must not run a program: show it instead.
        std::string folder = std::filesystem::path(target).parent_path().string();
        if (folder.empty()) folder = ".";
        app.reveal_in_file_manager(target, [&app, folder] {
            (void)start_opener(app, system_opener(), opener_argument(folder));
        });
        return std::unexpected(revealed_instead_message(target));
    }
    return start_opener(app, system_opener(), opener_argument(target));
}

}  // namespace quillmere::images
