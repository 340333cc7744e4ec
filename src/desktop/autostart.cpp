/*
 * Turns the launch-at-login setting into a file: a property list for launchd on Apple systems, and
 * an XDG autostart desktop entry on the others. launch_at_login_file pairs the platform's path
 * with its content builder. Enabling writes that content, naming the running executable, through
 * write_file_atomically, and disabling unlinks the file. The setting counts as on whenever the
 * file exists. Desktop entries get Exec quoting and then string escapes, while property lists get
 * XML escaping that refuses control characters. autostart_page_operations exposes the three
 * actions to the pages.
 */
#include "desktop/autostart.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace quillmere::desktop {
namespace {

// Two forms of message: one from an errno-style number and one from a std::error_code returned by
// filesystem calls.
std::string os_error(const std::string& what, int error) {
    return what + ": " + std::generic_category().message(error);
}

std::string os_error(const std::string& what, const std::error_code& error) {
    return what + ": " + error.message();
}

shell::Result<std::filesystem::path> home_folder() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home);
    }
    // No HOME in the environment (started by a service manager): ask the user database.
    std::vector<char> buffer(16384);
    // getpwuid_r fills this buffer with the entry's strings; when they do not fit, it returns a
    // nonzero error and the lookup fails without retrying with a larger buffer.
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0) return std::unexpected(os_error("cannot find the home folder", error));
    // A null found with no error number means no entry exists for this user.
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::unexpected(std::string("cannot find the home folder"));
    }
    return std::filesystem::path(found->pw_dir);
}

bool is_exec_reserved(char c) {
    // Any of these in an argument makes desktop_entry_exec_argument wrap it in double quotes.
    static constexpr std::string_view reserved = " \t\n\r\"'\\><~|&;$*?#()`";
    return reserved.find(c) != std::string_view::npos;
}

/// Escapes a desktop-entry value of type string.
std::string escape_entry_string(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // Only backslash, newline, carriage return and tab are escaped, and all other bytes, non-ASCII
    // ones included, pass unchanged; for example, a tab becomes a backslash followed by t.
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

shell::Result<std::string> escape_xml_text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab, newline and carriage return are the only C0 controls XML 1.0 allows, so any other
        // one fails the whole value instead of being dropped.
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return std::unexpected(
                std::string("a property list cannot hold the control character in \"") +
                std::string(value) + "\"");
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Wraps xdg_autostart_entry, which cannot fail, in the same Result shape as launch_agent_plist, so
// either can serve as LaunchAtLoginFile's content builder.
shell::Result<std::string> xdg_entry_content(std::string_view name, std::string_view executable) {
    return xdg_autostart_entry(name, executable);
}

}  // namespace

