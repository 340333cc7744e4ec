// quillmere-invoke --data-dir DIR COMMAND [JSON_ARGS]
//
// Runs one of the program's commands on the headless shell against the data
// folder DIR and prints the JSON answer on standard output (exit 0), or the
// message on standard error (exit 1). JSON_ARGS defaults to {}; "-" reads them
// from standard input, which is how a picture's bytes get in. Usage errors
// exit 2. A command that starts a program (open_local_path) answers once that
// program has ended. The calling window is a headless "main" window: visible, 540 x 720 at
// 100, 100 on one monitor whose work area is 1512 x 945 at 0, 25, scale 1.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/paths.hpp"
#include "core/wire_format.hpp"
#include "desktop/main_window.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

constexpr const char* kUsage =
    "usage: quillmere-invoke --data-dir DIR COMMAND [JSON_ARGS]\n"
    "  JSON_ARGS defaults to {}; - reads them from standard input.\n";

int usage_error(const std::string& message) {
    std::cerr << "quillmere-invoke: " << message << "\n" << kUsage;
    return 2;
}

/// Reads standard input whole. A picture's arguments run to tens of megabytes,
/// and every page of memory touched costs a fault: a redirected file is read
/// into one buffer of its size, a pipe in blocks joined once at the end.
bool read_all(int fd, std::string& out) {
    struct stat info {};
    std::size_t expected = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        expected = static_cast<std::size_t>(info.st_size);
    }
    std::vector<std::string> blocks;
    std::size_t total = 0;
    for (;;) {
        std::string block;
        // One spare byte past a known size notices the end without another block.
        block.resize(blocks.empty() && expected > 0 ? expected + 1 : std::size_t{4} << 20);
        std::size_t filled = 0;
        while (filled < block.size()) {
            const ssize_t n = ::read(fd, block.data() + filled, block.size() - filled);
            if (n > 0) {
                filled += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                return false;
            }
        }
        const bool done = filled < block.size();
        block.resize(filled);
        total += filled;
        blocks.push_back(std::move(block));
        if (done) break;
    }
    if (blocks.size() == 1) {
        out = std::move(blocks.front());
        return true;
    }
    out.clear();
    out.reserve(total);
    for (auto& block : blocks) {
        out += block;
        std::string().swap(block);
    }
    return true;
}

/// Standard input mapped into memory when it is a redirected file: a picture's
/// arguments are then read where the page cache holds them, never copied.
class MappedInput {
public:
    explicit MappedInput(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return;
        // Read from the current offset, as read() would.
        const off_t offset = ::lseek(fd, 0, SEEK_CUR);
        if (offset != 0) return;
        void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                              MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped == MAP_FAILED) return;
        m_data = static_cast<const char*>(mapped);
        m_size = static_cast<std::size_t>(info.st_size);
    }
    ~MappedInput() {
        if (m_data) ::munmap(const_cast<char*>(m_data), m_size);
    }
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;

    bool mapped() const { return m_data != nullptr; }
    std::string_view text() const { return {m_data, m_size}; }

private:
    const char* m_data = nullptr;
    std::size_t m_size = 0;
};

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data_dir;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--data-dir") {
            if (i + 1 >= argc) return usage_error("--data-dir needs a folder");
            data_dir = argv[++i];
        } else if (arg.starts_with("--data-dir=")) {
            data_dir = std::string(arg.substr(std::strlen("--data-dir=")));
        } else if (arg.starts_with("--")) {
            return usage_error("unknown option " + std::string(arg));
        } else {
            positional.emplace_back(arg);
        }
    }
    if (data_dir.empty()) return usage_error("--data-dir DIR is required");
    if (positional.empty()) return usage_error("COMMAND is missing");
    if (positional.size() > 2) return usage_error("too many arguments after COMMAND");

    std::string args_storage = positional.size() == 2 ? positional[1] : "{}";
    std::string_view args_text = args_storage;
    std::optional<MappedInput> mapped_input;
    if (args_text == "-") {
        args_storage.clear();
        args_text = args_storage;
        mapped_input.emplace(STDIN_FILENO);
        if (mapped_input->mapped()) {
            args_text = mapped_input->text();
        } else if (!read_all(STDIN_FILENO, args_storage)) {
            std::cerr << "cannot read the arguments from standard input: " << std::strerror(errno)
                      << "\n";
            return 1;
        } else {
            args_text = args_storage;
        }
    }

    auto folder = quillmere::named_data_dir(data_dir);
    if (!folder) {
        std::cerr << folder.error() << "\n";
        return 1;
    }
    auto state = quillmere::AppState::open(*folder);
    if (!state) {
        std::cerr << state.error() << "\n";
        return 1;
    }
    // Not on a main loop: a store another program holds busy is worth waiting for.
    (void)(*state)->with_store(
        [](db::Database& db) { db.set_busy_timeout(std::chrono::seconds(5)); });

    shell::headless::HeadlessApplication app;
    app.set_monitors({shell::headless::monitor("headless", shell::headless::rect(0, 0, 1512, 982),
                                               shell::headless::rect(0, 25, 1512, 945), 1.0)});
    shell::WindowDefinition main_window;
    main_window.label = quillmere::desktop::kMainWindowLabel;
    main_window.position = shell::LogicalPosition{100, 100};
    main_window.size = shell::LogicalSize{540, 720};
    auto& caller = app.add_window(main_window);

    // A command that runs a program (open_local_path) answers when that program
    // has ended: the headless shell waits for it.
    const quillmere::CommandHandler handler(**state);
    std::optional<shell::Result<quillmere::Answer>> answered;
    handler.handle_later(
        app, caller, positional[0], args_text,
        [&answered](shell::Result<quillmere::Answer> result) { answered = std::move(result); });
    while (!answered && (app.wait_children() > 0 || app.run_posted() > 0)) {
    }
    if (!answered) {
        std::cerr << "command " << positional[0] << " gave no answer\n";
        return 1;
    }
    const auto& answer = *answered;
    if (!answer) {
        write_all(STDERR_FILENO, answer.error() + "\n");
        return 1;
    }
    const auto to_stdout = [](std::string_view text) { return write_all(STDOUT_FILENO, text); };
    if (!quillmere::write_answer_json(*answer, to_stdout) || !to_stdout("\n")) {
        std::cerr << "cannot write the answer: " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
