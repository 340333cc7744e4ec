// Writing the store as Markdown files: `quillmere --export DIR`.
#include "export/export_notes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "content/html_tokens.hpp"
#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/paths.hpp"
#include "images/sha256.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace quillmere::exporting {
namespace {

namespace fs = std::filesystem;
using images::sha256_hex;
using testing_support::read_file;
using testing_support::TempDataFolder;
using testing_support::write_file;

// Lists every entry below `folder`, folders included, as paths relative to it, so a copied picture
// shows as both "images" and "images/img-1.png".
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

/// A note file's text after its front matter.
std::string body_of(const fs::path& file) {
    // A file has front matter only if it starts with "---\n" and has a later "\n---\n"; the body
    // starts 5 bytes past where that closing line begins. A file without it comes back prefixed,
    // so "mine" reads as "(no front matter) mine" in the expectations.
    const std::string text = read_file(file);
    const auto end = text.find("\n---\n");
    if (!text.starts_with("---\n") || end == std::string::npos) return "(no front matter) " + text;
    return text.substr(end + 5);
}

// Runs the whole export from the data folder while the program's own state stays opened on it, as
// a running program would hold it.
class Export : public testing::Test {
protected:
    void SetUp() override {
        auto state = AppState::open(*app_data_dir());
        ASSERT_TRUE(state) << state.error();
        m_state = std::move(*state);
    }
    // Creates and saves a note through the open state and returns its id.
    std::int64_t add(const std::string& title, const std::string& content) {
        auto id = m_state->with_store([&](db::Database& db) {
            auto note = db.create_note();
            EXPECT_TRUE(note);
            EXPECT_TRUE(db.save_note(note->id, title, content));
            return note->id;
        });
        EXPECT_TRUE(id);
        return *id;
    }
    // Two levels below the root, with a space in a folder name; neither folder exists before the
    // export.
    fs::path out() const { return m_folder.root() / "out dir" / "notes"; }

    TempDataFolder m_folder;
    std::unique_ptr<AppState> m_state;  // the running program's connection stays open
};

TEST_F(Export, WritesNamedFilesWithLinksAndPicturesAndLeavesTheStoreAlone) {
    write_file(m_folder.images() / "img-1.png", "PNG-BYTES");
    // Names: notes 1 and 2 share a title, so the second file gets " (2)"; note 3 has no title and
    // is named with its id; "已有.md" already exists and is not the export's, so note 4 goes to "已有
    // (2).md". Links to notes become links to those files with the space written %20.
    const auto first = add("读书 笔记",
                           "<p>见 <a class=\"editor-link\" href=\"quillmere-note://3\" "
                           "data-link-kind=\"note\">计划</a></p>"
                           "<img class=\"editor-image\" src=\"quillmere-image://img-1.png\" "
                           "data-image-name=\"img-1.png\" alt=\"img-1.png\">");
    add("读书 笔记", "<p>same title</p>");
    add("",
        "<p>untitled links to <a href=\"quillmere-note://1\" data-link-kind=\"note\">one</a></p>"
        "<img data-image-name=\"../quillmere.db\"><img data-image-name=\"gone.png\">");
    ASSERT_EQ(first, 1);
    write_file(out() / "已有.md", "mine");
    add("已有", "<p>x</p>");

    // The store file is compared byte for byte before and after, while this test's own connection
    // stays open.
    const std::string store_before = read_file(m_folder.data() / "quillmere.db");
    ASSERT_EQ(run_export(m_folder.data(), out()), 0);
    EXPECT_EQ(read_file(m_folder.data() / "quillmere.db"), store_before);

    // Besides notes and the copied picture, the folder holds the export's record file.
    EXPECT_EQ(listing(out()),
              (std::set<std::string>{"读书 笔记.md", "读书 笔记 (2).md", "未命名笔记 3.md",
                                     "已有.md", "已有 (2).md", "images", "images/img-1.png",
                                     ".quillmere-export.json"}));
    EXPECT_EQ(body_of(out() / "读书 笔记.md"),
              "# 读书 笔记\n\n见 [计划](未命名笔记%203.md)\n\n![](images/img-1.png)\n");
    EXPECT_EQ(body_of(out() / "未命名笔记 3.md"),
              "untitled links to [one](读书%20笔记.md)\n\n\\[图片\\]\n\n\\[图片\\]\n");
    EXPECT_EQ(read_file(out() / "images/img-1.png"), "PNG-BYTES");
    EXPECT_EQ(read_file(out() / "已有.md"), "mine");  // never replaced
    EXPECT_EQ(body_of(out() / "已有 (2).md"), "# 已有\n\nx\n");
}

TEST_F(Export, AFolderThatCannotBeWrittenFailsAndLeavesNothingBehind) {
    add("a", "<p>a</p>");
    write_file(m_folder.root() / "plain-file", "x");
    testing::internal::CaptureStderr();
    // The target's parent is a regular file, so the folder cannot be made: the exit code is 1, and
    // the message on standard error starts with the failure prefix and names the path.
    EXPECT_EQ(run_export(m_folder.data(), m_folder.root() / "plain-file" / "out"), 1);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(message.starts_with("导出失败：")) << message;
    EXPECT_NE(message.find("plain-file"), std::string::npos) << message;

    // A failure half-way (the pictures' folder name is taken by a file)
    // removes the notes already written and the folders the export made.
    write_file(m_folder.images() / "p.png", "P");
    add("b", "<img data-image-name=\"p.png\">");
    // "images" in the target is a regular file, so the picture cannot be copied; afterwards only
    // that file is left, so nothing the export wrote before failing survives.
    write_file(out() / "images", "not a folder");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_export(m_folder.data(), out()), 1);
    // The captured text is read only to end the capture.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(listing(out()), (std::set<std::string>{"images"}));
}

