// Picture files in the images folder: saving, giving back, exporting.
#include "images/pasted_images.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "images/base64.hpp"
#include "temp_data_folder.hpp"

namespace quillmere::images {
namespace {

using namespace std::chrono;
using testing_support::read_file;
using testing_support::TempDataFolder;
using testing_support::write_file;

// Copies each character of the text into one byte.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

template <typename T>
std::string error_of(const Result<T>& result) {
    // Returns an empty string on success, so comparing with an expected message also fails when
    // the call wrongly succeeds.
    return result ? "" : result.error();
}

/// Every byte value, and every length's padding, comes back from its encoding.
TEST(Base64, DecodesWhatItEncodes) {
    std::vector<std::uint8_t> all(256);
    // Holds the values 255 down to 0, so every byte value appears once.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(255 - i);
    // Lengths 0 to 5 hit each remainder modulo 3 twice, covering no, one and two padding
    // characters. Lengths 255 and 256 span the whole byte range.
    for (std::size_t length : {0, 1, 2, 3, 4, 5, 255, 256}) {
        const std::span<const std::uint8_t> bytes(all.data(), length);
        auto decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded) << length;
        EXPECT_TRUE(std::ranges::equal(*decoded, bytes)) << length;
    }
}

class PastedImages : public testing::Test {
protected:
    // A new temporary folder for each test. images() is data()/"images", as the folder-blocking
    // test shows.
    TempDataFolder m_folder;
};

TEST_F(PastedImages, SaveWritesTheBytesUnderANewName) {
    // The explicit length 6 keeps the embedded NUL and the byte after it. Built from the literal
    // alone, the string would stop at the NUL.
    const auto bytes = bytes_of(std::string("\x89PNG\0\xff", 6));
    // "JPEG " in upper case with a trailing space still gives a name ending in ".jpg".
    auto name = save_pasted_image(m_folder.data(), bytes, "JPEG ");
    ASSERT_TRUE(name) << name.error();
    EXPECT_TRUE(name->starts_with("img-") && name->ends_with(".jpg")) << *name;
    EXPECT_EQ(read_file(m_folder.images() / *name), std::string("\x89PNG\0\xff", 6));
}

TEST_F(PastedImages, EmptyBytesCreateNothing) {
    auto name = save_pasted_image(m_folder.data(), {}, "png");
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error(), "图片数据为空");
    // Empty data is refused before anything is made, including the images folder.
    EXPECT_FALSE(std::filesystem::exists(m_folder.images()));
}

TEST_F(PastedImages, TakenNameIsNeverOverwrittenAFreshStampIsUsed) {
    const auto first = time_point_cast<system_clock::duration>(sys_days{2025y / 1 / 2} + 1ns);
    const auto second = first + 1us;
    int calls = 0;
    // The clock returns first for its first two calls and second after that. The expected name
    // shows that the save read the clock again after finding first's name taken.
    const Clock clock = [&] { return calls++ < 2 ? first : second; };
    std::filesystem::create_directories(m_folder.images());
    // Takes the name that the first reading would produce.
    write_file(m_folder.images() / image_file_name(first, "png"), "older picture");

    auto name = save_pasted_image(m_folder.data(), bytes_of("new"), std::nullopt, clock);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, image_file_name(second, "png"));
    // The existing file keeps its content: a taken name is skipped, never overwritten.
    EXPECT_EQ(read_file(m_folder.images() / image_file_name(first, "png")), "older picture");
    EXPECT_EQ(read_file(m_folder.images() / *name), "new");
}

TEST_F(PastedImages, ImagesFolderThatCannotBeMadeIsReported) {
    // A regular file where the folder belongs makes creating the folder impossible.
    write_file(m_folder.data() / "images", "a file where the folder should be");
    auto name = save_pasted_image(m_folder.data(), bytes_of("x"), std::nullopt);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error(),
              std::string(kPicturesFolderNotAFolder) + "：" + m_folder.images().string());
}

TEST_F(PastedImages, ResolveGivesADataAddressTypedByExtension) {
    // tiff and a name without an extension both fall back to png, and the extension match ignores
    // case.
    struct Case {
        const char* name;
        const char* prefix;
    } cases[] = {
        {"photo.JPG", "data:image/jpeg;base64,"},
        {"scan.tiff", "data:image/png;base64,"},
        {"noext", "data:image/png;base64,"},
        {"anim.gif", "data:image/gif;base64,"},
    };
    for (const auto& c : cases) {
        write_file(m_folder.images() / c.name, "foobar");
        // Spaces around the name are trimmed before the lookup.
        auto address = resolve_pasted_image(m_folder.data(), std::string(" ") + c.name + " ");
        ASSERT_TRUE(address) << address.error();
        // The payload is the Base64 of the file content, which is the same for every case.
        EXPECT_EQ(*address, std::string(c.prefix) + "Zm9vYmFy");
    }
}

