// Opening local paths, with a stand-in opener first on PATH.
#include "images/local_opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    void SetUp() override {
        m_old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", ((m_folder.root() / "bin").string() + ":" + m_old_path).c_str(), 1);
        ::chdir(m_folder.root().c_str());
    }
    void TearDown() override {
        ::setenv("PATH", m_old_path.c_str(), 1);
        ::chdir("/");
    }
    void install_opener(const std::string& body) {
        const auto script = m_folder.root() / "bin" / std::string(system_opener());
        write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                               log().string() + "\"\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
    }
    std::filesystem::path log() const { return m_folder.root() / "opener.log"; }

    TempDataFolder m_folder;
    std::string m_old_path;
};

TEST_F(LocalOpener, HandsTheTrimmedPathOverAsItsOneArgument) {
    install_opener("exit 0");
    write_file(m_folder.root() / "my notes" / "a b.txt", "x");
    const auto path = (m_folder.root() / "my notes" / "a b.txt").string();
    ASSERT_TRUE(open_local_path("  " + path + " \n"));
    EXPECT_EQ(read_file(log()), path + "\n");
}

TEST_F(LocalOpener, OpensAnExistingFolder) {
    install_opener("exit 0");
    ASSERT_TRUE(open_local_path(m_folder.root().string()));
    EXPECT_EQ(read_file(log()), m_folder.root().string() + "\n");
}

TEST_F(LocalOpener, PathStartingWithADashIsNotAnOption) {
    install_opener("exit 0");
    write_file(m_folder.root() / "-n", "x");
    ASSERT_TRUE(open_local_path("-n"));
    EXPECT_EQ(read_file(log()), "./-n\n");
}

TEST_F(LocalOpener, FailureCarriesTheOpenersErrorOutput) {
    install_opener("echo 'no application knows this file' >&2\nexit 4");
    auto opened = open_local_path(m_folder.root().string());
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("exit code 4"), std::string::npos) << opened.error();
    EXPECT_NE(opened.error().find("no application knows this file"), std::string::npos)
        << opened.error();
}

TEST_F(LocalOpener, OpenerThatCannotStartIsReported) {
    ::setenv("PATH", (m_folder.root() / "empty").c_str(), 1);
    auto opened = open_local_path(m_folder.root().string());
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("cannot start"), std::string::npos) << opened.error();
}

TEST_F(LocalOpener, ChecksComeBeforeTheOpener) {
    install_opener("exit 0");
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
        auto opened = open_local_path(c.path);
        ASSERT_FALSE(opened) << c.path;
        EXPECT_EQ(opened.error(), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST_F(LocalOpener, LinksAreFollowedForTheExistenceCheck) {
    install_opener("exit 0");
    std::filesystem::create_symlink(m_folder.root() / "nowhere", m_folder.root() / "dangling");
    EXPECT_EQ(open_local_path("dangling").error(), "文件或文件夹不存在。");
}

}  // namespace
}  // namespace quillmere::images