TEST_F(Export, MissingStoreIsAClearFailureThatCreatesNothing) {
    // Two cases: a data folder with no store in it and one that does not exist; both fail without
    // making the output folder, anything in the empty folder, or the missing folder's parent.
    const fs::path empty = m_folder.root() / "empty-data";
    fs::create_directories(empty);
    const fs::path absent = m_folder.root() / "no-data" / "quillmere";
    for (const fs::path& data : {empty, absent}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_export(data, out()), 1);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("找不到笔记数据库"), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(out()));
    }
    EXPECT_EQ(listing(empty), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(m_folder.root() / "no-data"));
}

// The command runs through the handler as a page would send it; the target must match a folder
// chosen in the dialog and the request must come from the main window.
TEST_F(Export, TheCommandWritesOnlyIntoAFolderChosenInTheDialog) {
    add("一", "<p>x</p>");
    shell::headless::HeadlessApplication app;
    auto& main = app.add_window("main");
    auto& preview = app.add_window("note-preview");
    const CommandHandler handler(*m_state);
    const auto run = [&](shell::Window& caller, const std::string& target) {
        const nlohmann::json args{{"targetPath", target}};
        return handler.handle(app, CommandRequest{"export_notes", args, caller});
    };

    // No folder has been chosen yet, so this path is refused and nothing is made.
    const auto unchosen = run(main, out().string());
    ASSERT_FALSE(unchosen);
    EXPECT_EQ(unchosen.error(), "导出文件夹无效：请在对话框中选择文件夹");
    EXPECT_FALSE(fs::exists(out()));

    app.choose_in_dialog(out().string());
    // Chosen now, but asked from the preview window: refused, and still nothing is made.
    EXPECT_FALSE(run(preview, out().string()));
    EXPECT_FALSE(fs::exists(out()));
    // A trailing slash still names the chosen folder; the report counts one note and no pictures,
    // with empty lists.
    const auto done = run(main, out().string() + "/");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, (nlohmann::json{{"notes", 1},
                                     {"pictures", 0},
                                     {"missingPictures", nlohmann::json::array()},
                                     {"refusedPictures", nlohmann::json::array()},
                                     {"removed", 0},
                                     {"conflicts", nlohmann::json::array()}}));
    EXPECT_EQ(body_of(out() / "一.md"), "# 一\n\nx\n");

    // Into the store's own folder, even named through a link: refused, nothing made.
    const fs::path inside = m_folder.data() / "export";
    // A link outside the data folder leads into it; the third target goes through that link into
    // the pictures folder.
    fs::create_directory_symlink(m_folder.data(), m_folder.root() / "data-link");
    const fs::path through_link = m_folder.root() / "data-link" / "images" / "x";
    // Each target is chosen in the dialog first, so only the data-folder check refuses it.
    for (const fs::path& target : {m_folder.data(), inside, through_link}) {
        app.choose_in_dialog(target.string());
        const auto refused = run(main, target.string());
        ASSERT_FALSE(refused) << target;
        EXPECT_NE(refused.error().find("不能导出到笔记数据文件夹中"), std::string::npos)
            << refused.error();
    }
    // Nothing is made inside the data folder, through the link, or as a note file there.
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_FALSE(fs::exists(m_folder.images() / "x"));
    EXPECT_FALSE(fs::exists(m_folder.data() / "一.md"));
}

// ---------------------------------------------------------------------------
// The export read back by tools nobody here wrote.

/// Runs `command` through the shell and answers its standard output.
std::string output_of(const std::string& command) {
    // popen runs the command through /bin/sh; a command that cannot start gives a marked string,
    // and a non-zero status from pclose, a wait status in which an exit code of 1 shows as 256, is
    // appended so the comparison fails and shows it.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "(could not run) " + command;
    char buffer[4096];
    // Reads until fread answers 0, so output of any size is collected.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int status = ::pclose(pipe);
    if (status != 0) out += "(exit status " + std::to_string(status) + ")";
    return out;
}

