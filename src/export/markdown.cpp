#include "export/markdown.hpp"

#include <vector>

#include "content/html_tokens.hpp"
#include "content/note_links.hpp"

namespace quillmere::exporting {
namespace {

using content::HtmlToken;

constexpr std::string_view kImageScheme = "quillmere-image://";
constexpr std::string_view kFileScheme = "quillmere-file://";
constexpr std::string_view kPicturePlaceholder = "[图片]";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (to_lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

void append_percent(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3
                                              : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

/// decodeURIComponent: a malformed escape or bytes that are not UTF-8 keep the text as it was.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::string(text);
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::string(text);
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return valid_utf8(out) ? out : std::string(text);
}

/// The picture's name as the editor reads it: data-image-name (or imageName),
/// else the rest of an image-scheme source, percent-decoded.
std::optional<std::string> image_name(const HtmlToken& image) {
    for (std::string_view key : {"data-image-name", "imagename"}) {
        if (const auto value = image.attribute(key)) {
            const std::string_view name = trim(*value);
            if (!name.empty()) return std::string(name);
        }
    }
    const auto source = image.attribute("src");
    if (!source) return std::nullopt;
    const std::string_view src = trim(*source);
    if (!src.starts_with(kImageScheme)) return std::nullopt;
    std::string name = percent_decode(src.substr(kImageScheme.size()));
    if (name.empty()) return std::nullopt;
    return name;
}

/// The address a file link is written as: the local path as a file:// URL.
std::string file_address(std::string_view href) {
    const std::string_view target = trim(href);
    std::string path;
    if (target.starts_with(kFileScheme)) {
        path = percent_decode(target.substr(kFileScheme.size()));
    } else {
        std::string_view rest = target;
        if (starts_with_ignoring_case(rest, "file:")) {
            rest.remove_prefix(5);
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        }
        path = std::string(rest);
    }
    if (path.empty()) return {};
    std::string address = "file://";
    if (path.front() != '/') address.push_back('/');
    return address + encode_relative_path(path);
}

bool is_web_address(std::string_view href) {
    const std::string_view target = trim(href);
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
        if (starts_with_ignoring_case(target, scheme)) return true;
    }
    return false;
}

bool is_block_element(std::string_view name) {
    static constexpr std::string_view kBlocks[] = {
        "p",      "div",     "h1",      "h2",     "h3",     "h4",       "h5",         "h6",
        "ul",     "ol",      "li",      "blockquote", "pre", "table",  "thead",      "tbody",
        "tfoot",  "tr",      "section", "article", "header", "footer", "aside",      "nav",
        "figure", "figcaption", "hr",   "dl",     "dt",     "dd",       "address",    "main",
        "details", "summary", "center", "form",   "fieldset", "body",   "html",       "caption"};
    for (std::string_view block : kBlocks) {
        if (block == name) return true;
    }
    return false;
}

/// A Markdown line's start made inert: the characters that would open a
/// heading, quotation, list, thematic break or setext underline get a backslash.
std::string escape_line_start(std::string line) {
    if (line.empty()) return line;
    const char first = line.front();
    if (first == '#' || first == '>' || first == '+' || first == '-' || first == '=' || first == '|') {
        return "\\" + line;
    }
    std::size_t digits = 0;
    while (digits < line.size() && is_ascii_digit(line[digits])) ++digits;
    if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) {
        line.insert(digits, 1, '\\');
    }
    return line;
}

/// Builds the blocks of one note from the tokens of its content.
class MarkdownWriter {
public:
    explicit MarkdownWriter(const MarkdownTargets& targets) : m_targets(targets) {}

    void text(std::string_view text) {
        const std::string escaped = escape_markdown_text(text);
        if (m_link) {
            m_link->text += escaped;
        } else {
            current_line() += escaped;
        }
    }

    void hard_break() {
        close_link();
        m_lines.emplace_back();
    }

    void cell_gap() { text(" "); }

    void block_boundary() {
        close_link();
        flush_paragraph();
    }

    void list_item(std::string marker) {
        block_boundary();
        m_pending_marker = std::move(marker);
    }

    void open_link(const HtmlToken& anchor) {
        close_link();
        Link link;
        const std::string href(anchor.attribute("href").value_or(""));
        const auto kind = anchor.attribute("data-link-kind");
        if (kind && *kind == "note") {
            if (const auto id = content::note_id_from_href(href)) {
                if (m_targets.note_file) {
                    if (const auto file = m_targets.note_file(*id)) {
                        link.destination = encode_relative_path(*file);
                    }
                }
            }
        } else if (kind && *kind == "file") {
            link.destination = file_address(href);
        } else if (is_web_address(href)) {
            link.destination = encode_link_destination(trim(href));
        }
        m_link = std::move(link);
    }

    void close_link() {
        if (!m_link) return;
        Link link = std::move(*m_link);
        m_link.reset();
        std::string& line = current_line();
        if (link.destination.empty()) {
            line += link.text;
            return;
        }
        const std::string_view shown = trim(link.text);
        line += "[";
        line += shown.empty() ? escape_markdown_text(link.destination) : std::string(shown);
        line += "](" + link.destination + ")";
    }

    void image(const HtmlToken& image) {
        const auto name = image_name(image);
        if (!name) {
            // A picture the program cannot name is read as its alternative text.
            const std::string_view alt = trim(image.attribute("alt").value_or(""));
            text(alt.empty() ? std::string(" ") : " " + std::string(alt) + " ");
            return;
        }
        std::optional<std::string> file;
        if (m_targets.image_file) file = m_targets.image_file(*name);
        std::string markdown = file ? "![](" + encode_relative_path(*file) + ")"
                                    : escape_markdown_text(kPicturePlaceholder);
        if (m_link) {
            m_link->text += markdown;
        } else {
            current_line() += markdown;
        }
    }

