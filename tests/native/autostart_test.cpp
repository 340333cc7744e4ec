/*
 * Tests the launch-at-login helpers: quoting a program path for a desktop entry's Exec key,
 * building the XDG autostart entry and the launch agent plist, finding where each file goes from
 * HOME and XDG_CONFIG_HOME, enabling and disabling autostart, the page operations that expose the
 * switch, and recovering the program path from a /proc exe link. The AutostartFolders tests expect
 * HOME at root/home and XDG_CONFIG_HOME at root/config. RunningCopy starts a copy of /bin/sleep so
 * its /proc exe link can be read while the file is replaced or removed.
 */
#include "desktop/autostart.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace fs = std::filesystem;
using namespace quillmere::desktop;

namespace {

using quillmere::testing_support::read_file;

/// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for one test.
class AutostartFolders : public ::testing::Test {
protected:
    // Only the home folder is created. The config folder must not exist beforehand, because one
    // test puts a plain file where it would go.
    void SetUp() override { fs::create_directories(m_folder.root() / "home"); }
    // The entry lands here when XDG_CONFIG_HOME is root/config, as
    // PathsFollowHomeAndAbsoluteXdgConfigHome checks.
    fs::path entry_path() const {
        return m_folder.root() / "config" / "autostart" / "Quillmere.desktop";
    }
    quillmere::testing_support::SavedEnvironment& environment() { return m_folder.environment(); }

    quillmere::testing_support::TempDataFolder m_folder;
    // Members are initialised in declaration order, so this must stay after m_folder. Otherwise it
    // would bind to the root of a folder that is not yet constructed.
    const fs::path& m_root = m_folder.root();
};

}  // namespace

