// The sync folder's files as read from other machines: names, note files
// (torn, garbage, newer format), links, oversized and odd files; and content
// between local and portable form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "images/sha256.hpp"
#include "sync/layout.hpp"
#include "sync/portable.hpp"
#include "temp_data_folder.hpp"

namespace quillmere::sync {
namespace {

using images::sha256_hex;
using testing_support::TempDataFolder;
using testing_support::write_file;

// Runs the sync folder layer against files another machine may have left: picture names are
// checked against SHA-256 digests, note file names are parsed into a uid and a conflict flag, and
// note file text is written, read back and rejected with a failure kind. Dir handles are opened on
// a fresh TempDataFolder after hostile entries are planted, so reads and writes meet links, FIFOs
// and oversized files. The portable tests push one piece of content to portable form with lookup
// lambdas, then back with reverse lookups, and check each attribute that changes on the way.
const std::string kUid = "0123456789abcdef0123456789abcdef";
// Device ids used as vector keys here are 32 characters long, the same length as kUid.
const std::string kDevice(32, 'a');

TEST(SyncLayout, PicturesAreNamedBySha256) {
    // Even empty input is padded to one full block, so this checks the digest of padding alone.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first block.
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes spans many blocks, so the running state must carry correctly from each block
    // to the next.
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SyncLayout, NoteFileNames) {
    struct Case {
        std::string name;
        std::optional<bool> conflict;  // nullopt: skipped
    };
    // Only the plain name and the sync-conflict name are accepted. The rejected names cover other
    // tools' temporary files, this program's own temporary prefix, uppercase hex, a parent step,
    // extra suffixes and a uid one character short.
    const Case cases[] = {
        {kUid + ".json", false},
        {kUid + ".sync-conflict-20240101-120000-ABCDEFG.json", true},
        {".syncthing." + kUid + ".json.tmp", std::nullopt},
        {"~syncthing~" + kUid + ".json.tmp", std::nullopt},
        {".quillmere-tmp-" + kUid, std::nullopt},
        {kUid + ".json.tmp", std::nullopt},
        {"0123456789ABCDEF0123456789ABCDEF.json", std::nullopt},
        {"../" + kUid + ".json", std::nullopt},
        {kUid + ".json.bak", std::nullopt},
        {kUid.substr(1) + ".json", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_note_file_name(c.name);
        // ASSERT rather than EXPECT stops the loop before *c.conflict is read for a name that was
        // wrongly accepted.
        ASSERT_EQ(parsed.has_value(), c.conflict.has_value()) << c.name;
        if (parsed) {
            // A conflict name still yields the bare uid, with the conflict suffix stripped.
            EXPECT_EQ(parsed->uid, kUid);
            EXPECT_EQ(parsed->conflict, *c.conflict) << c.name;
        }
    }
}

TEST(SyncLayout, PictureNames) {
    // 64 lowercase hex characters, the length of a SHA-256 digest written in hex.
    const std::string hex(64, 'f');
    EXPECT_TRUE(checked_picture_name(hex + ".png"));
    EXPECT_TRUE(checked_picture_name(hex + ".webp"));
    // Rejected: an extension that is not accepted, a path separator, a parent step, a 63-character
    // digest, uppercase hex, a trailing temporary suffix, and an extension with no digest before
    // it.
    for (const std::string& bad :
         {hex + ".exe", hex + ".png/x", "../" + hex + ".png", hex.substr(1) + ".png",
          std::string(64, 'F') + ".png", hex + ".png.tmp", std::string(".png")}) {
        EXPECT_FALSE(checked_picture_name(bad)) << bad;
    }
}

TEST(SyncLayout, NoteFilesRoundTripAndBadOnesAreTold) {
    Version v;
    v.uid = kUid;
    // Non-ASCII text and embedded quotes check that the written text escapes strings and the
    // reader undoes it exactly.
    v.title = "标题 \"quoted\"";
    v.content = "<p>正文</p>";
    v.vector = {{kDevice, 3}};
    v.stamp = 1234;
    v.created_at = "2024-01-01T00:00:00+00:00";
    const std::string text = note_file_text(v);
    // The second argument is the uid taken from the file name; the parsed uid must match it.
    auto read = parse_note_file(text, kUid);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->title, v.title);
    EXPECT_EQ(read->content, v.content);
    EXPECT_EQ(read->vector, v.vector);
    EXPECT_EQ(read->stamp, 1234);
    EXPECT_FALSE(read->deleted);

    struct Case {
        std::string text;
        ParseFailure kind;
    };
    std::string newer = text;
    // The replace length of 10 is the length of the quoted key, colon and digit. find must locate
    // the exact text, with no space after the colon, or replace throws. A later format number must
    // be told apart from damage, so it is reported as NewerFormat rather than Unreadable.
    newer.replace(newer.find("\"format\":1"), 10, "\"format\":2");
    // Every failure except the format bump comes back as Unreadable: a cut-off file, a non-object
    // top level, an empty vector, a vector key that is not a device id, and a title of the wrong
    // type.
    const Case cases[] = {
        {text.substr(0, text.size() / 2), ParseFailure::Unreadable},  // torn mid-write
        {"\x00\x01garbage", ParseFailure::Unreadable},
        {"", ParseFailure::Unreadable},
        {"[]", ParseFailure::Unreadable},
        {newer, ParseFailure::NewerFormat},
        {R"({"uid":")" + kUid +
             R"(","title":"t","content":"c","deleted":false,"vector":{},"stamp":1,"format":1})",
         ParseFailure::Unreadable},  // a version without a vector cannot be ordered
        {R"({"uid":")" + kUid +
             R"(","title":"t","content":"c","deleted":false,"vector":{"../x":1},"stamp":1,"format":1})",
         ParseFailure::Unreadable},
        {R"({"uid":")" + kUid + R"(","title":1,"content":"c","deleted":false,"vector":{")" +
             kDevice + R"(":1},"stamp":1,"format":1})",
         ParseFailure::Unreadable},
    };
    for (const auto& c : cases) {
        auto bad = parse_note_file(c.text, kUid);
        ASSERT_FALSE(bad) << c.text;
        EXPECT_EQ(bad.error().kind, c.kind) << c.text;
    }
    // A file whose uid is not its name's is not that note.
    EXPECT_FALSE(parse_note_file(text, std::string(32, 'e')));
}

