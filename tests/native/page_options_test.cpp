// The plain parts of the page operations: page addresses, window options, the
// opener's schemes, MIME types, answers.
#include "shell/page_options.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

using json = nlohmann::json;

// One page-address case: a URL a page might send and the page path it must map to, or nullptr when
// the URL must be refused outright.
struct UrlCase {
    const char* url;
    const char* page;  // nullptr: refused
};

// gtest calls this overload for the test parameter and shows the quoted URL, so the empty-string
// case stays visible in the output.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class PageFromUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(PageFromUrl, AcceptsOnlyTheProgramsOwnPages) {
    const auto& c = GetParam();
    auto page = page_from_url(c.url);
    if (c.page) {
        // gtest evaluates the streamed message only when the assertion fails, so page.error() is
        // read only when page holds no value.
        ASSERT_TRUE(page) << c.url << ": " << page.error();
        EXPECT_EQ(*page, c.page);
    } else {
        // For the same reason *page is dereferenced only on failure, that is, only when a page was
        // wrongly produced.
        EXPECT_FALSE(page) << c.url << " gave " << *page;
    }
}

// The cases show these rules. A leading "/" or "./" is dropped, and the query and fragment are
// kept. The program's scheme and host match in any case. An empty URL or a bare query is taken
// relative to index.html, so "?second" gives "index.html?second". Other schemes, the
// protocol-relative "//host" form and the program's scheme with another host are refused.
INSTANTIATE_TEST_SUITE_P(
    Urls, PageFromUrl,
    ::testing::Values(UrlCase{"preview-note.html", "preview-note.html"},
                      UrlCase{"/preview-note.html?id=3", "preview-note.html?id=3"},
                      UrlCase{"./index.html", "index.html"},
                      UrlCase{"quillmere://localhost/index.html#x", "index.html#x"},
                      UrlCase{"QUILLMERE://LOCALHOST/index.html", "index.html"},
                      UrlCase{"", "index.html"}, UrlCase{"?second", "index.html?second"},
                      UrlCase{"https://example.com/", nullptr},
                      UrlCase{"//example.com/index.html", nullptr},
                      UrlCase{"javascript:alert(1)", nullptr},
                      UrlCase{"file:///etc/passwd", nullptr},
                      UrlCase{"quillmere://elsewhere/index.html", nullptr}));

TEST(PageAddress, IsOnTheProgramsOrigin) {
    // This is the reverse direction: the program's scheme and host go in front of the page path,
    // and the second check shows that a leading "/" does not give a doubled separator.
    EXPECT_EQ(page_address("index.html"), "quillmere://localhost/index.html");
    EXPECT_EQ(page_address("/preview-note.html?x"), "quillmere://localhost/preview-note.html?x");
}

TEST(WindowOptions, ReadsEveryOptionThePagesSend) {
    // Every key is spelled the way the pages send it. The height 480.5 shows that sizes keep
    // fractions, and y = -20 shows that positions may be negative.
    const json args = {{"label", "note-preview"},
                       {"url", "preview-note.html"},
                       {"title", "笔记引用预览"},
                       {"width", 360},
                       {"height", 480.5},
                       {"minWidth", 200},
                       {"minHeight", 150},
                       {"x", 10},
                       {"y", -20},
                       {"resizable", false},
                       {"decorations", false},
                       {"transparent", true},
                       {"shadow", false},
                       {"alwaysOnTop", true},
                       {"skipTaskbar", true},
                       {"focus", false},
                       {"visible", false},
                       {"parent", "main"}};
    auto def = window_definition_from_options(args);
    ASSERT_TRUE(def) << def.error();
    EXPECT_EQ(def->label, "note-preview");
    EXPECT_EQ(def->page, "preview-note.html");
    EXPECT_EQ(def->title, "笔记引用预览");
    // width/height and minWidth/minHeight each become a size pair. The extra parentheses stop the
    // braced initializer's comma from splitting the macro arguments.
    EXPECT_EQ(def->size, (LogicalSize{360, 480.5}));
    EXPECT_EQ(def->min_size, (LogicalSize{200, 150}));
    EXPECT_EQ(def->position, (LogicalPosition{10, -20}));
    EXPECT_FALSE(def->resizable);
    EXPECT_FALSE(def->decorations);
    EXPECT_TRUE(def->transparent);
    EXPECT_FALSE(def->shadow);
    EXPECT_TRUE(def->always_on_top);
    EXPECT_TRUE(def->skip_taskbar);
    EXPECT_FALSE(def->focus);
    EXPECT_FALSE(def->visible);
    EXPECT_EQ(def->parent, "main");
}

TEST(WindowOptions, LeftOutOptionsKeepTheDefaults) {
    auto def = window_definition_from_options({{"label", "w"}, {"url", "index.html"}});
    ASSERT_TRUE(def) << def.error();
    // A default-constructed WindowDefinition supplies the expected values, so the test follows the
    // defaults rather than hard-coding numbers.
    const WindowDefinition defaults;
    EXPECT_EQ(def->size, defaults.size);
    // When position, min_size and parent are not given they stay empty, and visible defaults to
    // true.
    EXPECT_FALSE(def->position);
    EXPECT_FALSE(def->min_size);
    EXPECT_FALSE(def->parent);
    EXPECT_TRUE(def->visible);
}

// One refusal: a label for the printout, the arguments, and a fragment that the error message must
// contain.
struct BadOptions {
    const char* why;
    json args;
    const char* message_part;
};

void PrintTo(const BadOptions& c, std::ostream* os) { *os << c.why; }

class WindowOptionsRefused : public ::testing::TestWithParam<BadOptions> {};

