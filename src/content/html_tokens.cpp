/*
 * Tokenizes stored note content with one cursor that only moves forward. run() gathers text until
 * a "<", then lets read_markup decide whether a tag, a comment or nothing begins there. A tag ends
 * the current text run, which becomes a single decoded Text token. Character references are
 * decoded through decode_reference and append_utf8, for text runs and for attribute values alike.
 * After the start tag of a raw-text element, skip_raw_text moves the cursor to its end tag, so the
 * content in between yields no token. looks_like_html is a separate scan that chooses between this
 * path and plain text.
 */
#include "content/html_tokens.hpp"

#include <array>
#include <cstdint>

namespace quillmere::content {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Encodes one code point by its size class: 0xE9 gives C3 A9, and 0x2026 gives E2 80 A6.
void append_utf8(std::string& out, std::uint32_t code) {
    // Surrogates, zero and values past Unicode read as the replacement character.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

struct NamedReference {
    std::string_view name;
    std::uint32_t code;
};

// The references the editor's serialiser writes, and the common ones of
// pasted markup. Others stay as written.
constexpr std::array kNamed = std::to_array<NamedReference>({
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"hellip", 0x2026}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"middot", 0xB7},  {"times", 0xD7},   {"ensp", 0x2002},  {"emsp", 0x2003},   {"thinsp", 0x2009},
});

/// Reads one reference at text[at] == '&'; answers how many bytes it used, 0 for none.
std::size_t decode_reference(std::string_view text, std::size_t at, std::string& out) {
    std::size_t i = at + 1;
    // Numeric form, decimal as in "&#39;" or hex as in "&#x4E2D;". The semicolon is optional, and
    // "&#;" with no digits answers 0, so the "&" stays text.
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t digits_start = i;
        std::uint64_t code = 0;
        while (i < text.size()) {
            const char c = text[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0) break;
            code = code * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
            if (code > 0x10FFFF) code = 0x110000;  // stays out of range, never overflows
            ++i;
        }
        if (i == digits_start) return 0;
        if (i < text.size() && text[i] == ';') ++i;
        // Zero, surrogate and out-of-range codes are replaced inside append_utf8, so "&#0;" uses 4
        // bytes and writes U+FFFD.
        append_utf8(out, static_cast<std::uint32_t>(code));
        return i - at;
    }
    // Named form: up to 10 letters or digits are read and must match a name exactly. "&ampx;"
    // reads the name "ampx" and stays as written, while "&amp " decodes without its semicolon.
    std::size_t end = i;
    while (end < text.size() && end - i < 10 &&
           (is_ascii_letter(text[end]) || (text[end] >= '0' && text[end] <= '9'))) {
        ++end;
    }
    const std::string_view name = text.substr(i, end - i);
    for (const auto& named : kNamed) {
        if (named.name != name) continue;
        const bool semicolon = end < text.size() && text[end] == ';';
        append_utf8(out, named.code);
        // Counts the "&", the name and an optional ";", so "&hellip;" uses 8 bytes.
        return end - at + (semicolon ? 1 : 0);
    }
    return 0;
}

// Elements whose content is skipped rather than tokenized.
bool is_raw_text_element(std::string_view name) {
    return name == "script" || name == "style" || name == "textarea" || name == "title" ||
           name == "noscript" || name == "template";
}

class Tokenizer {
public:
    explicit Tokenizer(std::string_view html) : m_html(html) {}