TEST(SyncLayout, ReadsOnlyPlainFilesInsideWithoutFollowingLinks) {
    TempDataFolder folder;
    // The Dir root is a subfolder, so folder.root() can hold a file that lies outside it.
    const auto root = folder.root() / "sync";
    std::filesystem::create_directories(root / "inside");
    write_file(root / "note.json", "{}");
    write_file(folder.root() / "secret", "outside");
    // One link points outside the root and one points to a real file inside it; both must be
    // refused.
    std::filesystem::create_symlink(folder.root() / "secret", root / "link.json");
    std::filesystem::create_symlink(root / "note.json", root / "inner-link.json");
    std::filesystem::create_directory_symlink(folder.root(), root / "dirlink");
    // A reader opening a FIFO would wait for a writer, so the check below also shows read_file
    // returns instead of blocking.
    ASSERT_EQ(::mkfifo((root / "fifo.json").c_str(), 0600), 0);
    write_file(root / "big.json", std::string(2048, 'x'));

    auto dir = Dir::open_root(root.string());
    ASSERT_TRUE(dir) << dir.error();
    // The second argument is a byte limit: two bytes pass a limit of 100.
    EXPECT_EQ(*dir->read_file("note.json", 100), "{}");
    EXPECT_FALSE(dir->read_file("link.json", 100));
    EXPECT_FALSE(dir->read_file("inner-link.json", 100));
    EXPECT_FALSE(dir->read_file("fifo.json", 100));  // and does not hang
    // 2048 bytes against a limit of 1024 is refused outright, not cut short.
    EXPECT_FALSE(dir->read_file("big.json", 1024));
    EXPECT_FALSE(dir->read_file("../secret", 100));
    EXPECT_FALSE(dir->read_file("inside", 100));
    // child refuses a linked directory and a parent step, but opens a real subdirectory.
    EXPECT_FALSE(dir->child("dirlink", false));
    EXPECT_FALSE(dir->child("..", true));
    EXPECT_TRUE(dir->child("inside", false));
}