TEST_F(PastedImages, MessagesComeInTheirOrder) {
    write_file(m_folder.images() / "here.png", "x");
    struct Case {
        const char* filename;
        const char* target;  // for export
        const char* resolve_error;
        const char* export_error;
    } cases[] = {
        {"../here.png", "", "图片标记无效", "图片标记无效"},
        {"..", "out.png", "图片标记无效", "图片标记无效"},
        {"gone.png", "", "图片文件不存在", "图片文件不存在"},
        {"here.png", " \t", nullptr, "保存路径无效"},
    };
    // The order of checks runs as follows. A name with ".." is invalid before any existence check.
    // A missing file comes next. Only for a present picture does export check its target, where
    // whitespace alone is an invalid save path.
    for (const auto& c : cases) {
        auto resolved = resolve_pasted_image(m_folder.data(), c.filename);
        auto path = resolve_pasted_image_path(m_folder.data(), c.filename);
        if (c.resolve_error) {
            EXPECT_EQ(error_of(resolved), c.resolve_error) << c.filename;
            EXPECT_EQ(error_of(path), c.resolve_error) << c.filename;
        } else {
            EXPECT_TRUE(resolved && path) << c.filename;
        }
        EXPECT_EQ(error_of(export_pasted_image(m_folder.data(), c.filename, c.target)),
                  c.export_error)
            << c.filename;
    }
}

TEST_F(PastedImages, ResolveOfAFolderFailsWithTheSystemText) {
    std::filesystem::create_directories(m_folder.images() / "dir.png");
    auto address = resolve_pasted_image(m_folder.data(), "dir.png");
    ASSERT_FALSE(address);
    // Only the operating system's fragment is checked, since the rest of the text comes from the
    // system.
    EXPECT_NE(address.error().find("Is a directory"), std::string::npos) << address.error();
}

/// Whatever is put into the pictures folder under a picture's name, only a
/// regular file there is ever read, named or copied.
TEST_F(PastedImages, LinksAndSpecialFilesInThePicturesFolderAreRefused) {
    std::filesystem::create_directories(m_folder.images());
    write_file(m_folder.images() / "real.png", "picture");
    write_file(m_folder.root() / "secret.txt", "outside the pictures folder");
    struct Case {
        const char* name;
        // Each case puts a non-regular entry under a picture name. The entries are links out of
        // the folder, to a system file, to a picture inside, to a folder, and a FIFO.
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"link-out.png",
         [&](const auto& p) {
             std::filesystem::create_symlink(m_folder.root() / "secret.txt", p);
         }},
        {"link-etc.png",
         [](const auto& p) { std::filesystem::create_symlink("/etc/hostname", p); }},
        {"link-in.png", [](const auto& p) { std::filesystem::create_symlink("real.png", p); }},
        {"link-dir.png",
         [&](const auto& p) { std::filesystem::create_symlink(m_folder.root(), p); }},
        {"pipe.png", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
    };
    const auto target = m_folder.root() / "exported.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(m_folder.images() / c.name);
        // Each of the three commands gives the same not-a-file error. This holds even for
        // link-in.png, whose target real.png is readable.
        EXPECT_EQ(error_of(resolve_pasted_image(m_folder.data(), c.name)), kImageNotAFile);
        EXPECT_EQ(error_of(resolve_pasted_image_path(m_folder.data(), c.name)), kImageNotAFile);
        EXPECT_EQ(error_of(export_pasted_image(m_folder.data(), c.name, target.string())),
                  kImageNotAFile);
        // A refused export leaves no target file behind.
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    // The linked-to file was not written through any of the links.
    EXPECT_EQ(read_file(m_folder.root() / "secret.txt"), "outside the pictures folder");
    // The regular picture still resolves, so the refusals depend on the entry's type.
    EXPECT_TRUE(resolve_pasted_image(m_folder.data(), "real.png"));
}

