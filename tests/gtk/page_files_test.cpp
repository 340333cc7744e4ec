// Where the program looks for its page bundle.
#include "shell/gtk/page_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../native/temp_data_folder.hpp"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

// The case table checks that page_bundle_path maps a program in some prefix's bin folder to that
// prefix's share/quillmere bundle. A program inside the given build tree gets the build's bundle
// instead, even when reached through a symlink or a ".." path. A program copied beside the build
// folder falls back to the prefix rule, so the tree's parent share folder is expected.
TEST(PageBundlePath, BesideTheProgramsPrefixOrInTheBuildTree) {
    const quillmere::testing_support::TempDataFolder folder;
    const fs::path tree = folder.root() / "tree";
    fs::create_directories(tree / "build");
    // The symlink shows that the build tree is matched by where the folder really is, not by how
    // its path is spelled.
    fs::create_directory_symlink(tree / "build", tree / "linked-build");
    // BuildTree pairs the build folder with its compiled bundle; the bundle file need not exist,
    // since only its path is compared.
    const BuildTree build{tree / "build", tree / "build/cmake/quillmere.gresource"};

    struct Case {
        fs::path program;
        fs::path bundle;
    };
    const Case cases[] = {
        {"/usr/bin/quillmere", "/usr/share/quillmere/quillmere.gresource"},
        {"/usr/local/bin/quillmere", "/usr/local/share/quillmere/quillmere.gresource"},
        {"/tmp/root/usr/bin/quillmere", "/tmp/root/usr/share/quillmere/quillmere.gresource"},
        {"/opt/quillmere/bin/quillmere", "/opt/quillmere/share/quillmere/quillmere.gresource"},
        // The build tree's program, however its folder is named, reads the build's bundle.
        {tree / "build/quillmere", build.bundle},
        {tree / "linked-build/quillmere", build.bundle},
        {tree / "build/../build/quillmere", build.bundle},
        // A program copied next to the build tree is not the build tree's.
        {tree / "quillmere", tree.parent_path() / "share/quillmere/quillmere.gresource"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_bundle_path(c.program, build), c.bundle) << c.program;
}

// Each case must fail with an error naming both the cause and the file's path, end with the
// caller's hint in parentheses, and leave pages() null.
TEST(OpenPageBundle, AMissingOrForeignBundleIsAnErrorNamingTheFile) {
    const quillmere::testing_support::TempDataFolder folder;
    const fs::path dir = folder.root();
    // A text file with the .gresource extension stands for a file that exists but is not a bundle.
    std::ofstream(dir / "text.gresource") << "not a resource bundle\n";
    // A real bundle, but of other files.
    std::ofstream(dir / "other.txt") << "other";
    std::ofstream(dir / "other.xml")
        << "<gresources><gresource prefix=\"/other\"><file>other.txt</file>"
           "</gresource></gresources>";
    // Compiles a genuine bundle under the prefix /other, so it opens but lacks index.html, which
    // reaches the second error.
    const std::string compile = "glib-compile-resources --sourcedir=" + dir.string() +
                                " --target=" + (dir / "other.gresource").string() + " " +
                                (dir / "other.xml").string();
    // This needs glib-compile-resources on PATH; the test stops here if the tool is absent or
    // fails.
    ASSERT_EQ(std::system(compile.c_str()), 0);

    struct Case {
        const char* file;
        const char* says;
    };
    for (const Case& c : {Case{"missing.gresource", "cannot open the program's pages"},
                          Case{"text.gresource", "cannot open the program's pages"},
                          Case{"other.gresource", "have no index.html"}}) {
        const fs::path bundle = dir / c.file;
        auto opened = open_page_bundle(bundle, "install Quillmere again");
        ASSERT_FALSE(opened) << c.file;
        EXPECT_NE(opened.error().find(c.says), std::string::npos) << opened.error();
        EXPECT_NE(opened.error().find(bundle.string()), std::string::npos) << opened.error();
        EXPECT_NE(opened.error().find("(install Quillmere again)"), std::string::npos)
            << opened.error();
        // No failed open may leave a bundle in place for pages() to return.
        EXPECT_EQ(pages(), nullptr) << c.file;
    }
}

}  // namespace
}  // namespace shell::gtk