// Single quotes keep paths with spaces as one shell word.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

/// An href or src as cmark writes it: every byte but the ones it leaves
/// alone percent-encoded.
std::string cmark_escaped(std::string_view url) {
    // Letters, digits and these bytes stay as written; every other byte, UTF-8 bytes included,
    // becomes %XX in upper-case hex. A space gives %20 and "[" gives %5B; '%' stays, so an address
    // already encoded is not encoded twice.
    static constexpr std::string_view kKept = "-_.+!*'(),%#@?=;:/$~&";
    std::string out;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            kKept.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            // The high four bits pick the first digit, the low four the second.
            out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return out;
}

/// `url` with the percent-encoded bytes for which `decode` says yes decoded.
std::string percent_decoded(std::string_view url, const std::function<bool(char)>& decode) {
    // With the unreserved test, "%41%2F" gives "A%2F": 'A' is decoded and '/' is not. A '%'
    // without two hex digits after it is copied as is.
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() &&
            std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            const char c =
                static_cast<char>(std::stoi(std::string(url.substr(i + 1, 2)), nullptr, 16));
            if (decode(c)) {
                out.push_back(c);
                i += 2;
                continue;
            }
        }
        out.push_back(url[i]);
    }
    return out;
}

/// An address in a form where two addresses that lead to the same place are
/// equal: a web address as cmark escapes it, with its encoded unreserved
/// characters decoded (the same address, RFC 3986 6.2.2.2); a file or
/// relative address as the path it names.
std::string normal_address(const std::string& address) {
    // Web and mail addresses go through cmark_escaped and then have unreserved characters decoded,
    // so "a%2Db" and "a-b" compare equal; any other address is fully decoded, so
    // "images/p1%20%282%29.png" becomes "images/p1 (2).png".
    for (const std::string_view scheme : {"http:", "https:", "mailto:"}) {
        if (address.starts_with(scheme)) {
            return percent_decoded(cmark_escaped(address), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                       c == '_' || c == '~';
            });
        }
    }
    return percent_decoded(address, [](char) { return true; });
}

/// HTML reduced to what a reader of the note sees: paragraphs, headings,
/// line breaks, links with their addresses, pictures with their sources, and
/// text with white space runs made one space. `address` maps a stored
/// href/src to the one the export should have given. A picture outside a
/// paragraph is put in one (the editor keeps pictures as blocks); a paragraph
/// of only a no-break space is an empty one.
std::string reader_view(const std::string& html,
                        const std::function<std::string(const std::string&)>& address) {
    // Builds one flat string of the few tags handled below plus collapsed text; any other tag and
    // every attribute but href and src is dropped.
    std::string out;
    bool in_paragraph = false;
    for (const auto& token : content::tokenize_html(html)) {
        using Kind = content::HtmlToken::Kind;
        const std::string& name = token.text;
        if (token.kind == Kind::Text) {
            // A run of spaces, tabs or line ends becomes one space before the next character, so
            // "a \n b" gives "a b"; a run at the token's end is kept as one space and trimmed
            // later next to tags.
            bool space = false;
            for (const char c : token.text) {
                if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                    space = true;
                    continue;
                }
                if (space) out.push_back(' ');
                space = false;
                out.push_back(c);
            }
            if (space) out.push_back(' ');
        } else if (name == "p" || name == "h1") {
            // An h1 counts as a paragraph here, so a picture inside a heading is not wrapped; the
            // flag clears at the end tag.
            in_paragraph = token.kind == Kind::StartTag;
            out += token.kind == Kind::StartTag ? "<" + name + ">" : "</" + name + ">";
        } else if (name == "br" && token.kind == Kind::StartTag) {
            out += "<br>";
        } else if (name == "a") {
            // Both the stored and cmark's href pass through `address` and then normal_address, so
            // only where a link leads is compared, not how it is spelled.
            out += token.kind == Kind::StartTag
                       ? "<a " +
                             normal_address(
                                 address(std::string(token.attribute("href").value_or("")))) +
                             ">"
                       : "</a>";
        } else if (name == "img") {
            const std::string picture =
                "<img " +
                normal_address(address(std::string(token.attribute("src").value_or("")))) + ">";
            // Wrapping makes a stored picture and cmark's picture inside a paragraph give the same
            // text, <p><img …></p>.
            out += in_paragraph ? picture : "<p>" + picture + "</p>";
        }
    }
    // White space that no reader shows: at a block's edges and around breaks.
    for (const std::string_view edge : {"<p>", "<br>", "<h1>"}) {
        for (std::size_t at; (at = out.find(std::string(edge) + " ")) != std::string::npos;)
            out.erase(at + edge.size(), 1);
    }
    // Removes a space right before a closing tag, a break or an opening tag: "x </p> <p>" becomes
    // "x</p><p>".
    for (const std::string_view edge : {"</p>", "<br>", "</h1>", "<p>", "<h1>"}) {
        for (std::size_t at; (at = out.find(" " + std::string(edge))) != std::string::npos;)
            out.erase(at, 1);
    }
    // 9 bytes: "<p>" (3), the no-break space as two UTF-8 bytes, and "</p>" (4).
    for (std::size_t at; (at = out.find("<p>\u00A0</p>")) != std::string::npos;)
        out.replace(at, 9, "<p></p>");
    while (out.ends_with(' ')) out.pop_back();
    return out;
}

