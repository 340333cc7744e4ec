// One program per data folder: the folder's lock and its name on the bus.
#include "core/instance.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using testing_support::TempDataFolder;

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
    EXPECT_LE(instance_id(a).size(), 255u);
}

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

    first->reset();
    auto after = InstanceLock::acquire(a);
    ASSERT_TRUE(after) << after.error();
    EXPECT_TRUE(after->has_value());
}

TEST(InstanceLock, AMissingFolderIsAnErrorThatNamesIt) {
    TempDataFolder folder;
    auto lock = InstanceLock::acquire(folder.root() / "missing");
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().find("missing"), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace quillmere
