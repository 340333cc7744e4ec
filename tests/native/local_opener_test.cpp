// Opening local paths, with a stand-in opener first on PATH.
#include "images/local_opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace quillmere::images {
namespace {

using testing_support::read_file;
using testing_support::TempDataFolder;
using testing_support::write_file;

/// Puts a script named like the system opener first on PATH. It records its
/// arguments, one per line, then runs `body`.
class LocalOpener : public testing::Test {
protected:
    // The folder's bin comes first on PATH so install_opener's script is found before any system
    // opener. The old PATH follows it, or an empty entry when PATH is unset. Moving into the root
    // lets relative paths such as "-n" and "dangling" resolve inside the test folder.
    void SetUp() override {
        const char* path = std::getenv("PATH");
        m_folder.environment().set("PATH",
                                   (m_folder.root() / "bin").string() + ":" + (path ? path : ""));
        ASSERT_EQ(::chdir(m_folder.root().c_str()), 0);
    }
    // Leaves the test folder so the process does not keep it as its working directory.
    void TearDown() override { EXPECT_EQ(::chdir("/"), 0); }
    // The script overwrites opener.log with its arguments on each run. The log exists only if an
    // opener actually ran, which tests check with exists(log()). chmod 0755 lets PATH lookup run
    // it.
    void install_opener(const std::string& body) {
        const auto script = m_folder.root() / "bin" / std::string(system_opener());
        write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                               log().string() + "\"\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
    }
    std::filesystem::path log() const { return m_folder.root() / "opener.log"; }
    /// open_local_path's answer, which the headless shell (waiting for children
    /// at once) gives before the call returns.
    std::expected<void, std::string> open(std::string_view path) {
        // The callback may fire only once. If it has not fired when open_local_path returns, "no
        // answer yet" comes back so the test fails on the result instead of reading an empty
        // optional.
        std::optional<std::expected<void, std::string>> answered;
        open_local_path(m_app, path, [&](std::expected<void, std::string> opened) {
            EXPECT_FALSE(answered) << "answered twice";
            answered = std::move(opened);
        });
        if (!answered) return std::unexpected(std::string("no answer yet"));
        return *answered;
    }