// Calls export_notes directly with notes built in the test, no store; only pictures come from the
// data folder.
class ExportFolder : public testing::Test {
protected:
    fs::path data() const { return m_folder.data(); }
    fs::path out() const { return m_folder.root() / "export"; }
    void picture(const std::string& name, const std::string& bytes) {
        write_file(data() / "images" / name, bytes);
    }
    // Only the data folder is created; the export itself must make out().
    std::expected<ExportReport, std::string> export_all(const std::vector<models::Note>& notes) {
        fs::create_directories(data());
        return export_notes(notes, data(), out());
    }

    TempDataFolder m_folder;
};

// Every note gets the same created stamp, at +08:00; unless given, the updated stamp carries a
// half-second fraction.
models::Note note(std::int64_t id, std::string title, std::string content,
                  std::string updated = "2025-03-04T05:06:07.5+00:00") {
    return {id, std::move(title), std::move(content), "2024-02-29T23:59:58+08:00",
            std::move(updated)};
}

// Text full of Markdown's special characters must be escaped so cmark shows it as written, and
// links holding brackets, ampersands and parentheses must keep their addresses; what cmark reads
// back is compared with the stored note, both reduced by reader_view.
TEST_F(ExportFolder, CmarkReadsBackWhatTheNoteShows) {
    picture("img-1.png", "one");
    picture("img 2.png", "two");
    const std::string web = "<a class=\"editor-link\" data-link-kind=\"web\" href=\"";
    const std::vector<models::Note> notes = {
        note(1, "全部 内容 [1]",
             "<p>星号 *不是强调* 和 "
             "_下划线_、`代码`、[方括号](x)、&lt;b&gt;标签&lt;/b&gt;、&amp;amp; 与 &amp;#38; "
             "~~删除~~ 反斜杠\\ 结尾!</p>"
             "<p># 不是标题</p><p>- 不是列表</p><p>+ 也不是</p><p>1. 不是编号</p><p>2) "
             "也不是</p><p>&gt; 不是引用</p>"
             "<p>=== 不是下划线</p><p>***</p><p>    四个空格</p><p>&lt;div&gt; 不是 "
             "HTML</p><p>[a]: /不是定义</p>"
             "<p>注意!" +
                 web + "https://example.com/docs\">文档</a> 和 !" + web +
                 "mailto:a@b.c\">信</a></p>"
                 "<p>" +
                 web + "https://e.com/q?a=1&amp;amp;b=2&amp;lt;c&amp;#38;d&amp;e=3\">引用</a> " +
                 web + "https://e.com/wiki/Foo_(bar) x&lt;y&gt;z`w`\\v\">括号 (与) 空格</a> " +
                 web +
                 "https://e.com/a)b(c\">半个括号</a></p>"
                 "<p>见<a class=\"editor-link\" data-link-kind=\"note\" "
                 "href=\"quillmere-note://2\">另 一条</a>和"
                 "<a class=\"editor-link\" data-link-kind=\"file\" "
                 "href=\"quillmere-file://%2Ftmp%2Fa%20b%20(1).txt\">文件</a></p>"
                 "<img class=\"editor-image\" src=\"quillmere-image://img-1.png\" "
                 "data-image-name=\"img-1.png\" alt=\"img-1.png\">"
                 "<img class=\"editor-image\" src=\"quillmere-image://img%202.png\" "
                 "data-image-name=\"img 2.png\" alt=\"img 2.png\">"
                 "<p></p><p></p>"
                 "<p>第一行<br><br>第三行\\<br>末尾</p>"
                 "<p>中文段落，结束。</p><p></p>"),
        note(2, "另 一条",
             "<p>回到<a class=\"editor-link\" data-link-kind=\"note\" "
             "href=\"quillmere-note://1\">第一条</a></p>"),
    };
    const auto report = export_all(notes);
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->pictures, 2u);

    // Where the export should send each stored address.
    const std::map<std::string, std::string> exported = {
        {"quillmere-note://1", "全部 内容 [1].md"},
        {"quillmere-note://2", "另 一条.md"},
        {"quillmere-image://img-1.png", "images/img-1.png"},
        {"quillmere-image://img%202.png", "images/img 2.png"},
        {"quillmere-file://%2Ftmp%2Fa%20b%20(1).txt", "file:///tmp/a b (1).txt"},
    };
    // An address not in the map, such as a web link, is expected to come out unchanged.
    const auto address = [&](const std::string& stored) {
        const auto found = exported.find(stored);
        return found == exported.end() ? stored : found->second;
    };
    for (const auto& [id, file] :
         std::map<std::int64_t, std::string>{{1, "全部 内容 [1].md"}, {2, "另 一条.md"}}) {
        // Works because notes 1 and 2 sit at positions 0 and 1.
        const models::Note& stored = notes[static_cast<std::size_t>(id - 1)];
        const fs::path body = m_folder.root() / "body.md";
        // Only the body goes to cmark, so the front matter is not read as Markdown.
        write_file(body, body_of(out() / file));
        // --unsafe makes cmark pass raw HTML through, so HTML the export left unescaped would
        // reach reader_view as tags instead of text.
        const std::string html = output_of("cmark --unsafe " + quoted(body));
        const std::string expected =
            reader_view("<h1>" + stored.title + "</h1>" + stored.content, address);
        EXPECT_EQ(reader_view(html, [](const std::string& href) { return href; }), expected)
            << "note " << id << "\n"
            << html;
    }
}