TEST(SyncLayout, WritesThroughATemporaryNameAndLeavesNoneBehind) {
    TempDataFolder folder;
    const auto root = folder.root() / "sync";
    std::filesystem::create_directories(root);
    auto dir = Dir::open_root(root.string());
    ASSERT_TRUE(dir);
    ASSERT_TRUE(dir->write_file("a.json", "first"));
    // Writing over an existing name must succeed, and the file ends up holding only the second
    // text.
    ASSERT_TRUE(dir->write_file("a.json", "second"));
    EXPECT_EQ(testing_support::read_file(root / "a.json"), "second");
    auto names = dir->names();
    ASSERT_TRUE(names);
    // Only a.json is listed, so neither write left its temporary file behind.
    EXPECT_EQ(*names, std::vector<std::string>{"a.json"});
    // The program's temporary prefix followed by a fresh random_hex_id must count as temporary.
    EXPECT_TRUE(is_temporary_name(".quillmere-tmp-" + random_hex_id()));
    // A link planted where a file goes is replaced, its target untouched.
    write_file(folder.root() / "target", "keep");
    std::filesystem::create_symlink(folder.root() / "target", root / "b.json");
    ASSERT_TRUE(dir->write_file("b.json", "new"));
    // The target still holds its text, so the write replaced the link entry instead of writing
    // through it.
    EXPECT_EQ(testing_support::read_file(folder.root() / "target"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(root / "b.json"));
}

TEST(SyncPortable, LinksAndPicturesMapBothWays) {
    // Two note links, one whose id has a uid and one whose id has none, plus a picture under its
    // local name.
    const std::string local =
        "<p>see <a class=\"editor-link\" href=\"quillmere-note://7\" "
        "data-link-kind=\"note\">seven</a> and "
        "<a class=\"editor-link\" href=\"quillmere-note://8\" data-link-kind=\"note\">gone</a></p>"
        "<img class=\"editor-image\" src=\"quillmere-image://img-1.png\" alt=\"img-1.png\" "
        "data-image-name=\"img-1.png\">";
    // Only local id 7 has a uid; any other id finds none.
    const auto uid_of = [](std::int64_t id) -> std::optional<std::string> {
        if (id == 7) return kUid;
        return std::nullopt;
    };
    const std::string hex(64, 'e');
    // Maps a local picture name to its digest-named file, for the one picture that exists.
    const auto portable_picture = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "img-1.png") return hex + ".png";
        return std::nullopt;
    };
    const std::string portable = to_portable(local, uid_of, portable_picture);
    EXPECT_NE(portable.find("href=\"quillmere-note://uid/" + kUid + "\""), std::string::npos);
    EXPECT_NE(portable.find("href=\"quillmere-note://8\""),
              std::string::npos);  // no uid: left as it was
    // The picture name gains a sha256: prefix. Inside the src URL the colon is percent-encoded as
    // %3A, while the data attribute keeps it plain.
    EXPECT_NE(portable.find("data-image-name=\"sha256:" + hex + ".png\""), std::string::npos);
    EXPECT_NE(portable.find("src=\"quillmere-image://sha256%3A" + hex + ".png\""),
              std::string::npos);

    // The uid maps back to 42 rather than 7, showing that the link takes the receiving side's id,
    // not the sender's.
    const auto id_of = [](std::string_view uid) -> std::optional<std::int64_t> {
        if (uid == kUid) return 42;
        return std::nullopt;
    };
    // Prefixes sync- to whatever name it is given. The expected sync-<hex>.png shows the sha256:
    // prefix is removed before this is called.
    const auto local_picture = [&](std::string_view name) -> std::optional<std::string> {
        return "sync-" + std::string(name);
    };
    const std::string back = to_local(portable, id_of, local_picture);
    EXPECT_NE(back.find("href=\"quillmere-note://42\""), std::string::npos);
    EXPECT_NE(back.find("data-image-name=\"sync-" + hex + ".png\""), std::string::npos);
    EXPECT_NE(back.find("src=\"quillmere-image://sync-" + hex + ".png\""), std::string::npos);
    // A note that has not arrived keeps its portable link until it does.
    const std::string waiting = to_local(
        portable, [](std::string_view) { return std::optional<std::int64_t>(); }, local_picture);
    EXPECT_NE(waiting.find("quillmere-note://uid/" + kUid), std::string::npos);
}

TEST(SyncPortable, ImportedContentKeepsOnlyWhatTheEditorReads) {
    // Content in the shape the editor writes: entities, a web link with target and rel, an image
    // and an empty paragraph. It must pass through unchanged.
    const std::string written =
        "<p>a &amp; b&nbsp;c <a class=\"editor-link\" href=\"https://example.org/?a=1&amp;b=2\" "
        "data-link-kind=\"web\" target=\"_blank\" rel=\"noopener noreferrer nofollow\">web</a></p>"
        "<img class=\"editor-image\" src=\"quillmere-image://sync-x.png\" alt=\"x\" "
        "data-image-name=\"sync-x.png\">"
        "<p></p>";
    EXPECT_EQ(clean_imported_content(written), written);
    // A stray < that opens no tag is kept as text, not dropped.
    EXPECT_EQ(clean_imported_content("plain <text"), "plain <text");
    struct Case {
        std::string hostile;
        std::string kept;
    };
    // Script and iframe elements are removed along with their text, and so are event-handler and
    // style attributes and javascript: and file: URLs. The tags around them stay: the link keeps
    // its a with no href, and the image keeps its alt.
    const Case cases[] = {
        {"<p>x<script>alert(1)</script></p>", "<p>x</p>"},
        {"<p onclick=\"steal()\">x</p>", "<p>x</p>"},
        {"<p><a href=\"javascript:steal()\">x</a></p>", "<p><a>x</a></p>"},
        {"<img src=\"file:///etc/passwd\" onerror=\"x()\" alt=\"a\">", "<img alt=\"a\">"},
        {"<iframe src=\"https://example.org\"></iframe><p>y</p>", "<p>y</p>"},
        {"<p style=\"x\"><b>bold</b></p>", "<p><b>bold</b></p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_imported_content(c.hostile), c.kept) << c.hostile;
}

}  // namespace
}  // namespace quillmere::sync