    TempDataFolder m_folder;
    shell::headless::HeadlessApplication m_app;
};

// The leading spaces and the trailing space and newline are trimmed, while the spaces inside the
// path stay. The single log line shows the path reached the opener as one argument.
TEST_F(LocalOpener, HandsTheTrimmedPathOverAsItsOneArgument) {
    install_opener("exit 0");
    write_file(m_folder.root() / "my notes" / "a b.txt", "x");
    const auto path = (m_folder.root() / "my notes" / "a b.txt").string();
    ASSERT_TRUE(open("  " + path + " \n"));
    EXPECT_EQ(read_file(log()), path + "\n");
}

// A folder is handed to the opener even though folders carry execute bits, which matters for the
// executable check further on.
TEST_F(LocalOpener, OpensAnExistingFolder) {
    install_opener("exit 0");
    ASSERT_TRUE(open(m_folder.root().string()));
    EXPECT_EQ(read_file(log()), m_folder.root().string() + "\n");
}

// A relative path starting with a dash reaches the opener as "./-n", so the opener cannot take it
// as an option.
TEST_F(LocalOpener, PathStartingWithADashIsNotAnOption) {
    install_opener("exit 0");
    write_file(m_folder.root() / "-n", "x");
    ASSERT_TRUE(open("-n"));
    EXPECT_EQ(read_file(log()), "./-n\n");
}

/// The answer waits for the opener and carries its failure: how it ended and
/// what it wrote to its error output.
TEST_F(LocalOpener, AnOpenerThatFailsAnswersItsErrorOutput) {
    // The cases cover an exit code with error text, a silent exit (the message ends after the
    // parenthesis), death by signal 9 from the script killing its own shell, and 5000 bytes of
    // error output cut to kOpenerOutputLimit and followed by an ellipsis. Only a part of each
    // message is matched.
    struct Case {
        const char* name;
        std::string body;
        std::string says;
    } cases[] = {
        {"exit code", "echo 'no application knows this file' >&2\nexit 4",
         "xdg-open 未能打开“" + m_folder.root().string() +
             "”（退出码 4）：no application knows this file"},
        {"silent", "exit 3", "xdg-open 未能打开“" + m_folder.root().string() + "”（退出码 3）。"},
        {"signal", "kill -9 $$",
         "xdg-open 未能打开“" + m_folder.root().string() + "”（被信号 9 结束）。"},
        {"long output", "head -c 5000 /dev/zero | tr '\\0' 'e' >&2\nexit 1",
         "（退出码 1）：" + std::string(kOpenerOutputLimit, 'e') + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install_opener(c.body);
        auto opened = open(m_folder.root().string());
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().find(c.says), std::string::npos) << opened.error();
    }
}

/// The opener may run as long as the program it starts: the answer comes when
/// it ends, and nothing waits for it meanwhile (the shell's main loop reaps it).
TEST_F(LocalOpener, AnswersWhenTheOpenerEndsWithoutWaitingForIt) {
    // The script polls every 0.1 s for the release file and gives up after 600 rounds, so a broken
    // test ends after about a minute instead of hanging.
    const auto release = m_folder.root() / "release";
    install_opener("i=0; while [ ! -e '" + release.string() +
                   "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                   "echo 'could not open it' >&2\nexit 2");
    // With posts queued, the answer cannot arrive inside open_local_path. The next two checks
    // therefore see the opener still running and watched as one child.
    m_app.set_post_mode(shell::headless::PostMode::Queued);
    std::optional<std::expected<void, std::string>> answered;
    open_local_path(m_app, m_folder.root().string(),
                    [&](std::expected<void, std::string> opened) { answered = std::move(opened); });
    EXPECT_FALSE(answered);
    EXPECT_EQ(m_app.watched_children(), 1u);

    // Creating the release file lets the script exit with 2. wait_children reaps that one child,
    // and only then does the answer exist, carrying the exit code and the error text.
    write_file(release, "");
    EXPECT_EQ(m_app.wait_children(), 1u);
    ASSERT_TRUE(answered);
    ASSERT_FALSE(*answered);
    EXPECT_NE(answered->error().find("（退出码 2）：could not open it"), std::string::npos)
        << answered->error();
}

/// One click on a link must not run a program: executables and desktop
/// launchers are shown in the file manager, and the answer says so.
TEST_F(LocalOpener, ExecutablesAndLaunchersAreRevealedNotOpened) {
    install_opener("exit 0");
    // tool.sh can be run by its owner and only-group.bin only by its group (0610). Both .desktop
    // names differ only in case. harmless.txt and shortcut are links whose own names look
    // harmless, so the check must follow links to their targets.
    const auto dir = m_folder.root() / "files";
    write_file(dir / "tool.sh", "#!/bin/sh\ntouch /tmp/should-not-run\n");
    ::chmod((dir / "tool.sh").c_str(), 0755);
    write_file(dir / "only-group.bin", "x");
    ::chmod((dir / "only-group.bin").c_str(), 0610);
    write_file(dir / "app.desktop", "[Desktop Entry]\nExec=touch /tmp/should-not-run\n");
    write_file(dir / "Other.DESKTOP", "[Desktop Entry]\n");
    std::filesystem::create_symlink("tool.sh", dir / "harmless.txt");
    std::filesystem::create_symlink("app.desktop", dir / "shortcut");
    for (const char* name : {"tool.sh", "only-group.bin", "app.desktop", "Other.DESKTOP",
                             "harmless.txt", "shortcut"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        auto opened = open(path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), revealed_instead_message(path));
        EXPECT_NE(opened.error().find(name), std::string::npos) << opened.error();
        ASSERT_FALSE(m_app.revealed().empty());
        EXPECT_EQ(m_app.revealed().back(), path);
    }
    // No log means the opener ran for none of the six paths. Each one went only to revealed().
    EXPECT_FALSE(std::filesystem::exists(log()));

    // Plain files and folders still open.
    write_file(dir / "readme.txt", "x");
    // A plain file and a folder still reach the opener. The folder's execute bits do not count as
    // an executable.
    for (const auto& path : {dir / "readme.txt", dir}) {
        ASSERT_TRUE(open(path.string())) << path;
        EXPECT_EQ(read_file(log()), path.string() + "\n");
    }
}

TEST_F(LocalOpener, WithoutAFileManagerTheLaunchersFolderIsOpened) {
    install_opener("exit 0");
    // With no file manager, the reveal hands the launcher's containing folder to the opener, as
    // the log shows. The answer is still the revealed message for the file itself.
    m_app.set_file_manager_present(false);
    write_file(m_folder.root() / "files" / "app.desktop", "[Desktop Entry]\n");
    const std::string path = (m_folder.root() / "files" / "app.desktop").string();
    EXPECT_EQ(open(path).error(), revealed_instead_message(path));
    EXPECT_EQ(read_file(log()), (m_folder.root() / "files").string() + "\n");
}

TEST_F(LocalOpener, OpenerThatCannotStartIsReported) {
    // PATH names only a folder this test never creates, so no opener can be found at all.
    m_folder.environment().set("PATH", (m_folder.root() / "empty").string());
    auto opened = open(m_folder.root().string());
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("cannot start"), std::string::npos) << opened.error();
}

TEST_F(LocalOpener, ChecksComeBeforeTheOpener) {
    install_opener("exit 0");
    // An empty path and one that is only whitespace, including U+3000, are refused as invalid
    // before any lookup. "~" is not expanded and a file URL is not read as a path, so both count
    // as names that do not exist.
    struct Case {
        const char* path;
        const char* error;
    } cases[] = {
        {"", "文件路径无效"},
        {" \t\u3000", "文件路径无效"},
        {"does-not-exist", "文件或文件夹不存在。"},
        {"~", "文件或文件夹不存在。"},
        {"file:///tmp", "文件或文件夹不存在。"},
    };
    for (const auto& c : cases) {
        auto opened = open(c.path);
        ASSERT_FALSE(opened) << c.path;
        EXPECT_EQ(opened.error(), c.error);
    }
    // A NUL would cut the path short: "/etc" would be opened.
    EXPECT_EQ(open(std::string("/etc\0/passwd", 12)).error(), "文件路径无效");
    // The opener never ran for any of these checks.
    EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST_F(LocalOpener, LinksAreFollowedForTheExistenceCheck) {
    install_opener("exit 0");
    // The link exists but its target does not. The existence check follows links, so the link
    // counts as missing.
    std::filesystem::create_symlink(m_folder.root() / "nowhere", m_folder.root() / "dangling");
    EXPECT_EQ(open("dangling").error(), "文件或文件夹不存在。");
}

}  // namespace
}  // namespace quillmere::images