TEST_F(ExportFolder, FrontMatterReadsBackInYamlAndFilesCarryTheUpdatedTime) {
    // The title mixes YAML syntax, a line break before the front-matter fence, a backslash, a
    // control byte and multibyte UTF-8, all of which the front matter must quote so YAML reads the
    // exact title back.
    const std::string hostile = "a: \"b\" #c\n---\n- d \\ e\x01 \xE2\x80\xA8 '{[*&!|>%@`";
    // The first updated stamp is at +08:00 with a half second, the second in UTC with no fraction.
    const auto report = export_all({note(1, hostile, "<p>x</p>", "2025-03-04T05:06:07.5+08:00"),
                                    note(2, "普通", "<p>y</p>", "2025-03-04T05:06:07Z")});
    ASSERT_TRUE(report) << report.error();
    std::map<std::string, nlohmann::json> front;  // by title
    std::map<std::string, struct stat> times;     // by title
    for (const auto& entry : fs::directory_iterator(out())) {
        if (entry.path().extension() != ".md") continue;
        const std::string text = read_file(entry.path());
        ASSERT_TRUE(text.starts_with("---\n")) << text;
        // The text between the opening "---\n" and the closing "\n---\n": it starts at byte 4, and
        // its length is the closing line's offset minus 4.
        write_file(m_folder.root() / "front.yaml", text.substr(4, text.find("\n---\n") - 4));
        // Python's yaml.safe_load parses the front matter and prints it as JSON, so a YAML reader
        // other than the export's checks the values.
        const std::string parsed = output_of(
            "python3 -c 'import sys, yaml, json; print(json.dumps(yaml.safe_load(open(sys.argv[1], "
            "encoding=\"utf-8\"))))' " +
            quoted(m_folder.root() / "front.yaml"));
        // Parsing without exceptions yields a discarded value on bad output, which fails the
        // object check and prints the raw text.
        const auto yaml = nlohmann::json::parse(parsed, nullptr, false);
        ASSERT_TRUE(yaml.is_object()) << parsed;
        const std::string title = yaml.value("title", "");
        front[title] = yaml;
        ASSERT_EQ(::stat(entry.path().c_str(), &times[title]), 0);
    }
    // Stamps come back as the strings stored, offsets and fractions included.
    EXPECT_EQ(front,
              (std::map<std::string, nlohmann::json>{{hostile,
                                                      {{"title", hostile},
                                                       {"created", "2024-02-29T23:59:58+08:00"},
                                                       {"updated", "2025-03-04T05:06:07.5+08:00"}}},
                                                     {"普通",
                                                      {{"title", "普通"},
                                                       {"created", "2024-02-29T23:59:58+08:00"},
                                                       {"updated", "2025-03-04T05:06:07Z"}}}}));
    EXPECT_EQ(times["普通"].st_mtim.tv_sec, 1741064767);  // 2025-03-04 05:06:07 UTC
    EXPECT_EQ(times["普通"].st_mtim.tv_nsec, 0);
    // +08:00 means the same wall-clock reading is 8 × 3600 = 28800 seconds earlier in UTC, and the
    // .5 fraction becomes 500000000 nanoseconds.
    EXPECT_EQ(times[hostile].st_mtim.tv_sec, 1741064767 - 8 * 3600);
    EXPECT_EQ(times[hostile].st_mtim.tv_nsec, 500'000'000);
}

/// The folder's files but the export's record, each with its inode.
std::map<std::string, ino_t> files_in(const fs::path& folder) {
    // lstat gives a link's own inode, not its target's, so a link replaced or followed shows; the
    // export's record is left out of the map.
    std::map<std::string, ino_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        if (name != std::string(kManifestName)) files[name] = info.st_ino;
    }
    return files;
}

