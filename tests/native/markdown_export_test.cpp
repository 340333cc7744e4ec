// Note content to Markdown, and the file names of an export.
#include <gtest/gtest.h>

#include "export/file_names.hpp"
#include "export/markdown.hpp"
#include "images/sha256.hpp"

namespace quillmere::exporting {
namespace {

using images::Sha256;
using images::sha256_hex;

// The targets stand in for what an export has written: note 2's file name has spaces and
// parentheses, which a relative link must percent-encode, note 3's is plain, and any other id gets
// no file, so a link to it keeps only its text.
MarkdownTargets test_targets() {
    MarkdownTargets targets;
    targets.note_file = [](std::int64_t id) -> std::optional<std::string> {
        if (id == 2) return "读书 笔记 (2).md";
        if (id == 3) return "plan.md";
        return std::nullopt;  // not exported: deleted
    };
    targets.image_file = [](const std::string& name) -> std::optional<std::string> {
        // Only this picture has no exported file, which the "picture without a file" case needs;
        // every other name maps under images/.
        if (name == "missing.png") return std::nullopt;
        return "images/" + name;
    };
    return targets;
}

// One conversion: a label reported on failure, the stored note content (editor HTML or plain text)
// and the exact Markdown expected.
struct Case {
    const char* what;
    std::string content;
    std::string markdown;
};

// The opening of a note link as the editor writes it; cases append the note id, the closing quote
// and the link text.
const std::string kNoteLinkStart =
    "<a class=\"editor-link\" data-link-kind=\"note\" href=\"quillmere-note://";

class ContentToMarkdown : public testing::TestWithParam<Case> {};

// Each case runs with fresh targets, so no case depends on another, and the label names the
// failing case.
TEST_P(ContentToMarkdown, Converts) {
    const Case& c = GetParam();
    EXPECT_EQ(content_to_markdown(c.content, test_targets()), c.markdown) << c.what;
}

// Cases are named by index because the labels hold spaces and non-ASCII characters that test names
// may not contain.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentToMarkdown,
    testing::Values(
        Case{"empty note", "<p></p>", ""}, Case{"blank plain text", "   \n ", ""},
        Case{"paragraphs", "<p>第一段</p><p>second</p>", "第一段\n\nsecond\n"},
        Case{"entities decoded", "<p>a &amp; b &lt;c&gt; &quot;d&quot; &#39;e&#39; &#x4E2D;</p>",
             "a & b \\<c> \"d\" 'e' 中\n"},
        Case{"emphasis characters escaped",
             "<p>2*3*4 snake_case_name [not a link] a~~b~~ `code` back\\slash</p>",
             "2\\*3\\*4 snake\\_case\\_name \\[not a link\\] a\\~\\~b\\~\\~ \\`code\\` "
             "back\\\\slash\n"},
        Case{"raw html in text stays text",
             "<p>&lt;b&gt;bold&lt;/b&gt; &amp;amp; &amp;#65; R&amp;D</p>",
             "\\<b>bold\\</b> \\&amp; \\&#65; R&D\n"},
        Case{"line starts that would be markup",
             "<p># not a heading</p><p>- no list</p><p>+ no</p><p>&gt; no quote</p>"
             "<p>1. no list</p><p>2) no</p><p>=== no</p><p>| no table</p><p>  ## indented</p><p>a "
             "# b</p>",
             "\\# not a heading\n\n\\- no list\n\n\\+ no\n\n\\> no quote\n\n1\\. no list\n\n2\\) "
             "no\n\n\\=== no\n\n"
             "\\| no table\n\n\\## indented\n\na # b\n"},
        Case{"line breaks are hard breaks, each line start checked",
             "<p>one<br>#two<br>  three  </p>", "one\\\n\\#two\\\nthree\n"},
        Case{"blank lines inside a paragraph stay, trailing ones show nothing",
             "<p><br>a\\<br><br>b<br><br></p>", "\\\na\\\\\\\n\\\nb\n"},
        Case{"plain text lines", "first\r\nsecond\n# third", "first\\\nsecond\\\n\\# third\n"},
        Case{"plain text with markup characters", "x < y & *z*", "x \\< y & \\*z\\*\n"},
        Case{"web link",
             "<p>看 <a class=\"editor-link\" href=\"https://example.com/a?b=1&amp;c=2\" "
             "data-link-kind=\"web\" target=\"_blank\">示例 [站]</a>。</p>",
             "看 [示例 \\[站\\]](https://example.com/a?b=1&c=2)。\n"},
        Case{"link with parentheses and spaces",
             "<p><a href=\"https://en.wikipedia.org/wiki/Foo_(bar) x\" "
             "data-link-kind=\"web\">Foo (bar)</a></p>",
             "[Foo (bar)](<https://en.wikipedia.org/wiki/Foo_\\(bar\\) x>)\n"},
        Case{"character references and markup characters in an address",
             "<p><a "
             "href=\"https://e.com/?a=1&amp;amp;b=&amp;#38;&amp;#x26;&amp;c=[x]`y`&lt;z&gt;\\\" "
             "data-link-kind=\"web\">r</a></p>",
             "[r](https://e.com/?a=1&%61mp;b=&#%338;&#%7826;&c=\\[x\\]\\`y\\`\\<z\\>\\\\)\n"},
        Case{"a \"!\" before a link stays text",
             "<p>注意!<a href=\"https://e.com\" data-link-kind=\"web\">文档</a> "
             "a\\!<a href=\"https://e.com\" data-link-kind=\"web\">b</a></p>",
             "注意\\![文档](https://e.com) a\\\\\\![b](https://e.com)\n"},
        Case{"link without text shows its address",
             "<p><a href=\"mailto:a@b.c\" data-link-kind=\"web\"></a></p>",
             "[mailto:a@b.c](mailto:a@b.c)\n"},
        Case{"script addresses keep only the text",
             "<p><a href=\"javascript:alert(1)\" data-link-kind=\"web\">click</a> "
             "<a href=\"data:text/html,x\">d</a></p>",
             "click d\n"},
        Case{"note link becomes a relative link",
             "<p>见" + kNoteLinkStart + "2\">读书</a>和" + kNoteLinkStart + "3\">计划</a></p>",
             "见[读书](读书%20笔记%20%282%29.md)和[计划](plan.md)\n"},
        Case{"link to a deleted note keeps its text",
             "<p>" + kNoteLinkStart + "9\">gone</a> and " + kNoteLinkStart + "0\">zero</a></p>",
             "gone and zero\n"},
        Case{"file link",
             "<p><a href=\"quillmere-file://%2Fhome%2Fme%2Fa%20b.txt\" data-link-kind=\"file\">a "
             "b.txt</a></p>",
             "[a b.txt](file:///home/me/a%20b.txt)\n"},
        Case{"picture block",
             "<p>上</p><img class=\"editor-image\" src=\"quillmere-image://img-1.png\" "
             "alt=\"img-1.png\" "
             "data-image-name=\"img-1.png\"><p>下</p>",
             "上\n\n![](images/img-1.png)\n\n下\n"},
        Case{"pictures in a row and inside text are blocks of their own",
             "<img data-image-name=\"a.png\"><img data-image-name=\"b.png\"><p>x<img "
             "data-image-name=\"c.png\">y</p>",
             "![](images/a.png)\n\n![](images/b.png)\n\nx\n\n![](images/c.png)\n\ny\n"},
        Case{"a picture in a list item keeps the marker",
             "<ul><li><img data-image-name=\"a.png\"></li><li>x</li></ul>",
             "- ![](images/a.png)\n\n- x\n"},
        Case{"empty paragraphs are kept, a note of nothing else is empty",
             "<p></p><p>a</p><p></p><p><br></p><p>  </p><img data-image-name=\"a.png\"><p></p>",
             "&nbsp;\n\na\n\n&nbsp;\n\n&nbsp;\n\n&nbsp;\n\n![](images/a.png)\n\n&nbsp;\n"},
        Case{"only empty paragraphs", "<p></p><p><br></p><p></p>", ""},
        Case{"picture named by its source only", "<img src=\"quillmere-image://a%20b.png\">",
             "![](images/a%20b.png)\n"},
        Case{"picture without a file", "<img data-image-name=\"missing.png\">", "\\[图片\\]\n"},
        Case{"foreign picture reads as its alt",
             "<p>x<img src=\"https://e.com/logo.png\" alt=\"logo\">y</p>", "x logo y\n"},
        Case{"foreign formatting and headings become text",
             "<h1>Title *1*</h1><p><strong>bold</strong> <em>it</em></p>",
             "Title \\*1\\*\n\nbold it\n"},
        Case{"lists",
             "<ul><li>one</li><li>two<ol><li>inner</li></ol></li></ul><ol><li>1. first</li></ol>",
             "- one\n\n- two\n\n1. inner\n\n1. 1\\. first\n"},
        Case{"nested and odd markup",
             "<p><a href=\"https://a.com\" data-link-kind=\"web\">one<a href=\"https://b.com\" "
             "data-link-kind=\"web\">two</a></p></a></b><div>loose</div>text<br/>",
             "[one](https://a.com)[two](https://b.com)\n\nloose\n\ntext\n"},
        Case{"scripts and comments leave nothing",
             "<p>a<script>alert('<p>x</p>')</script><!-- hidden -->b<style>p{}</style></p>",
             "ab\n"},
        Case{"malformed markup does not crash", "<p>a<b <<<>> </p><a href=\"x", "a>\n"},
        Case{"unclosed tags and stray ends", "</p></div><p>open<p>next", "open\n\nnext\n"},
        Case{"control characters become spaces",
             std::string("<p>a\x01"
                         "b\tc\nd</p>"),
             "a b c d\n"},
        Case{"less-than that opens no tag", "<p>1 <2 and 3 < 4</p><p>x<y</p>",
             "1 \\<2 and 3 \\< 4\n\nx\n"}),
    [](const testing::TestParamInfo<Case>& param) { return "case" + std::to_string(param.index); });

// A title is trimmed, escaped like body text and written as a level-one heading; a blank title
// writes no heading, and an empty body leaves only the heading.
TEST(NoteToMarkdown, TitleIsAnEscapedHeading) {
    EXPECT_EQ(note_to_markdown(" C# *notes* ", "<p>body</p>", test_targets()),
              "# C\\# \\*notes\\*\n\nbody\n");
    EXPECT_EQ(note_to_markdown("   ", "<p>body</p>", test_targets()), "body\n");
    EXPECT_EQ(note_to_markdown("only title", "<p></p>", test_targets()), "# only title\n");
}

// The front-matter scalars are always double-quoted, so no title can read as another YAML type or
// break the block.
TEST(NoteToMarkdown, FrontMatterQuotesEveryValue) {
    struct QuoteCase {
        std::string text;
        std::string quoted;
    };
    const QuoteCase cases[] = {
        {"读书 笔记", "\"读书 笔记\""},
        {"a \"q\" b\\c: #d", "\"a \\\"q\\\" b\\\\c: #d\""},
        {"line\nbreak\ttab\x01\x7F", "\"line\\nbreak\\ttab\\u0001\\u007F\""},
        {"\xC2\x85 \xE2\x80\xA8 \xEF\xBB\xBF", "\"\\u0085 \\u2028 \\uFEFF\""},
        {"bad\xFF \xED\xA0\x80 \xC0\xAF", "\"bad\\uFFFD \\uFFFD \\uFFFD\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(yaml_quoted(c.text), c.quoted) << c.text;
    // A title of "---" is quoted too, so it cannot close the front matter early.
    EXPECT_EQ(
        front_matter("---", "2025-01-02T03:04:05.678+00:00", "x"),
        "---\ntitle: \"---\"\ncreated: \"2025-01-02T03:04:05.678+00:00\"\nupdated: \"x\"\n---\n");
}

// Characters that Windows forbids become underscores, and leading and trailing dots go. A title
// left empty falls back to a stem ending in the given number. Control characters become spaces.
// Reserved device names gain a leading underscore even with an extension, while a longer word like
// console does not. The right-to-left override is dropped, and a byte that is not UTF-8 becomes an
// underscore.
TEST(ExportFileNames, TitlesBecomeSafeNames) {
    struct NameCase {
        std::string title;
        std::string stem;
    };
    const NameCase cases[] = {
        {"读书笔记", "读书笔记"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"..hidden", "hidden"},
        {" . ", "未命名笔记 7"},
        {"", "未命名笔记 7"},
        {"line\nbreak\ttab\x01", "line break tab"},
        {"ends with dots...", "ends with dots"},
        {"con", "_con"},
        {"LPT1.txt", "_LPT1.txt"},
        {"console", "console"},
        {"evil\xE2\x80\xAEtxt.exe", "eviltxt.exe"},
        {std::string("bad\xFF") + "byte", "bad_byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(note_file_stem(c.title, 7), c.stem) << c.title;
}

// The namer starts with the names already in the folder and compares them without case. Clash
// suffixes start at 2.
TEST(ExportFileNames, ClashesAndLengthLimit) {
    FileNamer namer({"Taken.md"});
    EXPECT_EQ(namer.claim("taken", ".md"), "taken (2).md");  // case-insensitive systems
    EXPECT_EQ(namer.claim("a", ".md"), "a.md");
    // "A.md" clashes with the "a.md" just claimed.
    EXPECT_EQ(namer.claim("A", ".md"), "A (2).md");
    // "a (2).md" clashes with "A (2).md" without case, so the count moves on to 3.
    EXPECT_EQ(namer.claim("a", ".md"), "a (3).md");

    std::string long_title;
    for (int i = 0; i < 60; ++i) long_title += "长";  // 180 bytes
    // Both titles shorten to the same stem, so the second clashes; its " (2)" suffix must still
    // fit the byte limit.
    const std::string first = namer.claim(note_file_stem(long_title, 1), ".md");
    const std::string second = namer.claim(note_file_stem(long_title, 2), ".md");
    EXPECT_LE(first.size(), kMaxFileNameBytes);
    EXPECT_LE(second.size(), kMaxFileNameBytes);
    // 117 bytes is exactly 39 three-byte characters, and with ".md" the name is 120 bytes.
    EXPECT_EQ(first, truncate_utf8(long_title, 117) + ".md");  // 39 characters, never half of one
    EXPECT_EQ(first.size(), 39u * 3 + 3);
    EXPECT_TRUE(second.ends_with(" (2).md")) << second;
    // A limit of 4 bytes falls inside the three-byte character at offset 2, so the whole character
    // is dropped.
    EXPECT_EQ(truncate_utf8("ab长", 4), "ab");

    // The names a re-export may keep for a note of that title.
    EXPECT_TRUE(FileNamer::is_candidate("a.md", "a", ".md"));
    // A candidate is the stem plus extension, bare or with a suffix " (n)" for a number written
    // without leading zeros.
    EXPECT_TRUE(FileNamer::is_candidate("a (12).md", "a", ".md"));
    // The names that were shortened and suffixed are recognised from the full stem they came from.
    EXPECT_TRUE(FileNamer::is_candidate(first, note_file_stem(long_title, 1), ".md"));
    EXPECT_TRUE(FileNamer::is_candidate(second, note_file_stem(long_title, 2), ".md"));
    // Rejected are: another stem, n of 1, a leading zero, a non-number, another extension, a
    // missing extension and a different case.
    for (const char* other :
         {"b.md", "a (1).md", "a (02).md", "a (x).md", "a.txt", "a (2)", "A.md"}) {
        EXPECT_FALSE(FileNamer::is_candidate(other, "a", ".md")) << other;
    }
}

// These are known digests of fixed inputs. They check the padding for an empty message, a short
// one and one that needs an extra block.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million "a" fed in uneven pieces crosses every block boundary.
    Sha256 hash;
    // 997 is not a multiple of the 64-byte block, so pieces end at changing offsets: 1003 pieces
    // give 999,991 bytes, and the last update adds the remaining 9.
    const std::string piece(997, 'a');
    std::size_t fed = 0;
    while (fed + piece.size() <= 1'000'000) {
        hash.update(piece);
        fed += piece.size();
    }
    hash.update(std::string(1'000'000 - fed, 'a'));
    EXPECT_EQ(hash.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace quillmere::exporting