    std::string finish() {
        block_boundary();
        std::string out;
        for (const auto& block : m_blocks) {
            if (!out.empty()) out += "\n\n";
            out += block;
        }
        if (!out.empty()) out += "\n";
        return out;
    }

private:
    struct Link {
        std::string destination;  // empty: the link keeps only its text
        std::string text;         // already Markdown
    };

    std::string& current_line() {
        if (m_lines.empty()) m_lines.emplace_back();
        return m_lines.back();
    }

    void flush_paragraph() {
        std::vector<std::string> lines;
        auto end_block = [&] {
            if (lines.empty()) return;
            std::string block;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i > 0) block += "  \n";  // a hard line break
                block += lines[i];
            }
            if (!m_pending_marker.empty()) {
                block = m_pending_marker + block;
                m_pending_marker.clear();
            }
            m_blocks.push_back(std::move(block));
            lines.clear();
        };
        for (const auto& raw : m_lines) {
            std::string line(trim(raw));
            if (line.empty()) {
                end_block();  // an empty line ends a Markdown paragraph anyway
                continue;
            }
            lines.push_back(escape_line_start(std::move(line)));
        }
        end_block();
        m_lines.clear();
        m_pending_marker.clear();  // an empty list item
    }

    const MarkdownTargets& m_targets;
    std::vector<std::string> m_blocks;
    std::vector<std::string> m_lines;
    std::optional<Link> m_link;
    std::string m_pending_marker;
};

struct ListState {
    bool ordered = false;
    int count = 0;
};

void convert_html(std::string_view html, MarkdownWriter& writer) {
    std::vector<ListState> lists;
    for (const HtmlToken& token : content::tokenize_html(html)) {
        switch (token.kind) {
            case HtmlToken::Kind::Text:
                writer.text(token.text);
                break;
            case HtmlToken::Kind::StartTag: {
                const std::string& name = token.text;
                if (name == "a") {
                    writer.open_link(token);
                } else if (name == "img") {
                    writer.image(token);
                } else if (name == "br") {
                    writer.hard_break();
                } else if (name == "td" || name == "th") {
                    writer.cell_gap();
                } else if (name == "ul" || name == "ol") {
                    writer.block_boundary();
                    lists.push_back({name == "ol", 0});
                } else if (name == "li") {
                    if (lists.empty()) {
                        writer.list_item("- ");
                    } else {
                        ListState& list = lists.back();
                        ++list.count;
                        writer.list_item(list.ordered ? std::to_string(list.count) + ". " : "- ");
                    }
                } else if (is_block_element(name)) {
                    writer.block_boundary();
                }
                break;
            }
            case HtmlToken::Kind::EndTag: {
                const std::string& name = token.text;
                if (name == "a") {
                    writer.close_link();
                } else if (name == "ul" || name == "ol") {
                    writer.block_boundary();
                    if (!lists.empty()) lists.pop_back();
                } else if (name == "br") {
                    writer.hard_break();  // browsers read "</br>" as a line break too
                } else if (is_block_element(name)) {
                    writer.block_boundary();
                }
                break;
            }
        }
    }
}

void convert_plain_text(std::string_view text, MarkdownWriter& writer) {
    // Plain text is one paragraph; each line feed (or CR LF) a line break.
    std::size_t start = 0;
    for (;;) {
        const auto feed = text.find('\n', start);
        std::string_view line = text.substr(start, feed == std::string_view::npos ? text.npos : feed - start);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        writer.text(line);
        if (feed == std::string_view::npos) break;
        writer.hard_break();
        start = feed + 1;
    }
}

}  // namespace

std::string escape_markdown_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            case ']':
            case '<':
            case '~':
                out.push_back('\\');
                out.push_back(c);
                continue;
            case '&': {
                // Only "&name;" and "&#123;" would be read as a character.
                std::size_t j = i + 1;
                if (j < text.size() && text[j] == '#') ++j;
                const std::size_t name_start = j;
                while (j < text.size() && (is_ascii_letter(text[j]) || is_ascii_digit(text[j]))) ++j;
                if (j > name_start && j < text.size() && text[j] == ';') out.push_back('\\');
                out.push_back(c);
                continue;
            }
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string encode_link_destination(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '(' || c == ')' || c == '<' || c == '>' ||
            c == '\\' || c == '"' || c == '\'' || c == '`') {
            append_percent(out, byte);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string encode_relative_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_' ||
                          c == '.' || c == '~' || c == '/' || byte >= 0x80;
        if (keep) {
            out.push_back(c);
        } else {
            append_percent(out, byte);
        }
    }
    return out;
}

std::string content_to_markdown(std::string_view content, const MarkdownTargets& targets) {
    MarkdownWriter writer(targets);
    if (content::looks_like_html(content)) {
        convert_html(content, writer);
    } else {
        convert_plain_text(content, writer);
    }
    return writer.finish();
}

std::string note_to_markdown(std::string_view title, std::string_view content,
                             const MarkdownTargets& targets) {
    std::string out;
    std::string heading;
    for (const char c : escape_markdown_text(trim(title))) {
        // "#" inside a heading could close it; a leading one would deepen it.
        if (c == '#') heading.push_back('\\');
        heading.push_back(c);
    }
    if (!trim(heading).empty()) out = "# " + std::string(trim(heading)) + "\n";
    const std::string body = content_to_markdown(content, targets);
    if (!out.empty() && !body.empty()) out += "\n";
    return out + body;
}

}  // namespace quillmere::exporting