// One re-export scenario: what changes between the first and second export, and what the folder,
// some bodies, the removal count and the conflicts must be afterwards.
struct ReExportCase {
    const char* what;
    /// Changes after the first export: to the notes, the folder, or both.
    std::function<void(std::vector<models::Note>& notes, const fs::path& out)> between;
    std::set<std::string> files;                // the folder afterwards, its record left out
    std::map<std::string, std::string> bodies;  // some files' text after the front matter
    std::size_t removed = 0;
    // Each pair is the file kept as it was and the file the new version went to.
    std::vector<std::pair<std::string, std::string>> conflicts;
};

class ReExport : public ExportFolder, public testing::WithParamInterface<ReExportCase> {};

// Notes 1 and 3 share a title, so the first export writes "甲.md" and "甲 (2).md"; victim.txt sits
// outside the folder as the target a planted link can point at.
TEST_P(ReExport, BringsTheFolderUpToDateAndNeverOverwritesAChange) {
    const ReExportCase& c = GetParam();
    picture("p1.png", "PICTURE");
    std::vector<models::Note> notes = {note(1, "甲", "<p>一</p><img data-image-name=\"p1.png\">"),
                                       note(2, "乙", "<p>二</p>"), note(3, "甲", "<p>三</p>")};
    write_file(m_folder.root() / "victim.txt", "victim");
    const auto first = export_all(notes);
    ASSERT_TRUE(first) << first.error();
    c.between(notes, out());
    const auto before = files_in(out());
    std::map<std::string, std::string> bytes_before;
    for (const auto& [name, inode] : before) {
        // Only regular files are kept for comparison; links and folders have no bytes to compare.
        if (fs::is_regular_file(fs::symlink_status(out() / name)))
            bytes_before[name] = read_file(out() / name);
    }

    const auto again = export_all(notes);
    ASSERT_TRUE(again) << again.error();
    const auto after = files_in(out());
    std::set<std::string> names;
    for (const auto& [name, inode] : after) names.insert(name);
    EXPECT_EQ(names, c.files);
    for (const auto& [file, body] : c.bodies) EXPECT_EQ(body_of(out() / file), body) << file;
    EXPECT_EQ(again->removed, c.removed);
    std::vector<std::pair<std::string, std::string>> conflicts;
    for (const auto& conflict : again->conflicts)
        conflicts.emplace_back(conflict.file, conflict.written);
    EXPECT_EQ(conflicts, c.conflicts);
    EXPECT_EQ(again->notes, notes.size());
    // A file that holds the same bytes is the same file: nothing unchanged is rewritten.
    for (const auto& [name, bytes] : bytes_before) {
        // A file whose bytes are unchanged must keep its inode, showing it was not written again.
        if (after.contains(name) && read_file(out() / name) == bytes) {
            EXPECT_EQ(after.at(name), before.at(name)) << name;
        }
    }
    EXPECT_EQ(read_file(m_folder.root() / "victim.txt"), "victim");
    // And once more: a folder brought up to date stays as it is.
    const auto third = export_all(notes);
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(files_in(out()), after);
    EXPECT_EQ(third->removed, 0u);
    EXPECT_TRUE(third->conflicts.empty());
}

// The folder after the first export, record left out.
const std::set<std::string> kFirstExport = {"甲.md", "乙.md", "甲 (2).md", "images",
                                            "images/p1.png"};

