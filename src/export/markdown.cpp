#include "export/markdown.hpp"

#include <set>
#include <vector>

#include "content/html_tokens.hpp"
#include "content/note_links.hpp"

namespace quillmere::exporting {
namespace {

using content::HtmlToken;

constexpr std::string_view kImageScheme = "quillmere-image://";
constexpr std::string_view kFileScheme = "quillmere-file://";
constexpr std::string_view kPicturePlaceholder = "[图片]";
constexpr std::string_view kEmptyParagraph = "&nbsp;";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

/// How many backslashes stand right before position `end` of `text`.
std::size_t trailing_backslashes(std::string_view text, std::size_t end) {
    std::size_t count = 0;
    while (count < end && text[end - 1 - count] == '\\') ++count;
    return count;
}

/// Whether a character reference ("&amp;", "&#38;", "&#x26;") starts at
/// `at`. Readers decode those even inside a link's address.
bool starts_reference(std::string_view text, std::size_t at) {
    std::size_t j = at + 1;
    if (j < text.size() && text[j] == '#') ++j;
    const std::size_t name_start = j;
    while (j < text.size() && (is_ascii_letter(text[j]) || is_ascii_digit(text[j]))) ++j;
    return j > name_start && j < text.size() && text[j] == ';';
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
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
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
        "p",      "div",      "h1",      "h2",     "h3",         "h4",      "h5",
        "h6",     "ul",       "ol",      "li",     "blockquote", "pre",     "table",
        "thead",  "tbody",    "tfoot",   "tr",     "section",    "article", "header",
        "footer", "aside",    "nav",     "figure", "figcaption", "hr",      "dl",
        "dt",     "dd",       "address", "main",   "details",    "summary", "center",
        "form",   "fieldset", "body",    "html",   "caption"};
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
    if (first == '#' || first == '>' || first == '+' || first == '-' || first == '=' ||
        first == '|') {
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
        current_line();  // a break before any text starts with an empty line
        m_lines.emplace_back();
    }

    void cell_gap() { text(" "); }