/// A link in the place of the pictures folder is refused by every command,
/// even when it leads to a real folder holding the named picture: nothing is
/// written to, read from or named in the folder it leads to.
TEST_F(PastedImages, PicturesFolderThatIsALinkIsRefused) {
    const auto elsewhere = m_folder.root() / "elsewhere";
    write_file(elsewhere / "a.png", "outside the data folder");
    const std::string expected =
        std::string(kPicturesFolderIsLink) + "：" + m_folder.images().string();
    // The first pass links to a real folder that holds a.png, and the second uses a dangling link.
    for (const auto& target : {elsewhere, m_folder.root() / "missing"}) {
        SCOPED_TRACE(target);
        std::filesystem::create_directories(m_folder.data());
        // On the first pass there is nothing to remove, and std::filesystem::remove simply returns
        // false in that case.
        std::filesystem::remove(m_folder.images());
        std::filesystem::create_symlink(target, m_folder.images());
        EXPECT_EQ(error_of(pasted_images_dir(m_folder.data())), expected);
        EXPECT_EQ(error_of(save_pasted_image(m_folder.data(), bytes_of("new"), "png")), expected);
        EXPECT_EQ(error_of(resolve_pasted_image(m_folder.data(), "a.png")), expected);
        EXPECT_EQ(error_of(resolve_pasted_image_path(m_folder.data(), "a.png")), expected);
        const auto exported = m_folder.root() / "exported.png";
        EXPECT_EQ(error_of(export_pasted_image(m_folder.data(), "a.png", exported.string())),
                  expected);
        EXPECT_FALSE(std::filesystem::exists(exported));
        // The link is left as it is and is not replaced by a folder.
        EXPECT_TRUE(std::filesystem::is_symlink(m_folder.images()));
    }
    // elsewhere still holds only a.png, so no picture was saved through the link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(m_folder.root() / "missing"));

    // A real folder again: everything works.
    std::filesystem::remove(m_folder.images());
    // With the link gone, the save creates the folder itself.
    auto name = save_pasted_image(m_folder.data(), bytes_of("new"), "png");
    ASSERT_TRUE(name) << name.error();
    EXPECT_TRUE(resolve_pasted_image(m_folder.data(), *name));
}

TEST_F(PastedImages, NulInANameOrTargetIsRefused) {
    using std::string_literals::operator""s;
    // Both "a" and "a.png" exist, so a name cut at the NUL would still find a file. The refusal
    // can only come from the NUL itself.
    write_file(m_folder.images() / "a", "x");
    write_file(m_folder.images() / "a.png", "x");
    EXPECT_EQ(error_of(resolve_pasted_image(m_folder.data(), "a\0.png"s)), kInvalidImageName);
    EXPECT_EQ(error_of(resolve_pasted_image_path(m_folder.data(), "a\0.png"s)), kInvalidImageName);
    const auto target = (m_folder.root() / "out.png").string();
    EXPECT_EQ(error_of(export_pasted_image(m_folder.data(), "a.png", target + "\0.txt"s)),
              kInvalidSavePath);
    // A target cut at the NUL would be this path, so its absence shows that nothing was written.
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(PastedImages, PathIsTheFullPath) {
    write_file(m_folder.images() / "a.png", "x");
    // The trailing space is trimmed, and the result is the images path joined with the name.
    auto path = resolve_pasted_image_path(m_folder.data(), "a.png ");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (m_folder.images() / "a.png").string());
}

TEST_F(PastedImages, ExportCreatesMissingFoldersAndReplacesAFile) {
    write_file(m_folder.images() / "a.png", "picture");
    const auto target = m_folder.root() / "out" / "deeper" / "copy.png";
    // Whitespace around the target is trimmed, and both missing parent folders are created.
    ASSERT_TRUE(export_pasted_image(m_folder.data(), "a.png", "  " + target.string() + "\n"));
    EXPECT_EQ(read_file(target), "picture");

    write_file(target, "something much longer than the picture");
    ASSERT_TRUE(export_pasted_image(m_folder.data(), "a.png", target.string()));
    // The longer existing file is replaced whole, with no leftover tail.
    EXPECT_EQ(read_file(target), "picture");
}

TEST_F(PastedImages, ExportOntoAFolderFailsWithTheSystemText) {
    write_file(m_folder.images() / "a.png", "picture");
    std::filesystem::create_directories(m_folder.root() / "folder");
    auto exported =
        export_pasted_image(m_folder.data(), "a.png", (m_folder.root() / "folder").string());
    ASSERT_FALSE(exported);
    EXPECT_NE(exported.error().find("cannot copy"), std::string::npos) << exported.error();
}

}  // namespace
}  // namespace quillmere::images