// Worked counts: deleting note 1 removes its file and p1.png, which no other note shows, hence 2
// with the images folder kept; retitling note 2 removes only "乙.md", hence 1; a changed picture
// copy stays and the note links to "p1 (2).png", written %20, %28 and %29.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReExport,
    testing::Values(
        ReExportCase{
            "nothing changed",
            [](auto&, auto&) {},
            kFirstExport,
            {{"甲.md", "# 甲\n\n一\n\n![](images/p1.png)\n"}, {"甲 (2).md", "# 甲\n\n三\n"}},
            0,
            {}},
        ReExportCase{"an edited note is rewritten in place",
                     [](auto& notes, auto&) { notes[1].content = "<p>二改</p>"; },
                     kFirstExport,
                     {{"乙.md", "# 乙\n\n二改\n"}},
                     0,
                     {}},
        ReExportCase{"a deleted note's file and the picture only it showed are removed",
                     [](auto& notes, auto&) { notes.erase(notes.begin()); },
                     {"乙.md", "甲 (2).md", "images"},
                     {{"甲 (2).md", "# 甲\n\n三\n"}},
                     2,
                     {}},
        ReExportCase{"a retitled note moves to its new name",
                     [](auto& notes, auto&) { notes[1].title = "丙"; },
                     {"甲.md", "丙.md", "甲 (2).md", "images", "images/p1.png"},
                     {{"丙.md", "# 丙\n\n二\n"}},
                     1,
                     {}},
        ReExportCase{"a file changed since is kept; the new version goes beside it",
                     [](auto& notes, auto& out) {
                         // The file no longer holds what the export wrote, so the edited note must
                         // go beside it.
                         write_file(out / "乙.md", "mine");
                         notes[1].content = "<p>二改</p>";
                     },
                     {"甲.md", "乙.md", "乙 (2).md", "甲 (2).md", "images", "images/p1.png"},
                     {{"乙.md", "(no front matter) mine"}, {"乙 (2).md", "# 乙\n\n二改\n"}},
                     0,
                     {{"乙.md", "乙 (2).md"}}},
        ReExportCase{"a removed file is written again",
                     [](auto&, auto& out) { fs::remove(out / "乙.md"); },
                     kFirstExport,
                     {{"乙.md", "# 乙\n\n二\n"}},
                     0,
                     {}},
        ReExportCase{"the changed file of a deleted note stays",
                     [](auto& notes, auto& out) {
                         // The deleted note's file was changed by hand, so it stays and is not
                         // counted as removed.
                         write_file(out / "乙.md", "mine");
                         notes.erase(notes.begin() + 1);
                     },
                     kFirstExport,
                     {{"乙.md", "(no front matter) mine"}},
                     0,
                     {}},
        ReExportCase{"a link put in place of a file is never followed",
                     [](auto&, auto& out) {
                         fs::remove(out / "乙.md");
                         // The link points at victim.txt outside the folder; the new version must
                         // go beside it and victim.txt must stay intact, as checked for every
                         // case.
                         fs::create_symlink(out.parent_path() / "victim.txt", out / "乙.md");
                     },
                     {"甲.md", "乙.md", "乙 (2).md", "甲 (2).md", "images", "images/p1.png"},
                     {{"乙 (2).md", "# 乙\n\n二\n"}},
                     0,
                     {{"乙.md", "乙 (2).md"}}},
        ReExportCase{
            "a changed picture copy is kept and the picture copied again",
            [](auto&, auto& out) { write_file(out / "images/p1.png", "edited"); },
            {"甲.md", "乙.md", "甲 (2).md", "images", "images/p1.png", "images/p1 (2).png"},
            {{"甲.md", "# 甲\n\n一\n\n![](images/p1%20%282%29.png)\n"}},
            0,
            {{"images/p1.png", "images/p1 (2).png"}}}),
    [](const testing::TestParamInfo<ReExportCase>& param) {
        // Case descriptions hold spaces and non-ASCII text, which test names may not, so names
        // come from the index.
        return "case" + std::to_string(param.index);
    });

TEST_F(ExportFolder, AHostileRecordNeverReachesOutsideTheFolder) {
    write_file(m_folder.root() / "outside.md", "outside");
    write_file(out() / "sub" / "inner.md", "inner");
    fs::create_symlink(m_folder.root() / "outside.md", out() / "link.md");
    write_file(out() / ".hidden.md", "hidden");
    // The hash of "outside" matches the file outside the folder, so a hash check alone would not
    // stop its removal.
    const std::string hash = sha256_hex("outside");
    const auto entry = [&](std::int64_t id, const std::string& file, const std::string& of) {
        return nlohmann::json{{"id", id}, {"file", file}, {"sha256", sha256_hex(of)}};
    };
    // Every entry leaves the folder, goes through a subfolder or a link, names a hidden file, or
    // is malformed, and the hashes match the files' bytes, so only path checks keep the export
    // from touching them; the entries for id 1 name a file outside.
    const nlohmann::json record = {
        {"version", 1},
        {"notes",
         {entry(9, "../outside.md", "outside"),
          entry(8, (m_folder.root() / "outside.md").string(), "outside"),
          entry(7, "sub/inner.md", "inner"),
          entry(6, "link.md", "outside"),
          entry(5, ".hidden.md", "hidden"),
          entry(1, "../outside.md", "outside"),
          "junk",
          {{"id", "1"}, {"file", 3}}}},
        {"pictures",
         {{{"name", "x.png"}, {"file", "images/../../outside.md"}, {"sha256", hash}},
          {{"name", "y.png"}, {"file", "../outside.md"}, {"sha256", hash}}}}};
    write_file(out() / std::string(kManifestName), record.dump());
    picture("x.png", "X");

    const auto report =
        export_all({note(1, "outside", "<p>new</p><img data-image-name=\"x.png\">")});
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->removed, 0u);
    EXPECT_EQ(read_file(m_folder.root() / "outside.md"), "outside");
    EXPECT_EQ(read_file(out() / "sub" / "inner.md"), "inner");
    EXPECT_EQ(read_file(out() / ".hidden.md"), "hidden");
    EXPECT_TRUE(fs::is_symlink(out() / "link.md"));
    // Note 1 titled "outside" is written inside the folder, not at the path its record entry
    // named.
    EXPECT_EQ(body_of(out() / "outside.md"), "# outside\n\nnew\n\n![](images/x.png)\n");
    EXPECT_EQ(read_file(out() / "images" / "x.png"), "X");
}