std::string desktop_entry_exec_argument(std::string_view argument) {
    // An empty argument is quoted, so it stays an argument instead of vanishing.
    bool needs_quotes = argument.empty();
    for (const char c : argument) needs_quotes = needs_quotes || is_exec_reserved(c);

    std::string quoted;
    if (needs_quotes) quoted += '"';
    for (const char c : argument) {
        // A percent sign is doubled whether or not the argument is quoted, because a single one
        // would start a field code.
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        // Example: a$b is quoted because $ is reserved, and the $ gets one backslash here;
        // escape_entry_string then doubles that backslash, so the file holds a, two backslashes, $
        // and b between double quotes.
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (needs_quotes) quoted += '"';
    // The string-value escapes are undone before the Exec line is split into
    // arguments, so they are applied last, over the quoted form.
    return escape_entry_string(quoted);
}

// Name gets only the string escapes, while Exec also gets argument quoting, which makes the whole
// executable path a single argument with nothing after it.
std::string xdg_autostart_entry(std::string_view name, std::string_view executable) {
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Version=1.0\n";
    entry += "Name=" + escape_entry_string(name) + "\n";
    entry += "Exec=" + desktop_entry_exec_argument(executable) + "\n";
    entry += "Terminal=false\n";
    entry += "X-GNOME-Autostart-enabled=true\n";
    return entry;
}

// Either value failing XML escaping fails the whole plist. The program path is the only
// ProgramArguments entry, and RunAtLoad has launchd start it when the agent loads.
shell::Result<std::string> launch_agent_plist(std::string_view name, std::string_view executable) {
    auto label = escape_xml_text(name);
    if (!label) return std::unexpected(label.error());
    auto program = escape_xml_text(executable);
    if (!program) return std::unexpected(program.error());

    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n";
    plist += "  <key>Label</key>\n";
    plist += "  <string>" + *label + "</string>\n";
    plist += "  <key>ProgramArguments</key>\n";
    plist += "  <array>\n";
    plist += "    <string>" + *program + "</string>\n";
    plist += "  </array>\n";
    plist += "  <key>RunAtLoad</key>\n";
    plist += "  <true/>\n";
    plist += "</dict>\n</plist>\n";
    return plist;
}

shell::Result<std::filesystem::path> xdg_autostart_path(std::string_view name) {
    const std::string file = std::string(name) + ".desktop";
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / "autostart" / file;
    }
    // Without an absolute XDG_CONFIG_HOME, the default .config under the home folder is used,
    // whether home_folder found it through HOME or the user database.
    auto home = home_folder();
    if (!home) return std::unexpected(home.error());
    return *home / ".config" / "autostart" / file;
}

shell::Result<std::filesystem::path> launch_agent_path(std::string_view name) {
    auto home = home_folder();
    if (!home) return std::unexpected(home.error());
    return *home / "Library" / "LaunchAgents" / (std::string(name) + ".plist");
}

shell::Result<std::string> running_executable_path() {
#if defined(__APPLE__)
    // The first call, with a null buffer and a size of 0, fails but stores the size needed; the
    // second call fills a buffer of that size.
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string raw(size, '\0');
    if (_NSGetExecutablePath(raw.data(), &size) != 0) {
        return std::unexpected(std::string("cannot find the running executable"));
    }
    // Trims at the first NUL, dropping the terminator that size counts.
    raw.resize(std::strlen(raw.c_str()));
    std::error_code error;
    // canonical resolves symbolic links and dot segments, so the entry names the real file.
    auto resolved = std::filesystem::canonical(raw, error);
    if (error) return std::unexpected(os_error("cannot resolve " + raw, error));
    return resolved.string();
#else
    // Elsewhere, this process's /proc link names the executable.
    return program_path_from_exe_link("/proc/self/exe");
#endif
}

shell::Result<std::string> program_path_from_exe_link(const std::filesystem::path& exe_link) {
    std::error_code error;
    std::string program = std::filesystem::read_symlink(exe_link, error).string();
    if (error) return std::unexpected(os_error("cannot read " + exe_link.string(), error));
    // Once the file was replaced (a package upgrade renames the new one into
    // place) the link names the old one with this mark; the file now at that
    // path is the program a later start runs.
    constexpr std::string_view replaced_mark = " (deleted)";
    // Example: /usr/bin/q (deleted) becomes /usr/bin/q when a file exists at that path; otherwise
    // the marked name is passed to canonical unchanged.
    if (program.ends_with(replaced_mark)) {
        const std::string unmarked = program.substr(0, program.size() - replaced_mark.size());
        if (std::filesystem::exists(unmarked, error)) program = unmarked;
    }
    auto resolved = std::filesystem::canonical(program, error);
    if (error) return std::unexpected(os_error("cannot resolve " + program, error));
    return resolved.string();
}

// Enable, disable and the check all go through this one function, so they always act on the same
// file.
shell::Result<LaunchAtLoginFile> launch_at_login_file() {
#if defined(__APPLE__)
    auto path = launch_agent_path(k_launch_at_login_name);
    if (!path) return std::unexpected(path.error());
    return LaunchAtLoginFile{*path, &launch_agent_plist};
#else
    auto path = xdg_autostart_path(k_launch_at_login_name);
    if (!path) return std::unexpected(path.error());
    return LaunchAtLoginFile{*path, &xdg_entry_content};
#endif
}

