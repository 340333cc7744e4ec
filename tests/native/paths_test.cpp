// The application-data folder: the platform variants and creation on demand.
#include "core/paths.hpp"

#include <gtest/gtest.h>

#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using testing_support::TempDataFolder;

TEST(DataDir, PlatformVariants) {
    // nullptr stands for an unset environment variable.
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;  // nullptr: an error
    } linux_cases[] = {
        {"/xdg", "/home/u", "/xdg/app.quillmere.notes"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/app.quillmere.notes"},
        {"", "/home/u", "/home/u/.local/share/app.quillmere.notes"},
        {nullptr, "/home/u", "/home/u/.local/share/app.quillmere.notes"},
        {"/xdg", nullptr, "/xdg/app.quillmere.notes"},
        {nullptr, nullptr, nullptr},
        {nullptr, "", nullptr},
    };
    // An absolute XDG value is used directly. A relative, empty or unset one falls back to
    // HOME/.local/share. When neither is usable, the call fails.
    for (const auto& c : linux_cases) {
        auto folder = linux_data_dir(c.xdg, c.home, kAppIdentifier);
        if (c.expected) {
            ASSERT_TRUE(folder) << folder.error();
            EXPECT_EQ(folder->string(), c.expected);
        } else {
            EXPECT_FALSE(folder);
        }
    }
    // On macOS the folder goes under HOME/Library/Application Support, and the call fails without
    // HOME.
    EXPECT_EQ(macos_data_dir("/Users/u", kAppIdentifier)->string(),
              "/Users/u/Library/Application Support/app.quillmere.notes");
    EXPECT_FALSE(macos_data_dir(nullptr, kAppIdentifier));
}

TEST(DataDir, CreatesTheFolderAndItsParentsOnEveryCall) {
    TempDataFolder temp;  // the platform's folder, under the temp XDG_DATA_HOME
    const auto expected = temp.root() / "xdg" / "app.quillmere.notes";
    auto folder = app_data_dir();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // Deleting the folder shows that the next call creates it again rather than remembering it.
    std::filesystem::remove_all(temp.root() / "xdg");
    ASSERT_TRUE(app_data_dir());
    EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST(DataDir, NamedFolderIsMadeAbsoluteAndCreated) {
    TempDataFolder temp;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.root());
    // "file:rel" is treated as a plain relative name, not a URL, so it lands under the working
    // directory.
    auto folder = named_data_dir(std::filesystem::path("file:rel") / "deep");
    // The working directory is restored before any ASSERT can return early and leave it changed.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, temp.root() / "file:rel" / "deep");
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
}

TEST(DataDir, FolderThatCannotBeCreatedNamesTheCause) {
    TempDataFolder temp;
    testing_support::write_file(temp.root() / "blocker", "x");
    auto folder = named_data_dir(temp.root() / "blocker" / "data");
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().find("blocker"), std::string::npos) << folder.error();
    // The error names both the blocking path and the system's reason.
    EXPECT_NE(folder.error().find("Not a directory"), std::string::npos) << folder.error();
}

}  // namespace
}  // namespace quillmere
