/*
 * Builds the one-line plain reading of a note's content and cuts excerpts from it. The code-point
 * helpers decode and encode UTF-8 for everything else here. plain_text first returns empty for
 * blank content. It then reads the content either as plain text or as HTML tokens, and it feeds
 * every piece through append_collapsed, which merges white-space runs across calls. Finally it
 * drops the single trailing space that collapsing can leave.
 */
#include "content/plain_text.hpp"

#include "content/html_tokens.hpp"

namespace quillmere::content {
namespace {

// Written in place of a picture whose alt attribute is absent or blank.
constexpr std::string_view kPicturePlaceholder = "[图片]";

/// White space as a script's \s and trim() see it.
bool is_script_space(char32_t c) {
    // Matches 0x09 to 0x0D (tab through carriage return), the space, and the same Unicode spaces
    // that note_links.cpp skips.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

/// Appends `text` with every run of white space made one space; a space is
/// never written first, and `out` may end in one (trimmed at the end).
void append_collapsed(std::string& out, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char32_t c = next_code_point(text, at);
        if (is_script_space(c)) {
            // Because this looks at out's last byte rather than at the previous code point of
            // `text`, a run split across two calls still becomes one space: "a " followed by " b"
            // gives "a b".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (c != 0) {  // the parser drops NUL from text
            // Invalid bytes arrive here as U+FFFD and are written as its three-byte UTF-8 form.
            append_code_point(out, c);
        }
    }
}

// Trims leading and trailing white space in code points rather than bytes, so multi-byte spaces
// such as U+3000 are removed whole.
std::string_view trim_script_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t at = begin;
        if (!is_script_space(next_code_point(text, at))) break;
        begin = at;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t at = start;
        // The second test stops the trim when the last code point does not decode exactly up to
        // `end`. For example, an ASCII byte followed by a stray continuation byte decodes only one
        // byte, and the bytes are kept.
        if (!is_script_space(next_code_point(text, at)) || at != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Empty text counts as blank.
bool is_blank(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (!is_script_space(next_code_point(text, at))) return false;
    }
    return true;
}

}  // namespace

// Requires at < text.size(). Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF, and bare continuation bytes,
// get no length and read as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    }
    // A sequence cut off by the end of the text uses one byte, so each remaining byte is read on
    // its own on the next calls.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // This rejects overlong forms, surrogates and values above U+10FFFF. For example, E0 80 80
    // decodes to 0, which is below 0x800, so it gives U+FFFD and advances one byte; each 80 that
    // follows then gives another U+FFFD.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++at;
        return 0xFFFD;
    }
    at += length;
    return code;
}

// Chooses the length by thresholds; for example, U+00E9 gives 0xC0 | 3 = C3 and then 0x80 | 0x29 =
// A9.
void append_code_point(std::string& out, char32_t code) {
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

std::string plain_text(std::string_view content) {
    std::string text;
    // Blank content, including empty content, gives the empty reading before any tokenizing.
    if (is_blank(content)) return text;
    if (!looks_like_html(content)) {
        // Read as one paragraph with a <br> for each line break: the breaks add
        // no text at all. A lone carriage return stays white space.
        std::string lines;
        lines.reserve(content.size());
        // Removes '\n' and the '\r' of a CRLF pair, so "a\r\nb" reads "ab"; "a\rb" keeps the '\r',
        // which collapses to a space and gives "a b".
        for (std::size_t i = 0; i < content.size(); ++i) {
            if (content[i] == '\n') continue;
            if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
            lines.push_back(content[i]);
        }
        append_collapsed(text, lines);
    } else {
        for (const HtmlToken& token : tokenize_html(content)) {
            if (token.kind == HtmlToken::Kind::Text) {
                append_collapsed(text, token.text);
            } else if (token.kind == HtmlToken::Kind::StartTag && token.text == "img") {
                const std::string_view alt = trim_script_space(token.attribute("alt").value_or(""));
                // These spaces go through append_collapsed, so a picture at the start adds no
                // leading space, and "x<img alt='y'>z" reads "x y z".
                append_collapsed(text, " ");
                append_collapsed(text, alt.empty() ? kPicturePlaceholder : alt);
                append_collapsed(text, " ");
            }
        }
    }
    // Collapsing leaves at most one trailing space, so a single pop finishes the trim.
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Counts code points by their non-continuation bytes. When the (max+1)-th code point starts, the
// text is cut just before it. With max 2, "abc" becomes "ab…". Text with exactly max code points
// is returned unchanged, and a max of 0 turns any non-empty text into "…".
std::string cut_excerpt(std::string_view text, std::size_t max_code_points) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (count == max_code_points) return std::string(text.substr(0, at)) + "…";
        ++count;
    }
    return std::string(text);
}

}  // namespace quillmere::content