TEST_P(WindowOptionsRefused, NamesTheBadArgument) {
    const auto& c = GetParam();
    auto def = window_definition_from_options(c.args);
    ASSERT_FALSE(def) << c.why;
    // Only the presence of the fragment is checked, so the wording around the named argument is
    // left free.
    EXPECT_NE(def.error().find(c.message_part), std::string::npos) << c.why << ": " << def.error();
}

// The refusals cover a missing or empty label and a missing url. They cover a URL outside the
// program's pages, a text width and a zero height, since sizes must be positive. They also cover x
// without y, since the pair goes together, a text flag, a numeric parent, and arguments that are
// not an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowOptionsRefused,
    ::testing::Values(
        BadOptions{"no label", {{"url", "index.html"}}, "`label`"},
        BadOptions{"empty label", {{"label", ""}, {"url", "index.html"}}, "`label`"},
        BadOptions{"no url", {{"label", "w"}}, "`url`"},
        BadOptions{"outside page", {{"label", "w"}, {"url", "https://example.com"}}, "own pages"},
        BadOptions{
            "width as text", {{"label", "w"}, {"url", "a.html"}, {"width", "wide"}}, "`width`"},
        BadOptions{"zero height", {{"label", "w"}, {"url", "a.html"}, {"height", 0}}, "positive"},
        BadOptions{"x alone", {{"label", "w"}, {"url", "a.html"}, {"x", 5}}, "`x` and `y`"},
        BadOptions{
            "flag as text", {{"label", "w"}, {"url", "a.html"}, {"visible", "yes"}}, "`visible`"},
        BadOptions{
            "parent as number", {{"label", "w"}, {"url", "a.html"}, {"parent", 1}}, "`parent`"},
        BadOptions{"not an object", json::array(), "object"}));

struct OpenCase {
    const char* url;
    bool allowed;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class OpenableUrl : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenableUrl, OnlyWebMailAndPhoneAddresses) {
    const auto& c = GetParam();
    // Only whether a value is present is compared. What an accepted result holds is not checked
    // here.
    EXPECT_EQ(check_openable_url(c.url).has_value(), c.allowed) << c.url;
}

// http and https are accepted with the scheme in any case, and so are mailto and tel when
// something follows the colon. A scheme with nothing after it is refused, as are file, javascript,
// the program's own scheme, a bare path and the empty string.
INSTANTIATE_TEST_SUITE_P(Urls, OpenableUrl,
                         ::testing::Values(OpenCase{"https://example.com/a?b", true},
                                           OpenCase{"HTTP://EXAMPLE.COM", true},
                                           OpenCase{"mailto:someone@example.com", true},
                                           OpenCase{"tel:+861234567", true},
                                           OpenCase{"http:", false}, OpenCase{"mailto:", false},
                                           OpenCase{"file:///etc/passwd", false},
                                           OpenCase{"javascript:alert(1)", false},
                                           OpenCase{"quillmere://localhost/index.html", false},
                                           OpenCase{"/usr/bin/xterm", false}, OpenCase{"", false}));

TEST(MimeType, ByExtension) {
    // The type comes from the last extension, matched in any case, so "C2.CSS" gives text/css. A
    // name with no extension falls back to application/octet-stream, and so does a dot that sits
    // only in a folder name, as in "/dir.d/file".
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-Bx1.js", "text/javascript"},
        {"/assets/index-C2.CSS", "text/css"},
        {"/donate-qr.jpg", "image/jpeg"},
        {"/icon.svg", "image/svg+xml"},
        {"/assets/font.woff2", "font/woff2"},
        {"/LICENSE", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for_path(path), type) << path;
}

TEST(MonitorJson, HasThePageModulesShape) {
    // The monitor lies left of the origin, so x is negative. Its work area starts at y = 32 and is
    // 2160 - 32 = 2128 high.
    Monitor m{"DP-1", {{-1920, 0}, {3840, 2160}}, {{-1920, 32}, {3840, 2128}}, 2.0};
    EXPECT_EQ(monitor_json(m), json::parse(R"({
        "name": "DP-1",
        "position": {"x": -1920, "y": 0},
        "size": {"width": 3840, "height": 2160},
        "workArea": {"position": {"x": -1920, "y": 32}, "size": {"width": 3840, "height": 2128}},
        "scaleFactor": 2.0
    })"));
}

TEST(DialogRequests, ReadWhatIsGivenAndSkipEmptyFilters) {
    // The filters are one valid filter, one with an empty extensions array and one bare string.
    // Only the first survives.
    auto save = save_request_from_args({{"title", "导出图片"},
                                        {"defaultPath", "img-1.png"},
                                        {"filters",
                                         {{{"name", "PNG"}, {"extensions", {"png"}}},
                                          {{"name", "none"}, {"extensions", json::array()}},
                                          "junk"}}});
    EXPECT_EQ(save.title, "导出图片");
    EXPECT_EQ(save.default_path, "img-1.png");
    ASSERT_EQ(save.filters.size(), 1u);
    EXPECT_EQ(save.filters[0].extensions, std::vector<std::string>{"png"});

    // confirm_request_from_args returns a plain request, not a result. The mistyped numeric
    // okLabel therefore does not fail the call; it just leaves ok_label empty.
    auto confirm = confirm_request_from_args(
        {{"message", "删除这条笔记？"}, {"kind", "warning"}, {"okLabel", 3}});
    EXPECT_EQ(confirm.message, "删除这条笔记？");
    EXPECT_EQ(confirm.kind, "warning");
    EXPECT_EQ(confirm.ok_label, "");
}

}  // namespace
}  // namespace shell