// Any failure to find the path or check the file reads as disabled, and the content is never read,
// so an entry naming an old executable still counts as enabled.
bool launch_at_login_enabled() {
    auto file = launch_at_login_file();
    if (!file) return false;
    std::error_code error;
    return std::filesystem::exists(file->path, error) && !error;
}

shell::Status enable_launch_at_login() {
    auto file = launch_at_login_file();
    if (!file) return std::unexpected(file.error());
    // The path currently running is written, so enabling again after the program moves rewrites
    // the entry with the new location.
    auto executable = running_executable_path();
    if (!executable) return std::unexpected(executable.error());
    auto content = file->content(k_launch_at_login_name, *executable);
    if (!content) return std::unexpected(content.error());
    return write_file_atomically(file->path, *content);
}

shell::Status disable_launch_at_login() {
    auto file = launch_at_login_file();
    if (!file) return std::unexpected(file.error());
    // unlink, not std::filesystem::remove: a folder in the file's place is an
    // error to report, not something to delete.
    if (::unlink(file->path.c_str()) != 0 && errno != ENOENT) {
        // An already absent file counts as success, so disabling twice is harmless.
        return std::unexpected(os_error("cannot delete " + file->path.string(), errno));
    }
    return {};
}

shell::Status write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    std::error_code error;
    // Missing parent folders, such as autostart or LaunchAgents, are created first.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return std::unexpected(os_error("cannot create " + path.parent_path().string(), error));

    // The temporary file sits beside the target under a leading dot, so the rename below stays on
    // one file system; mkstemp replaces the six X characters with a unique suffix.
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(os_error("cannot write " + path.string(), errno));

    // On any later failure, the descriptor is closed and the temporary file removed, so the target
    // is left untouched.
    auto fail = [&](int code) -> shell::Status {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(os_error("cannot write " + path.string(), code));
    };
    // mkstemp makes the file private; the entry is an ordinary readable file.
    if (::fchmod(fd, 0644) != 0) return fail(errno);
    std::size_t written = 0;
    // write may write fewer bytes than asked, so the loop resumes where it stopped and retries
    // after EINTR.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // fsync comes before the rename so the new bytes are on disk before they take the target's
    // name.
    if (::fsync(fd) != 0) return fail(errno);
    // After close fails, the descriptor must not be closed again, so fail is not used here.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(os_error("cannot write " + path.string(), code));
    }
    // rename replaces any existing file in one step, so readers see either the old entry or the
    // new one, never a partial one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(os_error("cannot write " + path.string(), code));
    }
    return {};
}

// Each operation ignores its window and arguments, turns a Status error into the page's error, and
// answers null on success.
std::vector<std::pair<std::string, shell::PageOperation>> autostart_page_operations() {
    // The pages pass no arguments; whatever arrives is ignored.
    return {
        {"autostart.is_enabled",
         [](shell::Application&, shell::Window&,
            const nlohmann::json&) -> shell::Result<nlohmann::json> {
             // Answers a JSON boolean and cannot fail.
             return nlohmann::json(launch_at_login_enabled());
         }},
        {"autostart.enable",
         [](shell::Application&, shell::Window&,
            const nlohmann::json&) -> shell::Result<nlohmann::json> {
             if (auto done = enable_launch_at_login(); !done) return std::unexpected(done.error());
             return nlohmann::json(nullptr);
         }},
        {"autostart.disable",
         [](shell::Application&, shell::Window&,
            const nlohmann::json&) -> shell::Result<nlohmann::json> {
             if (auto done = disable_launch_at_login(); !done) return std::unexpected(done.error());
             return nlohmann::json(nullptr);
         }},
    };
}

}  // namespace quillmere::desktop
