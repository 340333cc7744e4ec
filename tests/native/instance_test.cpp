// One program per data folder: the folder's lock and its name on the bus.
#include "core/instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <regex>

#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using testing_support::TempDataFolder;

// The id follows the folder a path resolves to, so a symlink or a ".." detour gives the same id as
// the plain path, while different folders get different ids.
TEST(InstanceId, OneValidBusNamePerDataFolder) {
    TempDataFolder folder;
    const auto a = folder.root() / "a";
    const auto b = folder.root() / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    std::filesystem::create_directory_symlink(a, folder.root() / "link-to-a");

    EXPECT_NE(instance_id(a), instance_id(b));
    // The same folder however it is written.
    EXPECT_EQ(instance_id(a), instance_id(folder.root() / "link-to-a"));
    EXPECT_EQ(instance_id(a), instance_id(folder.root() / "b" / ".." / "a"));
    // A bus name: dot-separated elements that do not start with a digit.
    const std::regex bus_name(R"(^[A-Za-z_-][A-Za-z0-9_-]*(\.[A-Za-z_-][A-Za-z0-9_-]*)+$)");
    EXPECT_TRUE(std::regex_match(instance_id(a), bus_name)) << instance_id(a);
    EXPECT_TRUE(instance_id(a).starts_with("app.quillmere.notes."));
    // 255 is the longest name a bus accepts.
    EXPECT_LE(instance_id(a).size(), 255u);
}

// Besides an error, acquire has two outcomes: a held lock, or an empty optional when the folder is
// already held, even by this same process. Locks on different folders do not interfere.
TEST(InstanceLock, OneHolderPerFolderUntilItLetsGo) {
    TempDataFolder folder;
    const auto a = folder.root() / "a";
    const auto b = folder.root() / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);

    auto first = InstanceLock::acquire(a);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value());

    auto second = InstanceLock::acquire(a);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->has_value());

    auto other_folder = InstanceLock::acquire(b);
    ASSERT_TRUE(other_folder) << other_folder.error();
    EXPECT_TRUE(other_folder->has_value());

    // Resetting the optional destroys the lock, which frees the folder for the next acquire.
    first->reset();
    auto after = InstanceLock::acquire(a);
    ASSERT_TRUE(after) << after.error();
    EXPECT_TRUE(after->has_value());
}

TEST(InstanceLock, AMissingFolderIsAnErrorThatNamesIt) {
    TempDataFolder folder;
    auto lock = InstanceLock::acquire(folder.root() / "missing");
    ASSERT_FALSE(lock);
    // The error text carries the path, checked here through its last component.
    EXPECT_NE(lock.error().find("missing"), std::string::npos) << lock.error();
}

/// Whatever stands in the lock file's place is reported in words that say what
/// it is, without following it and without waiting on it; it is left alone.
TEST(InstanceLock, ALockFileThatIsNoRegularFileIsNamedForWhatItIs) {
    TempDataFolder folder;
    const auto data = folder.root() / "data";
    const auto lock_file = data / "quillmere.lock";
    const auto outside = folder.root() / "outside";
    struct Case {
        const char* name;
        // make builds the thing that takes the lock file's place; says is the text the error must
        // contain.
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"a link to a file outside", [&] { std::filesystem::create_symlink(outside, lock_file); },
         "quillmere.lock 是一个链接"},
        {"a dangling link",
         [&] { std::filesystem::create_symlink(folder.root() / "nowhere", lock_file); },
         "quillmere.lock 是一个链接"},
        {"a folder", [&] { std::filesystem::create_directories(lock_file); },
         "quillmere.lock 是一个文件夹"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0); },
         "quillmere.lock 不是普通文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty data folder and a freshly written outside file, so
        // earlier cases leave nothing behind.
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        testing_support::write_file(outside, "not ours");
        c.make();
        auto lock = InstanceLock::acquire(data);
        ASSERT_FALSE(lock);
        EXPECT_NE(lock.error().find(c.says), std::string::npos) << lock.error();
        // The message names the lock file by its full path.
        EXPECT_NE(lock.error().find(lock_file.string()), std::string::npos) << lock.error();
        // The outside file keeps its text and no "nowhere" file appears, so neither link was
        // followed or written through.
        EXPECT_EQ(testing_support::read_file(outside), "not ours");
        EXPECT_FALSE(std::filesystem::exists(folder.root() / "nowhere"));
    }
}

}  // namespace
}  // namespace quillmere