    void block_boundary() { paragraph_end(); }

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
            link.address = std::string(trim(href));
            link.destination = encode_link_destination(link.address);
        }
        if (link.address.empty()) link.address = link.destination;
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
        // "!" right before the bracket would make the link a picture.
        if (line.ends_with('!') && trailing_backslashes(line, line.size() - 1) % 2 == 0) {
            line.insert(line.size() - 1, 1, '\\');
        }
        line += "[";
        line += shown.empty() ? escape_markdown_text(link.address) : std::string(shown);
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
            return;
        }
        // The editor shows each picture as a block: two in a row must not
        // share a line, or readers join them into one paragraph. (A list
        // item's marker waits for the picture when no text came first.)
        if (all_lines_blank()) {
            m_lines.clear();
        } else {
            flush_paragraph();
        }
        m_lines.push_back(std::move(markdown));
        flush_paragraph();
    }

    void paragraph_start() {
        paragraph_end();
        m_paragraph_open = true;
        m_blocks_at_paragraph_start = m_blocks.size();
    }

    /// Ends the open paragraph. An empty one is kept as a paragraph holding
    /// one no-break space: Markdown has no other way to write it.
    void paragraph_end() {
        close_link();
        const bool open = m_paragraph_open;
        m_paragraph_open = false;
        if (open && m_blocks.size() == m_blocks_at_paragraph_start && all_lines_blank()) {
            m_lines.clear();
            m_lines.emplace_back(std::string(kEmptyParagraph));
            m_empty_paragraph_blocks.insert(m_blocks.size());
        }
        flush_paragraph();
    }

    std::string finish() {
        block_boundary();
        // Nothing but empty paragraphs is an empty note.
        if (m_empty_paragraph_blocks.size() == m_blocks.size()) return {};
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
        std::string destination;  // as written in Markdown; empty: the link keeps only its text
        std::string address;      // what the link points at, shown when the link has no text
        std::string text;         // already Markdown
    };

    std::string& current_line() {
        if (m_lines.empty()) m_lines.emplace_back();
        return m_lines.back();
    }

    bool all_lines_blank() const {
        for (const auto& line : m_lines) {
            if (!trim(line).empty()) return false;
        }
        return true;
    }

    /// The collected lines as one paragraph. A line break is a backslash at
    /// the line's end (trailing spaces get lost in editors), so a blank line
    /// inside the paragraph is written as a lone backslash and stays a line;
    /// blank lines at its end show nothing and are left off.
    void flush_paragraph() {
        std::vector<std::string> lines;
        for (const auto& raw : m_lines) {
            std::string line(trim(raw));
            lines.push_back(line.empty() ? line : escape_line_start(std::move(line)));
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        m_lines.clear();
        if (lines.empty()) {
            m_pending_marker.clear();  // an empty list item
            return;
        }
        std::string block = m_pending_marker;
        m_pending_marker.clear();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) block += "\\\n";
            block += lines[i];
        }
        m_blocks.push_back(std::move(block));
    }

    const MarkdownTargets& m_targets;
    std::vector<std::string> m_blocks;
    std::vector<std::string> m_lines;
    std::optional<Link> m_link;
    std::string m_pending_marker;
    bool m_paragraph_open = false;
    std::size_t m_blocks_at_paragraph_start = 0;
    std::set<std::size_t> m_empty_paragraph_blocks;  // indexes into m_blocks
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
                } else if (name == "p") {
                    writer.paragraph_start();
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
        std::string_view line =
            text.substr(start, feed == std::string_view::npos ? text.npos : feed - start);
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
            case '&':
                // Only "&name;" and "&#123;" would be read as a character.
                if (starts_reference(text, i)) out.push_back('\\');
                out.push_back(c);
                continue;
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
    out.reserve(url.size() + 2);
    bool has_space = false;
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            append_percent(out, byte);  // a line break cannot stand in a destination
        } else if (c == '&' && starts_reference(url, i)) {
            // Percent-encoding the letter or digit after "&" (or "&#") breaks
            // the reference, and an encoded unreserved character is the same
            // address; "%26" would not be ("&" separates a query's fields).
            out.push_back('&');
            if (url[i + 1] == '#') {
                out.push_back('#');
                ++i;
            }
            append_percent(out, static_cast<unsigned char>(url[i + 1]));
            ++i;
        } else if (c == '\\' || c == '(' || c == ')' || c == '<' || c == '>' || c == '`' ||
                   c == '[' || c == ']') {
            // Escaped, these are the address's own bytes again; bare, they
            // could close the link or open a code span or a tag around it.
            out.push_back('\\');
            out.push_back(c);
        } else {
            if (c == ' ') has_space = true;
            out.push_back(c);
        }
    }
    // Only the pointed-bracket form may hold spaces.
    if (has_space || out.empty()) return "<" + out + ">";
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

std::string yaml_quoted(std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size() || !valid_utf8(text.substr(i, length))) {
            out += "\\uFFFD";
            ++i;
            continue;
        }
        const std::string_view character = text.substr(i, length);
        i += length;
        std::uint32_t code = byte;
        if (length > 1) {
            code = byte & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (character[k] & 0x3F);
            const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
                out += "\\uFFFD";  // overlong, a surrogate or beyond Unicode
                continue;
            }
        }
        if (code == '"' || code == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(code));
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) ||
                   code == 0x2028 || code == 0x2029 || code == 0xFEFF || code == 0xFFFE ||
                   code == 0xFFFF) {
            // Not printable in YAML, or read as a line break by YAML 1.1 readers.
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
        } else {
            out += character;
        }
    }
    return out + "\"";
}

std::string front_matter(std::string_view title, std::string_view created,
                         std::string_view updated) {
    return "---\ntitle: " + yaml_quoted(title) + "\ncreated: " + yaml_quoted(created) +
           "\nupdated: " + yaml_quoted(updated) + "\n---\n";
}

}  // namespace quillmere::exporting