    std::vector<HtmlToken> run() {
        std::string text;
        // Each branch below moves m_at forward by at least one byte, so the loop always ends.
        while (m_at < m_html.size()) {
            const char c = m_html[m_at];
            if (c != '<') {
                // Text is gathered raw and decoded only at flush, so a reference split by a
                // comment, as in "&am<!-- -->p;", still decodes as one.
                const auto next = m_html.find('<', m_at);
                text += m_html.substr(
                    m_at, next == std::string_view::npos ? std::string_view::npos : next - m_at);
                m_at = next == std::string_view::npos ? m_html.size() : next;
                continue;
            }
            const std::size_t start = m_at;
            std::optional<HtmlToken> tag = read_markup();
            if (m_at == start) {  // a "<" that begins nothing is text
                text.push_back('<');
                ++m_at;
                continue;
            }
            if (!tag) continue;  // a comment or the like
            flush_text(text);
            // A self-closing "<script/>" opens nothing to skip.
            const bool raw = tag->kind == HtmlToken::Kind::StartTag && !tag->self_closing &&
                             is_raw_text_element(tag->text);
            const std::string name = tag->text;
            m_tokens.push_back(std::move(*tag));
            // The end tag is left in place, so the next pass reads it as an EndTag token.
            if (raw) skip_raw_text(name);
        }
        flush_text(text);
        return std::move(m_tokens);
    }

private:
    // Called before each tag and once at the end, so two Text tokens never stand next to each
    // other.
    void flush_text(std::string& text) {
        if (text.empty()) return;
        HtmlToken token;
        token.text = decode_entities(text);
        m_tokens.push_back(std::move(token));
        text.clear();
    }

    /// At a "<": reads a tag (answered), a comment or declaration (nullopt, consumed),
    /// or nothing (m_at unchanged). A tag cut off by the end of the text is dropped.
    std::optional<HtmlToken> read_markup() {
        const std::size_t start = m_at;
        std::size_t i = start + 1;
        if (i >= m_html.size()) return std::nullopt;
        // A comment ends at the first "-->", and an unclosed one swallows the rest of the input.
        if (m_html.compare(i, 3, "!--") == 0) {
            const auto end = m_html.find("-->", i + 3);
            m_at = end == std::string_view::npos ? m_html.size() : end + 3;
            return std::nullopt;
        }
        if (m_html[i] == '!' || m_html[i] == '?') {
            const auto end = m_html.find('>', i);
            m_at = end == std::string_view::npos ? m_html.size() : end + 1;
            return std::nullopt;
        }
        HtmlToken token;
        token.kind = HtmlToken::Kind::StartTag;
        if (m_html[i] == '/') {
            token.kind = HtmlToken::Kind::EndTag;
            ++i;
            if (i < m_html.size() && m_html[i] == '>') {  // "</>" is dropped
                m_at = i + 1;
                return std::nullopt;
            }
        }
        // After "<", a non-letter (as in "a < b") leaves m_at unchanged, so run() keeps the "<" as
        // text. After "</", the text up to ">" is consumed without a token.
        if (i >= m_html.size() || !is_ascii_letter(m_html[i])) {
            if (token.kind == HtmlToken::Kind::EndTag) {  // "</3 ...>" is a bogus comment
                const auto end = m_html.find('>', i);
                m_at = end == std::string_view::npos ? m_html.size() : end + 1;
            }
            return std::nullopt;
        }
        // The tag name runs to white space, "/" or ">" and is lowered in ASCII only, so "<DIV>"
        // gives "div".
        while (i < m_html.size() && !is_space(m_html[i]) && m_html[i] != '/' && m_html[i] != '>') {
            token.text.push_back(to_lower(m_html[i]));
            ++i;
        }
        for (;;) {
            // Slashes between attributes are skipped. self_closing records only whether the last
            // slash stood right before ">", so "<br/>" is self-closing and "<br / x>" is not.
            while (i < m_html.size() && (is_space(m_html[i]) || m_html[i] == '/')) {
                if (m_html[i] == '/')
                    token.self_closing = i + 1 < m_html.size() && m_html[i + 1] == '>';
                ++i;
            }
            if (i >= m_html.size()) {  // cut off: drop the tag and everything after it
                m_at = m_html.size();
                return std::nullopt;
            }
            if (m_html[i] == '>') {
                m_at = i + 1;
                break;
            }
            std::string name;
            // An attribute name may start with "=" in HTML; take it as a character.
            do {
                name.push_back(to_lower(m_html[i]));
                ++i;
            } while (i < m_html.size() && !is_space(m_html[i]) && m_html[i] != '/' &&
                     m_html[i] != '>' && m_html[i] != '=');
            std::size_t j = i;
            while (j < m_html.size() && is_space(m_html[j])) ++j;
            std::string value;
            // Without "=", the attribute gets an empty value and i stays just after the name, so
            // the loop head reads the spaces again.
            if (j < m_html.size() && m_html[j] == '=') {
                ++j;
                while (j < m_html.size() && is_space(m_html[j])) ++j;
                // A quoted value runs to the same quote and may hold ">" or spaces. An unmatched
                // quote drops the tag and everything after it.
                if (j < m_html.size() && (m_html[j] == '"' || m_html[j] == '\'')) {
                    const char quote = m_html[j];
                    const auto end = m_html.find(quote, j + 1);
                    if (end == std::string_view::npos) {
                        m_at = m_html.size();
                        return std::nullopt;
                    }
                    value = decode_entities(m_html.substr(j + 1, end - j - 1));
                    j = end + 1;
                } else {
                    // An unquoted value stops only at white space or ">", so in "<a href=x/>" the
                    // value is "x/".
                    const std::size_t value_start = j;
                    while (j < m_html.size() && !is_space(m_html[j]) && m_html[j] != '>') ++j;
                    value = decode_entities(m_html.substr(value_start, j - value_start));
                }
                i = j;
            }
            token.attributes.emplace_back(std::move(name), std::move(value));
        }
        // End tags keep only their name; attributes read from "</p class=x>" are discarded.
        if (token.kind == HtmlToken::Kind::EndTag) {
            token.attributes.clear();
            token.self_closing = false;
        }
        return token;
    }