TEST(DesktopEntryExec, QuotesReservedCharactersAndEscapesValue) {
    struct Case {
        const char* path;
        const char* written;
    };
    const Case cases[] = {
        {"/usr/bin/quillmere", "/usr/bin/quillmere"},
        {"/opt/My Apps/quillmere", R"("/opt/My Apps/quillmere")"},
        {"/opt/50%/quillmere", "/opt/50%%/quillmere"},
        {"/opt/50% off/quillmere", R"("/opt/50%% off/quillmere")"},
        {"/opt/it's/quillmere", R"("/opt/it's/quillmere")"},
        {"/opt/a$b/quillmere", R"("/opt/a\\$b/quillmere")"},
        {"/opt/a\"b/quillmere", R"("/opt/a\\"b/quillmere")"},
        {"/opt/a`b/quillmere", R"("/opt/a\\`b/quillmere")"},
        // A literal backslash takes four: quoted once, then escaped as a string value.
        {"/opt/a\\b/quillmere", R"("/opt/a\\\\b/quillmere")"},
        {"/opt/a\nb/quillmere", R"("/opt/a\nb/quillmere")"},
        {"/opt/a\tb/quillmere", R"("/opt/a\tb/quillmere")"},
        {"/opt/~me/(x)/quillmere", R"("/opt/~me/(x)/quillmere")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktop_entry_exec_argument(c.path), c.written) << "path: " << c.path;
    }
}

TEST(XdgAutostartEntry, NamesTheProgramAndItsExecutable) {
    // The path contains a space, so Exec carries it quoted, as in the cases above.
    EXPECT_EQ(xdg_autostart_entry("Quillmere", "/opt/Quill mere/quillmere"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Quillmere\n"
              "Exec=\"/opt/Quill mere/quillmere\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

TEST(LaunchAgentPlist, HoldsLabelProgramArgumentsAndRunAtLoad) {
    auto plist =
        launch_agent_plist("Quillmere", "/Applications/Quillmere.app/Contents/MacOS/quillmere");
    // The plist builder returns a value or an error text, and the error is printed if it
    // unexpectedly fails.
    ASSERT_TRUE(plist) << plist.error();
    EXPECT_EQ(*plist,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "  <key>Label</key>\n"
              "  <string>Quillmere</string>\n"
              "  <key>ProgramArguments</key>\n"
              "  <array>\n"
              "    <string>/Applications/Quillmere.app/Contents/MacOS/quillmere</string>\n"
              "  </array>\n"
              "  <key>RunAtLoad</key>\n"
              "  <true/>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(LaunchAgentPlist, EscapesMarkupAndRefusesControlCharacters) {
    // All five XML special characters appear here, in both the label and the path.
    auto plist = launch_agent_plist("Q&A", "/Users/me/<Apps> & 'more' \"x\"/quillmere");
    ASSERT_TRUE(plist) << plist.error();
    EXPECT_NE(plist->find("<string>Q&amp;A</string>"), std::string::npos);
    EXPECT_NE(plist->find("<string>/Users/me/&lt;Apps&gt; &amp; &apos;more&apos; "
                          "&quot;x&quot;/quillmere</string>"),
              std::string::npos);

    // The literal is split so that the hex escape \x01 stops before the b, which is itself a hex
    // digit and would otherwise be absorbed into the escape.
    auto refused = launch_agent_plist("Quillmere", std::string("/Users/me/a\x01"
                                                               "b/quillmere"));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("control character"), std::string::npos);
}

TEST_F(AutostartFolders, PathsFollowHomeAndAbsoluteXdgConfigHome) {
    const fs::path home = m_root / "home";
    EXPECT_EQ(launch_agent_path("Quillmere").value(),
              home / "Library/LaunchAgents/Quillmere.plist");
    EXPECT_EQ(xdg_autostart_path("Quillmere").value(), entry_path());

    // A relative XDG_CONFIG_HOME gives the same HOME/.config result as an unset one.
    environment().set("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
    EXPECT_EQ(xdg_autostart_path("Quillmere").value(),
              home / ".config/autostart/Quillmere.desktop");
    environment().unset("XDG_CONFIG_HOME");
    EXPECT_EQ(xdg_autostart_path("Quillmere").value(),
              home / ".config/autostart/Quillmere.desktop");
}

TEST_F(AutostartFolders, EnableTwiceDisableTwice) {
    EXPECT_FALSE(launch_at_login_enabled());

    // Starting from nothing, enabling writes the entry for the running test binary, resolved
    // through /proc/self/exe. The file should be readable by all and writable only by its owner.
    ASSERT_TRUE(enable_launch_at_login());
    EXPECT_TRUE(launch_at_login_enabled());
    const std::string first = read_file(entry_path());
    const std::string executable = fs::canonical("/proc/self/exe").string();
    EXPECT_EQ(first, xdg_autostart_entry("Quillmere", executable));
    // The mask with perms::all drops the type and special bits before the mode is compared.
    EXPECT_EQ(fs::status(entry_path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    // A second enable rewrites the same text. Exactly one entry remains in the autostart folder,
    // so any temporary file used while writing has been removed.
    ASSERT_TRUE(enable_launch_at_login());
    EXPECT_EQ(read_file(entry_path()), first);
    // One file, no temporary left behind.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(entry_path().parent_path()), fs::directory_iterator()),
        1);

    ASSERT_TRUE(disable_launch_at_login());
    EXPECT_FALSE(launch_at_login_enabled());
    EXPECT_FALSE(fs::exists(entry_path()));
    // Disabling when the entry is already gone still succeeds.
    ASSERT_TRUE(disable_launch_at_login());
}

TEST_F(AutostartFolders, FailuresCarryTheSystemsTextAndKeepWhatWasThere) {
    // A file where the configuration folder should be: nothing can be created below it.
    std::ofstream(m_root / "config") << "not a folder";
    // The failure text must include the system's own message, and the blocking file must be left
    // unchanged.
    auto enabled = enable_launch_at_login();
    ASSERT_FALSE(enabled);
    EXPECT_NE(enabled.error().find("Not a directory"), std::string::npos) << enabled.error();
    EXPECT_FALSE(launch_at_login_enabled());
    EXPECT_EQ(read_file(m_root / "config"), "not a folder");

    // A folder in the entry's place is reported, not deleted.
    environment().set("XDG_CONFIG_HOME", (m_root / "config2").string());
    fs::create_directories(m_root / "config2" / "autostart" / "Quillmere.desktop");
    // Disable refuses to remove a directory standing at the entry's path. Its error names that
    // path, and the directory survives.
    auto disabled = disable_launch_at_login();
    ASSERT_FALSE(disabled);
    EXPECT_NE(disabled.error().find("Quillmere.desktop"), std::string::npos) << disabled.error();
    EXPECT_TRUE(fs::is_directory(m_root / "config2" / "autostart" / "Quillmere.desktop"));
}

TEST_F(AutostartFolders, PageOperationsAnswerTheSwitchState) {
    // The operations are copied into a map so the test can check that exactly these three names
    // are registered, with no duplicates.
    std::map<std::string, shell::PageOperation> ops;
    for (auto& [name, op] : autostart_page_operations()) ops.emplace(name, op);
    ASSERT_EQ(ops.size(), 3u);
    ASSERT_TRUE(ops.contains("autostart.is_enabled") && ops.contains("autostart.enable") &&
                ops.contains("autostart.disable"));

    shell::headless::HeadlessApplication app;
    auto& page = app.add_window("main");
    // Every operation is called with an empty argument object.
    auto run = [&](const char* name) { return ops.at(name)(app, page, nlohmann::json::object()); };

    // is_enabled answers a JSON boolean, while enable and disable answer JSON null on success.
    EXPECT_EQ(run("autostart.is_enabled").value(), false);
    EXPECT_EQ(run("autostart.enable").value(), nullptr);
    EXPECT_EQ(run("autostart.is_enabled").value(), true);
    EXPECT_EQ(run("autostart.disable").value(), nullptr);
    EXPECT_EQ(run("autostart.is_enabled").value(), false);

    std::ofstream(m_root / "file") << "not a folder";
    // With XDG_CONFIG_HOME naming a plain file, enable fails through the page operation, and the
    // system's text reaches the caller.
    environment().set("XDG_CONFIG_HOME", (m_root / "file").string());
    auto failed = run("autostart.enable");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("Not a directory"), std::string::npos) << failed.error();
}

namespace {

/// A copy of /bin/sleep in a fresh folder, running for as long as the test needs it.
class RunningCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps separate test processes apart. remove_all clears
        // anything left from an earlier run with the same id.
        m_dir = fs::temp_directory_path() / ("quillmere-exe-link-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_program = m_dir / "quillmere";
        fs::copy_file("/bin/sleep", m_program);
        char arg0[] = "quillmere";
        char arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        // The copy runs as "quillmere 30", so it sleeps for thirty seconds, longer than the test
        // needs it.
        ASSERT_EQ(::posix_spawn(&m_pid, m_program.c_str(), nullptr, nullptr, argv, environ), 0);
        m_link = "/proc/" + std::to_string(m_pid) + "/exe";
    }
    void TearDown() override {
        // The process is killed and reaped only if it was spawned, so no zombie is left behind.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
    fs::path m_program;
    fs::path m_link;
    pid_t m_pid = 0;
};

}  // namespace

// While the file exists, the link resolves to the copy's canonical path.
TEST_F(RunningCopy, ExeLinkNamesTheInstalledFileEvenAfterAnUpgradeReplacedIt) {
    EXPECT_EQ(program_path_from_exe_link(m_link).value(), fs::canonical(m_program).string());

    // An upgrade writes the new program beside the old one and renames it into place.
    fs::copy_file("/bin/sleep", m_dir / "quillmere.new");
    fs::rename(m_dir / "quillmere.new", m_program);
    // Renaming over the running file makes the kernel's link text end in " (deleted)". The helper
    // must still answer with the new file now at that path.
    ASSERT_TRUE(fs::read_symlink(m_link).string().ends_with(" (deleted)"));
    EXPECT_EQ(program_path_from_exe_link(m_link).value(), fs::canonical(m_program).string());

    // Removed without a replacement: nothing to start at login.
    fs::remove(m_program);
    // Once no file remains at that path, the helper fails, and its error names the missing path.
    auto gone = program_path_from_exe_link(m_link);
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().find(m_program.string()), std::string::npos) << gone.error();
}