TEST_F(ExportFolder, ALinkedPicturesFolderIsNeitherWrittenNorEmptied) {
    write_file(m_folder.root() / "elsewhere" / "p.png", "P");
    fs::create_directories(out());
    // "images" in the output is a link to a folder elsewhere.
    fs::create_directory_symlink(m_folder.root() / "elsewhere", out() / "images");
    const nlohmann::json record = {
        {"version", 1},
        {"notes", nlohmann::json::array()},
        {"pictures", {{{"name", "p.png"}, {"file", "images/p.png"}, {"sha256", sha256_hex("P")}}}}};
    write_file(out() / std::string(kManifestName), record.dump());

    // No note shows the picture now: the copy would be removed, were it in a real folder.
    const auto report = export_all({note(1, "a", "<p>x</p>")});
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->removed, 0u);
    EXPECT_EQ(read_file(m_folder.root() / "elsewhere" / "p.png"), "P");

    picture("q.png", "Q");
    // Copying a new picture would write through the link, so the export fails with a message
    // mentioning the link and the folder behind it gains nothing.
    const auto refused = export_all({note(1, "a", "<img data-image-name=\"q.png\">")});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("链接"), std::string::npos) << refused.error();
    EXPECT_EQ(listing(m_folder.root() / "elsewhere"), (std::set<std::string>{"p.png"}));
}

TEST_F(ExportFolder, ARecordThatCannotBeReadStopsTheExportBeforeAnyWrite) {
    write_file(m_folder.root() / "elsewhere.json", R"({"version": 1, "notes": []})");
    // Each case puts something other than a readable record under the record's name: broken JSON,
    // JSON with no version, a link to a well-formed record elsewhere, or a folder.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
        {"not JSON",
         [](const fs::path& record) { write_file(record, "{\"version\": 1, \"notes\": ["); }},
        {"another format", [](const fs::path& record) { write_file(record, R"({"notes": []})"); }},
        {"a link",
         [&](const fs::path& record) {
             fs::create_symlink(m_folder.root() / "elsewhere.json", record);
         }},
        {"a folder", [](const fs::path& record) { fs::create_directories(record); }},
    };
    for (const auto& [what, make] : cases) {
        // The folder is rebuilt for each case, holding a user's "a.md" whose name the note titled
        // "a" would use.
        fs::remove_all(out());
        write_file(out() / "a.md", "mine");
        make(out() / std::string(kManifestName));
        const auto before = files_in(out());
        const auto report = export_all({note(1, "a", "<p>x</p>")});
        ASSERT_FALSE(report) << what;
        EXPECT_NE(report.error().find(std::string(kManifestName)), std::string::npos)
            << report.error();
        // Nothing in the folder changes, inodes included.
        EXPECT_EQ(files_in(out()), before) << what;
        EXPECT_EQ(read_file(out() / "a.md"), "mine") << what;
    }
}

TEST_F(ExportFolder, PicturesAreCopiedOnlyFromRegularFilesInARealPicturesFolder) {
    write_file(m_folder.root() / "secret.txt", "SECRET");
    picture("ok.png", "OK");
    // link.png points at a file outside the data folder, and folder.png is a folder.
    fs::create_symlink(m_folder.root() / "secret.txt", data() / "images" / "link.png");
    fs::create_directories(data() / "images" / "folder.png");
    const std::vector<models::Note> notes = {
        note(1, "图",
             "<img data-image-name=\"ok.png\"><img data-image-name=\"link.png\"><img "
             "data-image-name=\"folder.png\">"
             "<img data-image-name=\"gone.png\"><img data-image-name=\"../secret.txt\">")};
    auto report = export_all(notes);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->pictures, 1u);
    // Refused names exist but are not regular files; missing names have no file, and
    // "../secret.txt" counts as missing.
    EXPECT_EQ(report->refused_pictures, (std::vector<std::string>{"link.png", "folder.png"}));
    EXPECT_EQ(report->missing_pictures, (std::vector<std::string>{"gone.png", "../secret.txt"}));
    EXPECT_EQ(listing(out() / "images"), (std::set<std::string>{"ok.png"}));

    // The pictures folder itself a link: nothing read through it.
    fs::remove_all(out());
    // The pictures move elsewhere and a link takes their folder's place.
    fs::rename(data() / "images", m_folder.root() / "real-images");
    fs::create_directory_symlink(m_folder.root() / "real-images", data() / "images");
    report = export_all(notes);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->pictures, 0u);
    // With the folder a link, the four plain names are all refused, in the order the note shows
    // them, and no images folder appears in the output.
    EXPECT_EQ(report->refused_pictures,
              (std::vector<std::string>{"ok.png", "link.png", "folder.png", "gone.png"}));
    EXPECT_FALSE(fs::exists(out() / "images"));
    // No file written may hold the text of the file outside.
    for (const auto& entry : fs::recursive_directory_iterator(out())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(read_file(entry.path()).find("SECRET"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace quillmere::exporting