    /// Skips to the matching end tag of a script-like element, which is kept.
    void skip_raw_text(const std::string& name) {
        // Looks for "</" followed by the element's name, compared case-insensitively, and then a
        // delimiter. So "</scripts>" inside a script does not end it.
        std::size_t i = m_at;
        for (;;) {
            const auto open = m_html.find("</", i);
            // With no matching end tag, everything to the end of the input is skipped.
            if (open == std::string_view::npos) {
                m_at = m_html.size();
                return;
            }
            bool match = open + 2 + name.size() <= m_html.size();
            for (std::size_t k = 0; match && k < name.size(); ++k) {
                match = to_lower(m_html[open + 2 + k]) == name[k];
            }
            const std::size_t after = open + 2 + name.size();
            if (match && (after >= m_html.size() || is_space(m_html[after]) ||
                          m_html[after] == '>' || m_html[after] == '/')) {
                m_at = open;
                return;
            }
            i = open + 2;
        }
    }

    std::string_view m_html;
    std::size_t m_at = 0;
    std::vector<HtmlToken> m_tokens;
};

}  // namespace

// Names are compared exactly, so callers must pass the lower-case name. The first of repeated
// attributes wins.
std::optional<std::string_view> HtmlToken::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) return std::string_view(value);
    }
    return std::nullopt;
}

std::string decode_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, amp - i);
        const std::size_t used = decode_reference(text, amp, out);
        // An "&" that starts no reference is copied and scanning resumes one byte later, so
        // "&&amp;" gives "&&".
        if (used == 0) {
            out.push_back('&');
            i = amp + 1;
        } else {
            i = amp + used;
        }
    }
    return out;
}

std::vector<HtmlToken> tokenize_html(std::string_view html) { return Tokenizer(html).run(); }

// "x<y>" counts as HTML, while "a < b > c" and "1<2" do not.
bool looks_like_html(std::string_view content) {
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] != '<') continue;
        std::size_t j = i + 1;
        if (j < content.size() && content[j] == '/') ++j;
        if (j < content.size() && is_ascii_letter(content[j]) &&
            content.find('>', j + 1) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace quillmere::content
